#!/usr/bin/env bash
# scale_idle.sh - what kestavo --scale costs while it waits at a prompt, with
# kestavo-scale-sim as the indicator: CPU ticks (utime + stime) and wake-ups
# (context switches) over SCALE_IDLE_SECONDS (default 60) with a polled format
# (sma: goal 0 and 0, the indicator is asked only at F2) and a continuous one
# (toledo, ten frames a second: the program wakes for each).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need tmux
seconds="${SCALE_IDLE_SECONDS:-60}"
sim="$build/kestavo-scale-sim"
dir="$(mktemp -d)"
sim_pid=""
finish() {
    end_panes
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap finish EXIT

for format in sma toledo; do
    mkfifo "$dir/in-$format"
    "$sim" --format "$format" <"$dir/in-$format" >"$dir/out-$format" &
    sim_pid=$!
    exec 3>"$dir/in-$format"
    echo 1234 >&3
    for ((i = 0; i < 100; i++)); do
        [[ -s "$dir/out-$format" ]] && break
        sleep 0.02
    done
    device="$(head -1 "$dir/out-$format")"
    pane "$kestavo --scale $device --scale-format $format"
    wait_for "SHRINKAGE RATE"
    idle_cost "$seconds"
    tick="$(getconf CLK_TCK)"
    if [[ $format == sma ]]; then
        met=no
        [[ $cpu -eq 0 && $wakes -eq 0 ]] && met=yes
        result "Idle ${seconds} s with --scale (sma, polled): CPU ticks, wake-ups" "$cpu ticks, $wakes wake-ups" "0 and 0" "$met"
    else
        result "Idle ${seconds} s with --scale (toledo, 10 frames/s): CPU, wake-ups" \
            "$cpu ticks ($((cpu * 1000 / tick)) ms, $(awk -v c="$cpu" -v t="$tick" -v s="$seconds" 'BEGIN {printf "%.3f", 100 * c / t / s}')% of a CPU), $wakes wake-ups ($((wakes / seconds))/s)" "-" "-"
    fi
    end_panes
    exec 3>&-
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
done
