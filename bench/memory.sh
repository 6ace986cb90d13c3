#!/usr/bin/env bash
# memory.sh - the peak resident memory (VmHWM, /proc/PID/status) of kestavo
# in a tmux pane through a whole lot, typed as a person types it.
# Goal: at most 3 MB.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need tmux
trap end_panes EXIT

pane "$kestavo"
pid="$(pane_pid)"
type_lot 0.05
kb=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
mb=$(awk -v k="$kb" 'BEGIN {printf "%.2f", k / 1024}')
met=$(awk -v k="$kb" 'BEGIN {print (k <= 3 * 1024) ? "yes" : "no"}')
result "Peak resident memory through a lot (VmHWM)" "$mb MB ($kb kB)" "<= 3 MB" "$met"
