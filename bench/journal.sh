#!/usr/bin/env bash
# journal.sh - what the journal costs (kestavo --journal DIR, every key
# written and flushed with fdatasync before the program acts on it), on
# this machine's disk (a journal folder in the build folder):
#  - keys taken per second on the headless host, journal on and off
#    (journal-keys, 20 lots of 16 keys and the rate);
#  - keys taken per second through a terminal: the same keys sent to
#    kestavo in a tmux pane at once, until the key log holds them all;
#  - the idle cost at a prompt with the journal on over IDLE_SECONDS
#    (default 10): CPU ticks and wake-ups, goal 0 and 0.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need tmux python3
trap 'end_panes; rm -rf "$journal"' EXIT
journal="$build/journal-bench-$$"
seconds="${IDLE_SECONDS:-10}"

# Headless: the benchmark's real time per run of 324 keys.
if [[ -x "$build/bench/journal-keys" ]]; then
    (cd "$build" && "$build/bench/journal-keys" --benchmark_format=json 2>/dev/null) | python3 -c '
import json, sys
runs = {b["name"]: b for b in json.load(sys.stdin)["benchmarks"]}
on, off = runs["BM_keys_journal_on/real_time"], runs["BM_keys_journal_off/real_time"]
print("Keys taken per second, headless, journal on (fdatasync each)|%.0f keys/s (%.3f ms a key)|>= 100 keys/s|%s"
      % (on["items_per_second"], 1000 / on["items_per_second"], "yes" if on["items_per_second"] >= 100 else "no"))
print("Keys taken per second, headless, journal off|%.0f keys/s|-|-" % off["items_per_second"])
h = runs["BM_record_hash"]
ch, un = runs["BM_record_written_chained/min_time:1.000/real_time"], runs["BM_record_written_unchained/min_time:1.000/real_time"]
print("A lot record'"'"'s hash in the chain (SHA-256, leaf and node)|%.2f us|microseconds|%s"
      % (1e6 / h["items_per_second"], "yes" if h["items_per_second"] > 1e5 else "no"))
print("A lot record written (one write, one fdatasync): chained / unchained|%.0f us / %.0f us|one fdatasync a record|yes"
      % (1e6 / ch["items_per_second"], 1e6 / un["items_per_second"]))'
else
    result "Keys taken per second, headless (journal-keys)" "not built" "-" "-"
fi

# Through the terminal: the lot of lib.sh twenty times, sent at once.
keys=(0 . 5 Enter)
for ((i = 0; i < 20; i++)); do keys+=(2 Enter 1 0 0 1 Enter n 1 Enter 1 0 0 Enter y Space); done
pane "$kestavo --journal $journal"
wait_for "SHRINKAGE RATE"
start=$(date +%s.%N)
"${T[@]}" send-keys -t bench "${keys[@]}"
want=$((${#keys[@]} + 1)) # and the key log's first line
for ((i = 0; i < 3000; i++)); do
    [[ $(wc -l <"$journal/keys.log") -ge $want ]] && break
    sleep 0.01
done
end=$(date +%s.%N)
got=$(($(wc -l <"$journal/keys.log") - 1))
rate=$(python3 -c "print('%.0f' % ($got / ($end - $start)))")
result "Keys taken per second on a terminal (tmux), journal on" "$rate keys/s ($got keys)" ">= 100 keys/s" \
    "$([[ $got -eq ${#keys[@]} && $rate -ge 100 ]] && echo yes || echo no)"

# Idle at the next prompt with the journal open.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {n += $2} END {print n}' "/proc/$1/status"; }
wait_for "NUMBER OF HEAD"
sleep 0.5
pid="$(pane_pid)"
t0=$(ticks "$pid") s0=$(switches "$pid")
sleep "$seconds"
t1=$(ticks "$pid") s1=$(switches "$pid")
cpu=$((t1 - t0)) wakes=$((s1 - s0))
result "Idle ${seconds} s at a prompt, journal on: CPU ticks, wake-ups" "$cpu ticks, $wakes wake-ups" "0 and 0" \
    "$([[ $cpu -eq 0 && $wakes -eq 0 ]] && echo yes || echo no)"
