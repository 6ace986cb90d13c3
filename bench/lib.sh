# lib.sh - what the measurement scripts share: the programs, a private tmux
# server with an 80x25 pane, typing a lot the way a person does, and a line
# of the result table. Sourced, not run.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTAVO_BUILD:-$root/build/default}"
kestavo="$build/kestavo"
replay="$build/kestavo-replay"
tmux_socket="kestavo-bench-$$"
T=(tmux -L "$tmux_socket" -f /dev/null)

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "bench: $tool is not installed" >&2
            return 1
        fi
    done
}

# result NAME VALUE GOAL MET - one row of the table (MET: yes, no or -).
result() { printf '%s|%s|%s|%s\n' "$1" "$2" "$3" "$4"; }

# pane COMMAND - start COMMAND alone in an 80x25 pane, in a UTF-8 locale.
# PANE_TERM: the TERM inside it (default tmux-256color, tmux's own).
pane() {
    "${T[@]}" new-session -d -s bench -x 80 -y 25 "exec env LC_ALL=C.UTF-8 TERM=${PANE_TERM:-tmux-256color} $1"
}
pane_pid() { "${T[@]}" display -p -t bench '#{pane_pid}'; }
pane_text() { "${T[@]}" capture-pane -p -t bench; }
end_panes() { "${T[@]}" kill-server 2>/dev/null || true; }

# idle_cost SECONDS - the pane's program at rest for SECONDS after its
# first screen settled: CPU ticks (utime + stime, /proc/PID/stat) in $cpu, wake-ups (voluntary and
# involuntary context switches, /proc/PID/status) in $wakes.
idle_cost() {
    local pid t0 s0
    sleep 0.5 # let the first screen settle
    pid="$(pane_pid)"
    t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    s0=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' "/proc/$pid/status")
    sleep "$1"
    cpu=$(($(awk '{print $14 + $15}' "/proc/$pid/stat") - t0))
    wakes=$(($(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' "/proc/$pid/status") - s0))
}

# wait_for TEXT [SECONDS] - until the pane shows TEXT (default 20 s).
wait_for() {
    local tries=$(( ${2:-20} * 50 ))
    for ((i = 0; i < tries; i++)); do
        pane_text | grep -qF -- "$1" && return 0
        sleep 0.02
    done
    echo "bench: \"$1\" did not appear; the pane shows:" >&2
    pane_text >&2
    return 1
}

# The lot that every measurement types: a rate, 2 head, a weight, no more
# weights, 1 calf of 100, the shrinkage, on to the next lot. In the replay
# tool's key names, and as prompt / keys pairs for tmux.
lot_replay='0.5<enter>2<enter>1001<enter>n1<enter>100<enter>y '
lot_steps=("SHRINKAGE RATE" "0 . 5 Enter" "NUMBER OF HEAD" "2 Enter" "SCALE WEIGHT" "1 0 0 1 Enter"
           "ADD TO SCALE WEIGHT" "n" "NUMBER OF CALVES" "1 Enter" "CALF WEIGHT" "1 0 0 Enter"
           "TAKE SHRINKAGE" "y" "PRESS ANY KEY" "Space" "NUMBER OF HEAD" "")

# type_lot [GAP] - type the lot into the pane one key at a time, GAP seconds
# apart (default 0.1, so that the program shows each key before the next),
# each prompt awaited first.
# The steps may be others, in the array named by STEPS.
type_lot() {
    local gap="${1:-0.1}"
    local -n steps="${STEPS:-lot_steps}"
    for ((s = 0; s < ${#steps[@]}; s += 2)); do
        wait_for "${steps[s]}" 60 || return 1
        sleep "$gap"
        for key in ${steps[s + 1]}; do
            "${T[@]}" send-keys -t bench "$key"
            sleep "$gap"
        done
    done
}
