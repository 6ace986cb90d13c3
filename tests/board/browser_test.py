#!/usr/bin/python3
# The board in a real browser: Debian's chromium, headless, driven through
# chromium-driver and python3-selenium. kestavo runs in a tmux pane with a
# journal; the board follows it. The test opens / and /screen, types into
# kestavo and sees the figures change in the open pages without a reload;
# stops the board and starts it again and sees the pages live again by
# themselves; and reads on /screen the text of tmux's capture of the
# operator's terminal. The board stopped (SIGSTOP) with its connections
# open: NOT LIVE within two heartbeats, the banner a tenth of the height
# with the time of the last update, the figures greyed; continued
# (SIGCONT): live again with the current figures. It saves screenshots of
# both pages at 1920x1080 and 390x844, and of the board not live, into the
# folder given.
#
# usage: browser_test.py KESTAVO KESTAVO-BOARD SCREENSHOT-DIR
# Exit status 77 (a skip) when tmux, chromium, its driver or selenium is
# missing.
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import json
import re
import time
import urllib.request

SKIP = 77


def skip(why):
    print("SKIP: " + why + " (CI installs it: see .ci/packages)")
    sys.exit(SKIP)


kestavo, board_program, shots = sys.argv[1:4]
os.makedirs(shots, exist_ok=True)
driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not shutil.which("tmux"):
    skip("tmux is not installed")
if not os.path.exists(driver_path):
    skip("chromium-driver is not installed")
if not (shutil.which("chromium") or os.path.exists("/usr/bin/chromium")):
    skip("chromium is not installed")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    skip("python3-selenium is not installed")

journal = tempfile.mkdtemp(prefix="kestavo-browser-")
T = ["tmux", "-L", "kestavo-browser-%d" % os.getpid(), "-f", "/dev/null"]
board = None
driver = None
HEARTBEAT = 1  # seconds: the board's --heartbeat, so that two pass quickly
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def wait(what, test, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        try:
            if test():
                return True
        except Exception:
            pass
        time.sleep(0.05)
    check(False, what)
    return False


def pane_text():
    out = subprocess.run(T + ["capture-pane", "-p", "-t", "op"], capture_output=True, text=True).stdout
    return "\n".join(line.rstrip() for line in out.split("\n")[:25])


def send(*keys):
    subprocess.run(T + ["send-keys", "-t", "op"] + list(keys), check=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_board(port):
    p = subprocess.Popen([board_program, journal, "--listen", "127.0.0.1:%d" % port, "--heartbeat", str(HEARTBEAT)],
                         stderr=subprocess.PIPE, text=True)
    line = p.stderr.readline()
    if "serving http://" not in line:
        check(False, "the board did not start: " + line)
    return p


def stop_board(p):
    p.send_signal(signal.SIGTERM)
    check(p.wait(10) == 0, "the board ends with status 0 on SIGTERM")


def text(handle, element):
    driver.switch_to.window(handle)
    return driver.find_element(By.ID, element).text


FIGURES = ("head", "weight", "average", "previous-head", "previous-weight", "run", "lot")


def figures(handle):
    return {k: text(handle, k) for k in FIGURES}


def size(w, h):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": w, "height": h, "deviceScaleFactor": 1, "mobile": w < 800})
    time.sleep(0.3)


# Each notice, the run and lot line and the mark (with the last key's time)
# whole on the screen and clear of each other; the big figures apart by more
# than a digit's width, with a rule between, even at their widest.
LAYOUT = """
const box = e => e.getBoundingClientRect();
const text = e => { const r = document.createRange(); r.selectNodeContents(e); return r.getBoundingClientRect(); };
const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = r => r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
const faults = [];
const parts = [...document.querySelectorAll('#notices li, .lotline, #mark, .lastkey')];
for (const p of parts) if (!inside(box(p)) || p.scrollWidth > p.clientWidth + 1) faults.push(p.textContent + ' cut');
for (let i = 0; i < parts.length; i++)
  for (let j = i + 1; j < parts.length; j++)
    if (!parts[i].contains(parts[j]) && !parts[j].contains(parts[i]) && meets(box(parts[i]), box(parts[j])))
      faults.push(parts[i].textContent + ' meets ' + parts[j].textContent);
const wide = {head: '88', weight: '88880', average: '88888', 'previous-head': '88', 'previous-weight': '88880'};
const kept = {};
for (const [id, v] of Object.entries(wide)) { const e = document.getElementById(id); kept[id] = e.textContent; e.textContent = v; }
for (const [a, b] of [['head', 'weight'], ['weight', 'average'], ['previous-head', 'previous-weight']]) {
  const x = text(document.getElementById(a)), y = text(document.getElementById(b));
  // Side by side, a digit's width apart at least; one above the other (a
  // phone), not touching.
  const digit = y.width / wide[b].length;
  const side = y.left >= x.right;
  const apart = side ? y.left - x.right : y.top - x.bottom;
  if (apart < (side ? digit : 1))
    faults.push(a + ' and ' + b + ' ' + Math.round(apart) + ' px apart, a digit ' + Math.round(digit));
  const rule = getComputedStyle(document.getElementById(b).parentElement);
  if (rule.borderLeftStyle === 'none' && rule.borderTopStyle === 'none') faults.push('no rule before ' + b);
}
for (const [id, v] of Object.entries(kept)) document.getElementById(id).textContent = v;
return faults;
"""

# The banner's words whole on the screen, its time included.
BANNER = """
const b = document.getElementById('banner'), r = b.getBoundingClientRect();
const t = document.getElementById('updated').getBoundingClientRect();
return [b.hidden, b.scrollWidth <= b.clientWidth,
        t.width > 0 && t.left >= r.left && t.right <= Math.min(r.right, innerWidth) && t.top >= r.top - 1 &&
        t.bottom <= r.bottom + 1, b.textContent];
"""


def screenshot(handle, name):
    driver.switch_to.window(handle)
    for w, h in ((1920, 1080), (390, 844)):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": w, "height": h, "deviceScaleFactor": 1, "mobile": w < 800})
        time.sleep(0.3)
        if name == "board":
            # On either screen the board fits: nothing to scroll.
            size = driver.execute_script(
                "return [document.documentElement.scrollWidth, document.documentElement.scrollHeight,"
                " window.innerWidth, window.innerHeight]")
            check(size[0] <= size[2] and size[1] <= size[3], "the board fits %dx%d without scrolling: %s" %
                  (w, h, size))
        # The mark has its own place: it covers no figure and no cell of the screen.
        overlaps = driver.execute_script(
            "const m = document.getElementById('mark').getBoundingClientRect();"
            "return [...document.querySelectorAll('output, #screen')].filter(e => {"
            " const r = e.getBoundingClientRect();"
            " return r.left < m.right && m.left < r.right && r.top < m.bottom && m.top < r.bottom; })"
            ".map(e => e.id);")
        check(not overlaps, "the mark covers nothing at %dx%d on %s: %s" % (w, h, name, overlaps))
        driver.save_screenshot(os.path.join(shots, "%s-%dx%d.png" % (name, w, h)))
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})


try:
    subprocess.run(T + ["new-session", "-d", "-s", "op", "-x", "80", "-y", "25",
                        "exec env LC_ALL=C.UTF-8 TERM=tmux-256color %s --journal %s" % (kestavo, journal)],
                   check=True)
    wait("kestavo asks for the rate", lambda: "SHRINKAGE RATE" in pane_text())
    # A scale checked: ZERO CHECK DUE until a check is recorded.
    with open(os.path.join(journal, "zero.csv"), "w") as f:
        f.write("serial,time,weight,unit\n")
    port = free_port()
    board = start_board(port)
    url = "http://127.0.0.1:%d" % port

    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--window-size=1920,1080",
              "--disable-dev-shm-usage"):
        options.add_argument(a)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
    driver.get(url + "/")
    board_page = driver.current_window_handle
    driver.switch_to.new_window("window")
    driver.get(url + "/screen")
    screen_page = driver.current_window_handle
    wait("the board page is live", lambda: text(board_page, "mark") == "LIVE")
    wait("the screen page is live", lambda: text(screen_page, "mark") == "LIVE")

    # A lot typed at the terminal shows in the open pages.
    send("0.5", "Enter")
    wait("kestavo asks for the head", lambda: "NUMBER OF HEAD" in pane_text())
    send("12", "Enter")
    wait("kestavo asks for the weight", lambda: "SCALE WEIGHT" in pane_text())
    send("7740", "Enter")
    wait("kestavo asks for more weight", lambda: "ADD TO SCALE WEIGHT" in pane_text())
    want = {"head": "12", "weight": "7740", "average": "645", "previous-head": "0", "previous-weight": "0",
            "run": "1", "lot": "1"}
    wait("the board shows the lot without a reload", lambda: figures(board_page) == want)
    print("board shows", figures(board_page))
    wait("/screen shows the text of the operator's terminal",
         lambda: text(screen_page, "screen").rstrip() == pane_text().rstrip())
    screenshot(board_page, "board")
    screenshot(screen_page, "screen")

    # The board stopped: the pages say so; started again: live again by themselves.
    stop_board(board)
    board = None
    wait("the board page shows it is not live", lambda: text(board_page, "mark") == "NOT LIVE")
    wait("the screen page shows it is not live", lambda: text(screen_page, "mark") == "NOT LIVE")
    board = start_board(port)
    wait("the board page is live again", lambda: text(board_page, "mark") == "LIVE", 15)
    wait("the screen page is live again", lambda: text(screen_page, "mark") == "LIVE", 15)
    check(figures(board_page) == want, "the figures after the board's restart: %s" % figures(board_page))

    # And it goes on: no calves, the shrinkage taken.
    send("n")
    wait("kestavo asks for calves", lambda: "NUMBER OF CALVES" in pane_text())
    send("0", "Enter")
    wait("kestavo asks about the shrinkage", lambda: "TAKE SHRINKAGE" in pane_text())
    send("y")
    wait("kestavo waits to continue", lambda: "PRESS ANY KEY" in pane_text())
    want.update(weight="7701", average="642")
    wait("the board shows the shrinkage taken", lambda: figures(board_page) == want)
    wait("/screen follows", lambda: text(screen_page, "screen").rstrip() == pane_text().rstrip())

    # Every notice on (a scale checked, the lot's ticket not printed): at
    # both sizes each is whole, nothing covers another, the figures apart.
    with open(os.path.join(journal, "tickets.log"), "w") as f:
        f.write("serial,time,event,ticket,detail,job\n")
    wait("both notices show", lambda: text(board_page, "notices").split("\n") ==
         ["ZERO CHECK DUE", "PRINTER WAITING: 1 TICKET"])
    check(re.fullmatch(r"last key \d\d:\d\d:\d\d", driver.find_element(By.CLASS_NAME, "lastkey").text)
          is not None, "the time of the last key beside the mark: %r" %
          driver.find_element(By.CLASS_NAME, "lastkey").text)
    for w, h in ((1920, 1080), (390, 844)):
        driver.switch_to.window(board_page)
        size(w, h)
        faults = driver.execute_script(LAYOUT)
        check(not faults, "the board laid out at %dx%d with every notice: %s" % (w, h, faults))
        driver.save_screenshot(os.path.join(shots, "board-notices-%dx%d.png" % (w, h)))
    size(1920, 1080)

    # The board stopped with its connections open (a hung board, or a
    # network that drops without a reset): NOT LIVE within two heartbeats.
    stale = figures(board_page)
    board.send_signal(signal.SIGSTOP)
    stopped = time.time()
    wait("the board page says NOT LIVE with the board stopped", lambda: text(board_page, "mark") == "NOT LIVE",
         2 * HEARTBEAT + 2)
    wait("the screen page says NOT LIVE with the board stopped", lambda: text(screen_page, "mark") == "NOT LIVE",
         2 * HEARTBEAT + 2)
    print("NOT LIVE %.1f s after the stop (heartbeat %d s)" % (time.time() - stopped, HEARTBEAT))
    driver.switch_to.window(board_page)
    look = driver.execute_script(
        "const b = document.getElementById('banner');"
        "return [b.hidden, b.getBoundingClientRect().height, window.innerHeight, b.textContent,"
        " getComputedStyle(document.getElementById('weight')).color];")
    check(not look[0], "the banner shows")
    check(abs(look[1] - look[2] / 10) <= 2, "the banner is a tenth of the screen high: %s of %s" % (look[1], look[2]))
    check(re.search(r"NOT LIVE.*last update \d\d:\d\d:\d\d", look[3]) is not None,
          "the banner says NOT LIVE and the time of the last update: %r" % look[3])
    check(look[4] == "rgb(85, 85, 85)", "the figures are greyed: %s" % look[4])
    driver.save_screenshot(os.path.join(shots, "board-not-live-1920x1080.png"))
    for w, h in ((1920, 1080), (390, 844)):
        size(w, h)
        banner = driver.execute_script(BANNER)
        check(not banner[0] and banner[1] and banner[2], "the banner whole at %dx%d: %s" % (w, h, banner))
        faults = driver.execute_script(LAYOUT)
        check(not faults, "the board laid out at %dx%d not live: %s" % (w, h, faults))
    driver.save_screenshot(os.path.join(shots, "board-not-live-390x844.png"))
    size(1920, 1080)
    # kestavo goes on meanwhile: the next lot's head.
    send("x")
    wait("kestavo asks for the next head", lambda: "NUMBER OF HEAD" in pane_text())
    send("5", "Enter")
    wait("kestavo asks for its weight", lambda: "SCALE WEIGHT" in pane_text())
    board.send_signal(signal.SIGCONT)
    wait("the board page is live again after SIGCONT", lambda: text(board_page, "mark") == "LIVE", 2 * HEARTBEAT + 5)
    wait("the screen page is live again after SIGCONT", lambda: text(screen_page, "mark") == "LIVE",
         2 * HEARTBEAT + 5)
    with urllib.request.urlopen(url + "/figures") as r:
        now = {k.replace("_", "-"): str(v) for k, v in json.load(r).items()
               if k.replace("_", "-") in FIGURES}
    wait("the page shows the current figures", lambda: figures(board_page) == now)
    check(now != stale, "the figures changed while the board was stopped: %s" % now)
    check(driver.execute_script("return document.getElementById('banner').hidden"), "the banner is gone")

    # The board loses the journal (its folder moved aside): NOT LIVE, though
    # the board itself is heard; the folder back, live again.
    aside = journal + ".aside"
    os.rename(journal, aside)
    wait("the board page says NOT LIVE with the journal gone", lambda: text(board_page, "mark") == "NOT LIVE")
    check(not driver.execute_script("return document.getElementById('banner').hidden"),
          "the banner shows with the journal gone")
    os.rename(aside, journal)
    wait("the board page is live again with the journal back", lambda: text(board_page, "mark") == "LIVE")
    check(figures(board_page) == now, "the figures with the journal back: %s" % figures(board_page))

    # The pages ran without a fault of their own (no policy refusals, no errors).
    logs = [e for e in driver.get_log("browser") if e["level"] == "SEVERE" and "favicon" not in e["message"]
            and "ERR_CONNECTION_REFUSED" not in e["message"] and "/events" not in e["message"]]
    check(not logs, "the browser's console has no errors: %s" % logs)
finally:
    if driver:
        driver.quit()
    if board:
        board.send_signal(signal.SIGCONT)
        board.kill()
    subprocess.run(T + ["kill-server"], stderr=subprocess.DEVNULL)
    shutil.rmtree(journal, ignore_errors=True)
    shutil.rmtree(journal + ".aside", ignore_errors=True)

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("browser test passed")
