#!/usr/bin/env bash
# idle.sh - what kestavo costs while it waits at a prompt: CPU ticks
# (utime + stime, /proc/PID/stat) and wake-ups (voluntary and involuntary
# context switches, /proc/PID/status) over IDLE_SECONDS (default 10) at the
# SHRINKAGE RATE prompt in a tmux pane. Goal: 0 and 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need tmux
trap end_panes EXIT
seconds="${IDLE_SECONDS:-10}"

pane "$kestavo"
wait_for "SHRINKAGE RATE"
idle_cost "$seconds"
met=no
[[ $cpu -eq 0 && $wakes -eq 0 ]] && met=yes
result "Idle ${seconds} s at a prompt: CPU ticks, wake-ups" "$cpu ticks, $wakes wake-ups" "0 and 0" "$met"
