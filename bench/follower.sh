#!/usr/bin/env bash
# follower.sh - the folder's follower (folder/follow.h) as the programs
# that read the journal use it: its cost per new record and per key at
# 300 and 20,000 lots, a backlog of 2,000 records against 250, and the
# rounds a follower of lots.csv alone makes for keys it does not read
# (follower-cost, bench/follower_cost.cpp).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench="$build/bench/follower-cost"
if [[ ! -x "$bench" ]]; then
    echo "bench: follower-cost is not built" >&2
    exit 1
fi
"$bench"
