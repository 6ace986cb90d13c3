#!/usr/bin/env bash
# trace.sh - what --trace costs: a key through the terminal host on a
# pseudo-terminal of its own (terminal-keys: the byte written to the
# master, the host's wait, the key decoder, the keystroke taken), with the
# trace off and on (to /dev/null), without and with a refresh at each key.
# CPU time per key, the median of 5 runs of each.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need python3
if [[ ! -x "$build/bench/terminal-keys" ]]; then
    result "A key through the terminal host (terminal-keys)" "not built" "-" "-"
    exit 0
fi
"$build/bench/terminal-keys" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
med = {b["run_name"]: b["cpu_time"] / 1000 for b in json.load(sys.stdin)["benchmarks"] if b["aggregate_name"] == "median"}
for refresh, what in (("0", "no refresh"), ("1", "a refresh at each key")):
    off, on = med["BM_terminal_key/trace:0/refresh:" + refresh], med["BM_terminal_key/trace:1/refresh:" + refresh]
    print("A key through the terminal host on a pty, %s: CPU, trace off / on|%.1f us / %.1f us|-|-" % (what, off, on))'
