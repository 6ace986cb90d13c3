#!/usr/bin/env bash
# board.sh - kestavo-board from outside (board-latency): from a key in the
# key log to the figures event at the clients with 1 and 64 of them, its
# idle cost with no clients and with 64 streams, its peak memory, and
# kestavo's own key-to-screen time on a pty with and without a board; the
# stall per lot (its record in lots.csv to its notice, its ticket printed
# to the notice gone) and the memory at 0 and 50,000 lots in the day
# (BOARD_ONLY=stall: those rows alone).
# BOARD_LOTS (default 100) lots are typed; BOARD_IDLE_SECONDS (default 16)
# of idle with the streams open.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench="$build/bench/board-latency"
if [[ ! -x "$bench" || ! -x "$build/kestavo-board" ]]; then
    echo "bench: board-latency or kestavo-board is not built" >&2
    exit 1
fi
"$bench" "$build/kestavo-board" "$kestavo" "${BOARD_LOTS:-100}" "${BOARD_IDLE_SECONDS:-16}"
