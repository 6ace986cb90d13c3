#!/usr/bin/env python3
"""Write the seed corpora of the fuzz targets (fuzz/corpus/TARGET/).

Each seed is written from a readable key script: plain characters for
themselves, names in angle brackets for other keys ("12<enter><alt-r>").
Run it after changing a script here; the files it writes are committed.
"""
import os
import string

HERE = os.path.dirname(os.path.abspath(__file__))

# Scan codes of a US keyboard for the characters the scripts type.
ROWS = {0x02: "1234567890-=", 0x10: "qwertyuiop[]", 0x1E: "asdfghjkl;'`", 0x2C: "zxcvbnm,./"}
SCAN = {ch: base + i for base, row in ROWS.items() for i, ch in enumerate(row)}
SCAN[" "] = 0x39
SHIFTED = dict(zip('!@#$%^&*()_+{}:"~<>?', '1234567890-=[];\'`,./'))
ALT, SHIFT = 0x08, 0x02

NAMED = {  # name: (BIOS word, shift flags)
    "enter": (0x1C0D, 0), "esc": (0x011B, 0), "bs": (0x0E08, 0), "tab": (0x0F09, 0),
    "space": (0x3920, 0), "up": (0x4800, 0), "down": (0x5000, 0), "left": (0x4B00, 0),
    "right": (0x4D00, 0), "home": (0x4700, 0), "end": (0x4F00, 0), "ins": (0x5200, 0),
    "del": (0x5300, 0), "f1": (0x3B00, 0), "alt-r": (0x1300, ALT), "alt-space": (0x3920, ALT),
    "shift-space": (0x3920, SHIFT), "pgup": (0x4900, 0), "alt-x": (0x2D00, ALT),
}


def key(ch):
    if ch in SCAN:
        return SCAN[ch] << 8 | ord(ch), 0
    low = ch.lower()
    if ch in string.ascii_uppercase:
        return SCAN[low] << 8 | ord(ch), SHIFT
    if ch in SHIFTED:
        return SCAN[SHIFTED[ch]] << 8 | ord(ch), SHIFT
    raise ValueError("no key types %r" % ch)


def keys(script):
    out = bytearray()
    i = 0
    while i < len(script):
        if script[i] == "<":
            j = script.index(">", i)
            name = script[i + 1:j]
            if name.startswith("raw:"):
                word, shift = int(name[4:], 16), 0
            else:
                word, shift = NAMED[name]
            i = j + 1
        else:
            word, shift = key(script[i])
            i += 1
        out += bytes([word & 0xFF, word >> 8, shift])
    return bytes(out)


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
                         "45<bs>6<enter>300<left><left>2<enter>x<esc><f1>n<pgup>"),
    "out-of-memory": (0, 6, LOTS),
    "out-of-memory-first": (7, 0, LOT),
    "restarts": (6, 255, "<alt-r><enter><alt-r>5<enter>2<alt-r><enter>1<enter>7<enter>n<alt-r>"),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("app", {name: bytes([m, heap]) + keys(script) for name, (m, heap, script) in APP.items()})
