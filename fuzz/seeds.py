#!/usr/bin/env python3
"""Write the seed corpora of the fuzz targets (fuzz/corpus/TARGET/).

Each seed's keys are written as a key script: plain characters for
themselves, names in angle brackets for other keys ("12<enter><alt-r>"),
turned into keystrokes by the project's own parser (keyscript/, through
the seed-keys program of a build: KESTAVO_SEED_KEYS, else the default
preset's). Run it after changing a script here; the files it writes are
committed.
"""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SEED_KEYS = os.environ.get("KESTAVO_SEED_KEYS",
                           os.path.join(HERE, "..", "build", "default", "tests", "faults", "seed-keys"))


def keys(script):
    """The keystrokes of a key script, three bytes each: BIOS word (low byte first), shift flags."""
    return subprocess.run([SEED_KEYS, script], check=True, stdout=subprocess.PIPE).stdout


LOT = "2<enter>1001<enter>n0<enter>y "
LOTS = "0.5<enter>" + LOT + "3<enter>1000<enter>y500<enter>n1<enter>100<enter>n<alt-r>"

# fuzz_app: machine byte (0 VGA mode 3, 1 MDA, 2 CGA mode 2, 3 VGA mode 1,
# 4 VGA graphics, 5 EGA mono, 6 CGA graphics, 7 VGA mono), heap byte (255:
# no limit, below 32: that many allocations), then keys.
APP = {
    "lots": (0, 255, LOTS + "<enter>" + LOT),
    "mono": (1, 255, LOTS),
    "cga": (2, 255, "1.5<enter>1<enter>50000<enter>n y<alt-r>"),
    "forty-columns": (3, 255, "<enter>" + LOT + LOT),
    "limits": (0, 255, "<enter>0<enter>1<enter>50001<enter>50000<enter>y49999<enter>y1<enter>n "),
    "calves": (4, 255, "2<enter>3<enter>900<enter>n3<enter>2<enter>900<enter>5001<enter>0<enter>y "),
    "editing": (5, 255, "12<left><del>9<ins>3<home>.<bs><end>7<esc><up><down>1<enter>"
                         "45<bs>6<enter>300<left><left>2<enter>x<esc><f1>n<raw:4900>"),
    "out-of-memory": (0, 6, LOTS),
    "out-of-memory-first": (7, 0, LOT),
    "restarts": (6, 255, "<alt-r><enter><alt-r>5<enter>2<alt-r><enter>1<enter>7<enter>n<alt-r>"),
}


# fuzz_edit: header (adapter 0 VGA 1 MDA 2 EGA, screen pattern, key to
# disable: 0 none, 1 Esc, 2 Up, 3 Down, 4 Enter, 5 Space, 6 Left, 7 Bs),
# then two calls of 16 bytes (editor 0 n 1 c 2 l 3 p 4 d, +0xE0 showonly 1,
# +0xC0 showonly 2; column, row, width, decimals or list or picture,
# attribute, cursor shape, nine bytes of value), then keys.
def call(editor, x, y, width=0, sel=0, attr=0x70, shape=1, value=b""):
    return bytes([editor, x, y, width, sel, attr, shape]) + (value + bytes(9))[:9]


EDIT = {
    "number-then-text": (bytes([0, 1, 0]), call(0, 10, 5, 4, 1, value=b"\x39\x30\x00\x00\x01"),
                         call(1, 30, 5, 8, 3, value=b"abc"), "12<left><del>9<ins>3<home>.<enter>hello<bs><esc>x<enter>"),
    "choice-then-picture": (bytes([1, 2, 0]), call(2, 5, 24, 0, 2, value=b"\x01"), call(3, 0, 10, 0, 1, value=b"\x01\x05\x07"),
                            "<space><alt-space><shift-space><enter>12ab3456<bs><bs><home>9<esc><esc>"),
    "date-invalid": (bytes([2, 3, 1]), call(4, 20, 12, value=b"\x01\x02\x00\x02\x04\x00\x02\x09"), call(4, 60, 25),
                     "<enter>x02312020<enter>02292021<enter>y02292024<enter><enter>z12<esc><esc>"),
    "showonly": (bytes([0, 4, 0]), call(0xE0, 78, 1, 3, 1, value=b"\xff\xff\xff\xff\x01"), call(0xC3, 0, 0, 0, 4),
                 "ab12<end>cd<enter>"),
    "number-full": (bytes([0, 5, 2]), call(0, 1, 25, 2), call(0, 70, 1, 5, 2, shape=0),
                    "999<ins>1<left>2<bs><del><up><down><enter>1.2.3<esc>4.5<right><right>6<enter>"),
}


# fuzz_keydecode: events of (kind, two value bytes, gap in ms); kinds 0 a
# byte character, 1 a 16-bit character, 2 a key code 100h + value (key name
# in the high four bits; with bit 3, Esc and the next eight bytes up to a 0 as
# the bytes it stands for), 3 only time passing.
def ev(kind, a, b, gap):
    return bytes([kind, a, b, gap])


KEY_CODES = [(0, 0x02), (0, 0x03), (0, 0x04), (0, 0x05), (1, 0x30), (3, 0x40), (0, 0x09), (0, 0x0A),
             (0, 0x4A), (0, 0x57), (6, 0x80)]  # arrows, Home, F1, F13, IC, DC, ... and named ones
KEYDECODE = {
    "typing": b"".join(ev(0, ord(c), 0, 5) for c in "12.5y n"),
    "alt-r": ev(0, 0x1B, 0, 10) + ev(0, ord("r"), 0, 1) + ev(0, 0x1B, 0, 40) + ev(3, 0, 0, 30),
    "esc-then-key": ev(0, 0x1B, 0, 0) + ev(2, 0x01, 0x03, 2) + ev(0, 0x1B, 0, 0) + ev(0, 0x1B, 0, 3)
                    + ev(0, 0x1B, 0, 0) + ev(0x36, 0x02, 0x2C, 30),
    "wide": ev(1, 0x00, 0xE9, 1) + ev(1, 0x25, 0x88, 1) + ev(1, 0x00, 0xF2, 1) + ev(0, 0x7F, 0, 1)
            + ev(0, 0x08, 0, 1) + ev(0, 0x0D, 0, 1) + ev(0, 0x00, 0, 1),
    "keys": b"".join(ev(0x2 | n << 4, 0x01, c, 3) for n, c in KEY_CODES),
    # Escape sequences of every family, one split by a slow link, one cut
    # short, unknown ones, then the same without UTF-8 (meta Alt-R).
    "sequences": b"".join(ev(0, b, 0, 0) for b in b"\x1b[1~\x1b[4~\x1b[11~\x1b[1;5D\x1b[8^\x1b[2$\x1b[[A\x1b[Z"
                          b"\x1bOP\x1bOw\x1bO5P\x1b[99~\x1b[?1;2c\x1b[2 q5\x1b\x1b[11~\x1b\x1bOw\x1b\x1br"),
    "split": ev(0, 0x1B, 0, 0) + ev(0, ord("O"), 0, 1) + ev(0, ord("D"), 0, 200) + ev(0, 0x1B, 0, 9)
             + ev(0, ord("["), 0, 0) + ev(3, 0, 0, 0x30 | 0) + ev(4 | 3, 0, 0, 40) + ev(0, 0x1B, 0, 0)
             + ev(0, ord("["), 0, 0) + ev(0, ord("1"), 0, 0) + ev(2, 0x01, 0x03, 5) + ev(1, 0x00, 0xF2, 1),
    # Key codes with the bytes the terminal sent for them (bit 3): whole
    # sequences, one of rxvt's with $, the console's, and bytes that are none.
    "bound": b"".join(ev(0x2 | 8, 0x01, 0x10 + n, 3) + s.ljust(8, b"\0")
                      for n, s in enumerate([b"[23~", b"[1;5P", b"[2$", b"[[A", b"Ow", b"[1;2", b"x", b"[2 q"])),
    # Arrows before and after the terminal's answers: xterm's secondary one,
    # the primary one, then PuTTY's (Ctrl with ESC [ and a letter from then on).
    "putty": b"".join(ev(0, b, 0, 1) for b in b"\x1b[A") + ev(0x33, 0, 0, 5) + b"".join(ev(0, b, 0, 1) for b in b"\x1b[D\x1b[?1;2c")
             + ev(0x13, 0, 0, 5) + b"".join(ev(0, b, 0, 1) for b in b"\x1b[A\x1bOB\x1b\x1b[C\x1b[1;5D"),
    "meta": ev(8 | 3, 0, 0, 0) + ev(0, 0xF2, 0, 1) + ev(0, 0xE9, 0, 1) + ev(0, 0x1B, 0, 0) + ev(0, 0xF2, 0, 1)
            + ev(8 | 3, 0, 0, 0) + ev(1, 0x00, 0xF2, 1),
}


# fuzz_lib: machine byte (as fuzz_app's), the number of calls, calls of a
# routine byte and six 16-bit arguments, then keys. Routines: video 0
# setattr, 1 setmode, 2 gotoxy, 3 putch, 4 putcha, 5 cputs, 6 queries, 7
# paint, 8 cursor, 9 setshape, 10 screen, 11 scroll, 12 border, 13 shadow,
# 14 rows; keyboard 15 xtins, 16 xtdel, 17 fetch, 18 iskey, 19 flush, 20
# setctx and the context function (0 none, 1 count, 2 fetch, 3 throw, 4
# draw), 21 a key typed ahead; editors 22 n, 23 c, 24 l, 25 p, 26 d; 27 F1
# still reaches the context function.
EDGES = [-32768, -32767, -256, -2, -1, 0, 1, 2, 24, 25, 26, 49, 50, 51, 79, 80, 81, 158, 159, 160, 255,
         256, 257, 32767]


def val(n):
    """The raw argument that stands for n: 0 to 99 as itself, an edge by its index."""
    if 0 <= n < 100:
        return n
    return 0x8000 + EDGES.index(n)


def lib_call(routine, *args, raw=()):
    words = [val(a) for a in args] + list(raw)
    words += [0] * (6 - len(words))
    return bytes([routine]) + b"".join(bytes([w & 0xFF, w >> 8]) for w in words)


def lib(machine, calls, script=""):
    return bytes([machine, len(calls)]) + b"".join(calls) + keys(script)


GOTO = lambda x, y: lib_call(2, x, y)
LIB = {
    "video": lib(0, [GOTO(5, 3), lib_call(0, 30), lib_call(3, 65, 10), lib_call(5, raw=[40, 7]),
                     lib_call(7, 35, 10, 10, 20, 5), lib_call(10, 0, 10, 10, 20, 5, raw=[0, 9]),
                     lib_call(12, 1, 10, 10, 20, 5), lib_call(13, 10, 10, 20, 5), lib_call(11, 10, 10, 20, 5, 0, 1),
                     lib_call(10, 1, 10, 10, 20, 5), lib_call(8, 1, 4), lib_call(8, 3, 0), lib_call(14, 0, 50),
                     lib_call(6), lib_call(14, 2), lib_call(4, 0, 3, 7)]),
    "blocks-outside": lib(2, [lib_call(10, 0, 1, 25, 80, 0), lib_call(10, 1, 1, 25, 80, -1),
                              lib_call(10, 0, -1, 26, 81, 2), lib_call(12, 7, 1, 1, 2, 2),
                              lib_call(13, 79, 24, 2, 2), lib_call(7, 88, 81, 25, 32767, 2),
                              lib_call(4, 0, -1), lib_call(3, 66, 32767)]),
    "empty-list": lib(1, [GOTO(10, 5), lib_call(24, 0, 2, 3), lib_call(24, 0, 2, 3, 0),
                          lib_call(24, 0, 4, 257), lib_call(24, 0, 4, -1)],
                      "<space><alt-space><enter><space><enter><alt-space><esc>"),
    "long-picture": lib(0, [GOTO(1, 3), lib_call(25, 0, raw=[300, 1, 0, 0, 5])]
                        + [GOTO(70, 4), lib_call(25, 0, raw=[40, 2, 0, 3, 9])], "12ab<end>9<enter>1<bs><esc><esc>"),
    "short-date": lib(0, [GOTO(20, 12), lib_call(26, 0, raw=[3, 5]), lib_call(26, 0, raw=[5, 6]),
                          lib_call(26, 0, raw=[4, 7, 1])], "<esc>1<esc><esc><enter>x<esc>"),
    "context": lib(0, [lib_call(20, 7, 3), GOTO(10, 10), lib_call(22, 0, 8, 2), lib_call(27),
                       lib_call(20, 1, 2), lib_call(17), lib_call(27), lib_call(20, 2, 4), GOTO(1, 1),
                       lib_call(23, 0, 20, raw=[0, 5, 9]), lib_call(27)],
                   "1<f1>2<f1><f1>x<f1>ab<f1><enter>"),
    "help-moves-cursor": lib(0, [lib_call(20, 1, 4), GOTO(30, 5), lib_call(25, 0, raw=[12, 3, 0, 0, 1]),
                                 GOTO(30, 6), lib_call(26, 0, raw=[8, 2]), GOTO(30, 7), lib_call(22, 0, 6, 1)],
                             "1<f1>2<bs><f1><end>3<enter><f1>1<f1><home>2<enter><f1>5<f1><left>6<enter>"),
    "table": lib(7, [lib_call(15, 27, 0), lib_call(15, 0, 5), lib_call(21, raw=[0x011B, 0]),
                     lib_call(21, raw=[0x3B00, 0]), lib_call(20, 0, 1), lib_call(19), lib_call(16, 27),
                     lib_call(16, 0), lib_call(18), GOTO(5, 5), lib_call(22, 0, 5, 0, raw=[0, 1, 0])],
                 "<esc>12<enter>"),
}


# The journal's files and the site file: the files themselves, as kestavo
# and kestavo-ticket write them and as the tests' tables damage them.
T = "2026-12-22T14:03:51+01:00"
LOTS_HEAD = "time,run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,shrinkage_rate,shrinkage_taken,weight,average"
TICKET_HEAD = LOTS_HEAD + ",from_indicator,ticket,weigher,draft_sources\n"
LOTS = {
    "plain": LOTS_HEAD + "\n" + T + ",2,7,2,0,0,1001,1001,0.5,yes,996,498\n" + T + ",2,8,1,2,300,50000+49999,99699,0.5,no,996,498\n",
    "indicator": LOTS_HEAD + ",from_indicator\n" + T + ",1,1,2,0,0,600+700,1300,0,no,1300,650,1\n",
    "tickets": TICKET_HEAD + T + ",2,7,2,0,0,1001+2.5,1003.5,0.5,yes,998,499,1,12,\"a,b \"\"c\"\"\",IK\n"
               + T.replace("+01", "-05") + ",3,1,1,0,0,1,1,0,no,1,1,0,13,,K,more\r\n",
    "chained": TICKET_HEAD.replace("\n", ",hash\n") + T + ",1,1,2,0,0,1001,1001,0,no,1001,501,0,1,,K," + "0" * 64 + "\n"
               + T + ",1,2,1,0,0,7,7,0,no,7,7,0,2,,K," + "3f9a" * 16 + "\n" + T + ",1,3,1,0,0,7,7,0,no,7,7,0,3,,K,",
    "bad-and-torn": LOTS_HEAD + "\n" + T + ",2,7,2,0,0,1001,1001,0.5,yes,996,498\ngarbage\n"
                    + T + ",2,8,x,0,0,1,1,0,no,1,1\n" + T + ",2,9,1,0,0,1,1,0,no,1",
}
TICKETS_HEAD = "serial,time,event,ticket,detail,job\n"
TICKETS = {
    "prints": TICKETS_HEAD + "1," + T + ",sending,1,original,\n2," + T + ",printed,1,original,631\n3," + T
              + ",void,1,\"weighed twice, \"\"by hand\"\"\",\n4," + T + ",reprint,2,,\n5," + T + ",sending,1,void,\n",
    "torn": TICKETS_HEAD + "1," + T + ",sending,3,original,\nnot a line\n2," + T + ",printed,3,orig",
    "header-cut": TICKETS_HEAD[:11],
    "from": TICKETS_HEAD + "1," + T + ",printed,4,original,\n2," + T + ",from,5,paper checked,\n3," + T
            + ",sending,5,original,\n4," + T + ",unsent,5,original,closed\n5," + T + ",reprint,4,,\n",
    "chained": TICKETS_HEAD.replace("\n", ",hash\n") + "1," + T + ",sending,1,original,," + "0" * 64 + "\n2," + T
               + ",printed,1,original,631," + "3f9a" * 16 + "\nbad line\n3," + T + ",reprint,1,,," + "1" * 64 + "\n",
}
ZERO = {
    "checks": "serial,time,weight,unit\n1," + T + ",0,lb\n2," + T + ",-0.5,kg\nx,y\n3," + T + ",0,l",
}
EVENTS_HEAD = "serial,time,event,detail,lots,lots_head,hash\n"
EVENTS = {
    "chained": EVENTS_HEAD + "1," + T + ",start,\"kestavo 1.1, /dev/ttyUSB0 sma 9600 lb\",0,," + "0" * 64 + "\n2," + T
               + ",clock-back,lots.csv " + T + ",3," + "3f9a" * 16 + "," + "1" * 64 + "\n3," + T + ",repaired,\"lots.csv, no line end\",3,"
               + "3f9a" * 16 + "," + "2" * 64 + "\n4," + T + ",start,",
}
KEYLOG = {
    "run": "kestavo-keys 1 run 3 adapter vga mode 3\n1c0d 00 1766412231\n0231 00 1766412232\n1300 08 1766412233\n",
    "torn": "kestavo-keys 1 run 1 adapter mda mode 7\n0231 00 1766412231\n1c0d 0",
}
SITE = {
    "all": "# the yard\nagency = Hartley Livestock Auction #2\nlocation=Wagga Wagga\r\nsite = R2\nscale = R2-east\n"
           "unit = kg\npaper = a4\ncopies = 3\n",
    "faults": "agency=A\nlocation=B\nsite=C\nscale=D\nunit=lb\nagency=\u00e9\n",
}

# fuzz_board: requests as a browser, a proxy and the web tests send them.
BOARD = {
    "figures": "GET /figures HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n",
    "absolute-query": "GET HTTP://localhost/figures?x=1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
    "old-head": "HEAD /kestavo.css HTTP/1.0\r\n\r\n",
    "events": "GET /events HTTP/1.1\r\nHost: x\r\n\r\n",
    "pipelined": "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /screen HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
    "post": "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
    "chunked-get": "GET /figures HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
    "two-lengths": "GET / HTTP/1.1\r\nHost: x\r\ncontent-length: 0\r\nContent-Length: 0\r\n\r\n",
    "two-hosts": "GET /figures HTTP/1.0\r\nHost: x\r\nhost: y\r\n\r\n",
    "nul-in-target": "GET /figures\0x?a=1 HTTP/1.1\r\nHost: x\r\n\r\n",
    "nul-in-name": "GET /figures HTTP/1.1\r\nX-A\0b: 1\r\nHost: x\r\n\r\n",
    "cr-in-header": "GET /figures HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n",
    "folded": "GET /figures HTTP/1.1\r\nHost: x\r\nX-A: one\r\n  two\r\nAccept: */*\r\n\r\n",
    "encoded": "GET /%2e%2e/ev%65nts HTTP/1.1\r\nHost: x\r\n\r\n",
    "bare-lf": "GET /screen HTTP/1.1\nHost: x\n\n",
    "forwarded": "GET /events HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.9, 2001:db8::1 ,127.0.0.1\r\n"
                 "X-Forwarded-For: 192.0.2.7\r\nX-Real-IP: 198.51.100.1\r\n\r\n",
    "real-ip": "GET /figures HTTP/1.1\r\nHost: x\r\nX-Real-IP:  ::ffff:192.0.2.7 \r\nX-Forwarded-For: nonsense\r\n\r\n",
}


# fuzz_tail: the line limit and the slice, then operations (0 append, 1
# read, 2 cut and read, 3 replace, 4 remove) with their bytes.
def append(b):
    return bytes([0, len(b)]) + b


TAIL = {
    "appends": bytes([20, 10]) + append(b"kestavo-keys 1\n") + b"\x01" + append(b"1c0d 00 5\n02") + b"\x01"
               + append(b"31 00 6\n") + b"\x01\x01",
    "replaced": bytes([30, 3]) + append(b"a\nb\n") + b"\x01\x03" + bytes([4]) + b"x\ny\n" + b"\x01" + append(b"z\n"),
    "cut-removed": bytes([30, 40]) + append(b"one\ntwo\nthree\n") + b"\x01\x02\x80" + append(b"four\n")
                   + b"\x04\x01" + append(b"five\n") + b"\x01",
    "long-line": bytes([4, 2]) + append(b"ab\nabcdefgh\ncd\n") + b"\x01\x01\x01",
}


# fuzz_text: a weigher's name in several scripts, and what the check refuses.
TEXT = {
    "names": "Jos\u00e9 M\u00fcller \u738b \U0001F402 #2",
    "faults": b"a\tb\x7f\xc2\x85\xe2\x80\xae\xe2\x81\xa6 \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe9\n\x1b[2J\r\n",
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data.encode("utf-8", "surrogateescape") if isinstance(data, str) else data)


if __name__ == "__main__":
    write("edit", {name: head + a + b + keys(script) for name, (head, a, b, script) in EDIT.items()})
    write("keydecode", KEYDECODE)
    write("lib", LIB)
    for target, seeds in (("lots", LOTS), ("tickets", TICKETS), ("zero", ZERO), ("events", EVENTS), ("keylog", KEYLOG), ("site", SITE), ("board", BOARD), ("tail", TAIL), ("text", TEXT)):
        write(target, seeds)
    write("app", {name: bytes([m, heap]) + keys(script) for name, (m, heap, script) in APP.items()})
