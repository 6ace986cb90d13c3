#!/usr/bin/env bash
# output.sh - the bytes kestavo writes to the terminal for one lot typed a
# key at a time (captured with `script -q -f` inside a tmux pane; under
# TERM=tmux-256color, tmux's own, and TERM=screen, 8 colours and 64 pairs;
# lib.sh's lot, one of a few keys and a long one), against
#  - the lower bound for the same screens: the UTF-8 bytes of the cells that
#    change from one wait to the next, one cursor move per run of changed
#    cells, one colour change (only the colours that change) per change of
#    visible colour (a blank shows only its background), and the cursor's
#    own moves, shows, hides and changes of look;
#  - a full repaint of all 2000 cells at every wait, counted the same way.
# The screens come from kestavo-replay --frames --attrs with the same keys.
# Goal: at most 1.10 times the lower bound, the first screen included. The
# bound takes the terminal to be grey on black to begin with; the same bound
# against a terminal in its own colours (every cell of the first screen to
# be written, as on one without background-colour erase) is shown beside it.
# And what that is over a 9600-baud line (960 bytes a second): the seconds to
# the first full screen and for the whole lot.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need tmux script python3
tmp="$(mktemp -d)"
trap 'end_panes; rm -rf "$tmp"' EXIT

# Besides lib.sh's lot: one of a few keys (no shrinkage, one head, one
# weight), and a long one (that lot, then one of three weights and three head).
short_replay='0<enter>1<enter>500<enter>n '
short_steps=("SHRINKAGE RATE" "0 Enter" "NUMBER OF HEAD" "1 Enter" "SCALE WEIGHT" "5 0 0 Enter"
             "ADD TO SCALE WEIGHT" "n" "PRESS ANY KEY" "Space" "NUMBER OF HEAD" "")
long_replay="${lot_replay}3<enter>1200<enter>y900<enter>y1100<enter>n0<enter>n "
long_steps=("${lot_steps[@]:0:${#lot_steps[@]}-2}" "NUMBER OF HEAD" "3 Enter" "SCALE WEIGHT" "1 2 0 0 Enter"
            "ADD TO SCALE WEIGHT" "y" "SCALE WEIGHT" "9 0 0 Enter" "ADD TO SCALE WEIGHT" "y"
            "SCALE WEIGHT" "1 1 0 0 Enter" "ADD TO SCALE WEIGHT" "n" "NUMBER OF CALVES" "0 Enter"
            "TAKE SHRINKAGE" "n" "PRESS ANY KEY" "Space" "NUMBER OF HEAD" "")

# measure TERM LOT - the session's bytes under TERM for the lot named LOT
# (short, lot or long) and the rows of the result.
measure() {
    local term="$1" name="$2" keys steps
    keys="${name}_replay"
    steps="${name}_steps"
    [[ $name == lot ]] && steps=lot_steps
    PANE_TERM="$term" pane "script -q -f -c $kestavo $tmp/capture"
    wait_for "Version 1.1"
    sleep 0.1
    first=$(bytes)
    STEPS="$steps" type_lot 0.1
    sleep 0.3
    measured=$(bytes)
    end_panes
    rm -f "$tmp/capture"
    "$replay" --frames --attrs "${!keys}" >"$tmp/frames"
    report "$term" "$name"
}
# The capture without the line that script puts before it: at the first
# screen (the title), and at the end.
bytes() { tail -n +2 "$tmp/capture" | wc -c; }

report() {
python3 - "$tmp/frames" "$measured" "$first" "$1" "$2" <<'PY'
import sys

lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
measured, first = int(sys.argv[2]), int(sys.argv[3])
term, name = sys.argv[4], sys.argv[5]
frames = []  # (cells, cursor): cells[y][x] = (text, attr); cursor (x, y, visible, block)
i = 0
while i < len(lines):
    if not lines[i].startswith("-- "):
        i += 1
        continue
    text = lines[i + 1:i + 26]
    _, x, y, _, shape = lines[i + 26].split()
    attrs = lines[i + 27:i + 52]
    cells = [[(text[r][c], int(attrs[r][2 * c:2 * c + 2], 16)) for c in range(80)] for r in range(25)]
    s = int(shape, 16)
    frames.append((cells, (int(x), int(y), not s & 0x2000, (s >> 8 & 0x1F) < 4)))
    i += 52

def sgr_parts(a, blank):
    """The terminal colours a cell needs: foreground (not for a blank), background, blink."""
    fg, bg, blink = a & 0x0F, a >> 4 & 7, bool(a & 0x80)
    return {"bg": bg, "blink": blink} if blank else {"fg": fg, "bg": bg, "blink": blink}

def code(k, v):
    return str(90 + v - 8 if v >= 8 else 30 + v) if k == "fg" else str(40 + v) if k == "bg" else "5" if v else "25"

def cup(x, y):
    return len("\x1b[%d;%dH" % (y, x))

def cost(frames, full, grey_at_first=True):
    pen = {"fg": 7, "bg": 0, "blink": False}
    shown = [[(" ", 0x07) if grey_at_first else None] * 80 for _ in range(25)]
    cursor = (1, 1, True, False)
    total = 0
    for cells, cur in frames:
        drawn = False
        for y in range(25):
            run = False
            for x in range(80):
                if not full and cells[y][x] == shown[y][x]:
                    run = False
                    continue
                if not run and (not full or x == 0):
                    total += cup(x + 1, y + 1)
                run = drawn = True
                ch, a = cells[y][x]
                want = sgr_parts(a, ch == " ")
                parts = [code(k, v) for k, v in want.items() if pen[k] != v]
                if parts:
                    total += len("\x1b[%sm" % ";".join(parts))
                    pen.update(want)
                total += len(ch.encode("utf-8"))
        if cur[2] != cursor[2]:
            total += len("\x1b[?25h")
        if cur[2] and cur[3] != cursor[3]:
            total += len("\x1b[3 q")
        if cur[2] and (drawn or cur[:2] != cursor[:2]):
            total += cup(cur[0], cur[1])
        shown = cells
        cursor = cur
    return total

bound, full, bound_first = cost(frames, False), cost(frames, True), cost(frames[:1], False)
own = cost(frames, False, grey_at_first=False)
ratio = measured / bound
met = "yes" if ratio <= 1.10 else "no"
if term != "tmux-256color" or name != "lot":
    print("Terminal output, TERM=%s, %s lot (%d waits)|%d bytes = %.2f x the lower bound %d (%.2f x %d against a "
          "terminal in its own colours); first screen %d against %d|<= 1.10 x the lower bound|%s"
          % (term, "a short" if name == "short" else "a long" if name == "long" else "the", len(frames), measured,
             ratio, bound, measured / own, own, first, bound_first, met))
    sys.exit(0)
print("Terminal output for a lot (%d waits): bytes written|%d bytes = %.2f x the lower bound %d "
      "(%.2f x %d against a terminal in its own colours); first screen %d against %d; "
      "after it %d = %.2f x %d; full repaint at every wait %d|<= 1.10 x the lower bound|%s"
      % (len(frames), measured, ratio, bound, measured / own, own, first, bound_first, measured - first,
         (measured - first) / (bound - bound_first), bound - bound_first, full, met))
print("Terminal output over a 9600-baud line (bytes / 960)|first full screen %.1f s, the whole lot %.1f s|-|-"
      % (first / 960, measured / 960))
PY
}

for term in tmux-256color screen; do
    for name in lot short long; do
        measure "$term" "$name"
    done
done
