#!/usr/bin/env bash
# eid.sh - a key through the terminal host on a pty of its own while the
# tag reader (kestavo --eid) sends 1,000 lines a second, against the reader
# quiet (eid-keys): CPU time per key and the wall time per key, the median
# of 5 runs of each.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need python3
if [[ ! -x "$build/bench/eid-keys" ]]; then
    result "A key with a flooding tag reader (eid-keys)" "not built" "-" "-"
    exit 0
fi
"$build/bench/eid-keys" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
med = {b["run_name"]: b for b in json.load(sys.stdin)["benchmarks"] if b["aggregate_name"] == "median"}
quiet, flood = med["BM_terminal_key_with_reader/flood:0/min_time:2.000"], med["BM_terminal_key_with_reader/flood:1/min_time:2.000"]
print("A key through the terminal host on a pty, tag reader quiet / 1,000 lines a second: wall|%.1f us / %.1f us|-|-" % (quiet["real_time"] / 1000, flood["real_time"] / 1000))'
