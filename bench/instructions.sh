#!/usr/bin/env bash
# instructions.sh - what the program itself costs, counted in instructions
# with valgrind's callgrind (reproducible; these machines have no hardware
# counters):
#  - per keystroke on the headless host: kestavo-replay typing 1 lot and
#    LOTS+1 lots (default 100 more), the difference divided by the keys;
#  - lots per second on the headless host, timed the same way;
#  - for one lot from the start: the emulated PC and the layers (all that
#    app::main runs on the headless host) against presenting the same
#    screens in kestavo on a terminal (all that the terminal host's
#    present() runs, in a tmux pane, the lot typed a key at a time). Goal:
#    the layers and the emulation cost less than a tenth of presenting.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need valgrind tmux
tmp="$(mktemp -d)"
trap 'end_panes; [[ -n "${KEEP:-}" ]] || rm -rf "$tmp"' EXIT
more="${LOTS:-100}"
lot='2<enter>1001<enter>n1<enter>100<enter>y '
keys_per_lot=16

# instructions OUTFILE - the total a callgrind run counted
instructions() { awk '/^(summary|totals):/ {print $2; exit}' "$1"; }

lots() { local s="0.5<enter>"; for ((i = 0; i < $1; i++)); do s+="$lot"; done; printf '%s' "$s"; }
valgrind --tool=callgrind --callgrind-out-file="$tmp/one" "$replay" "$(lots 1)" >/dev/null 2>&1
valgrind --tool=callgrind --callgrind-out-file="$tmp/many" "$replay" "$(lots $((more + 1)))" >/dev/null 2>&1
per_key=$(( ($(instructions "$tmp/many") - $(instructions "$tmp/one")) / (more * keys_per_lot) ))
result "Headless: instructions per keystroke (callgrind)" "$per_key" "-" "-"

# Lots per second on the headless host: kestavo-replay typing 1 lot and
# 20,001 lots, the best of three runs each, the difference per lot.
now_ns() { date +%s%N; }
best_ns() {
    local best=0
    for run in 1 2 3; do
        local t0 t1
        t0=$(now_ns)
        "$replay" --keys-file "$1" >/dev/null
        t1=$(now_ns)
        ((best == 0 || t1 - t0 < best)) && best=$((t1 - t0))
    done
    echo "$best"
}
lots 1 >"$tmp/one.keys"
lots 20001 >"$tmp/many.keys"
per_lot_ns=$(( ($(best_ns "$tmp/many.keys") - $(best_ns "$tmp/one.keys")) / 20000 ))
result "Headless: lots per second ($keys_per_lot keys each, kestavo-replay)" \
    "$((1000000000 / per_lot_ns)) ($((per_lot_ns / 1000)) us per lot)" "-" "-"

# Below the terminal: the emulated PC and the layers (everything app::main
# runs, on the headless host) for the lot that is typed into kestavo below.
valgrind --tool=callgrind --toggle-collect='app::main()' --callgrind-out-file="$tmp/layers" \
    "$replay" "$lot_replay" >/dev/null 2>&1
layers=$(instructions "$tmp/layers")

# Presenting: only what the terminal host's present() runs, in kestavo
# under callgrind in a pane, for the same lot typed a key at a time.
pane "valgrind --tool=callgrind --toggle-collect='*::present()' --callgrind-out-file=$tmp/present $kestavo"
pid="$(pane_pid)"
type_lot 0.3
kill -TERM "$pid"
for ((i = 0; i < 500; i++)); do [[ -s "$tmp/present" ]] && ! kill -0 "$pid" 2>/dev/null && break; sleep 0.02; done
present=$(instructions "$tmp/present")
typed=0
for ((s = 1; s < ${#lot_steps[@]}; s += 2)); do for k in ${lot_steps[s]}; do typed=$((typed + 1)); done; done
share=$(awk -v l="$layers" -v p="$present" 'BEGIN {printf "%.3f", l / p}')
met=$(awk -v l="$layers" -v p="$present" 'BEGIN {print (l * 10 < p) ? "yes" : "no"}')
result "A lot of $typed keys: emulation and layers against presenting (instructions per key)" \
    "$((layers / typed)) against $((present / typed)) = $share" "< 0.1" "$met"
