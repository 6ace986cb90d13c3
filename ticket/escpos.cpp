// escpos.cpp - lines to ESC/POS bytes.
#include "ticket/escpos.h"

#include "cli/text.h"

#include <cstdint>

namespace ticket::escpos {

namespace {

// Code page 858's upper half, 0x80 to 0xff, as Unicode.
constexpr uint16_t upper[128] = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7,
    0x00ea, 0x00eb, 0x00e8, 0x00ef, 0x00ee, 0x00ec, 0x00c4, 0x00c5,
    0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9,
    0x00ff, 0x00d6, 0x00dc, 0x00f8, 0x00a3, 0x00d8, 0x00d7, 0x0192,
    0x00e1, 0x00ed, 0x00f3, 0x00fa, 0x00f1, 0x00d1, 0x00aa, 0x00ba,
    0x00bf, 0x00ae, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00c1, 0x00c2, 0x00c0,
    0x00a9, 0x2563, 0x2551, 0x2557, 0x255d, 0x00a2, 0x00a5, 0x2510,
    0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x00e3, 0x00c3,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x00a4,
    0x00f0, 0x00d0, 0x00ca, 0x00cb, 0x00c8, 0x20ac, 0x00cd, 0x00ce,
    0x00cf, 0x2518, 0x250c, 0x2588, 0x2584, 0x00a6, 0x00cc, 0x2580,
    0x00d3, 0x00df, 0x00d4, 0x00d2, 0x00f5, 0x00d5, 0x00b5, 0x00fe,
    0x00de, 0x00da, 0x00db, 0x00d9, 0x00fd, 0x00dd, 0x00af, 0x00b4,
    0x00ad, 0x00b1, 0x2017, 0x00be, 0x00b6, 0x00a7, 0x00f7, 0x00b8,
    0x00b0, 0x00a8, 0x00b7, 0x00b9, 0x00b3, 0x00b2, 0x25a0, 0x00a0,
};

// The letters of Latin Extended-A (U+0100 to U+017F), none of which code
// page 858 has, as the plain letter under their marks: Ł as L, ğ as g.
constexpr char latin_extended_a[] = "AaAaAaCcCcCcCcDd"
                                    "DdEeEeEeEeEeGgGg"
                                    "GgGgHhHhIiIiIiIi"
                                    "IiIiJjKkkLlLlLlL"
                                    "lLlNnNnNnnNnOoOo"
                                    "OoOoRrRrRrSsSsSs"
                                    "SsTtTtTtUuUuUuUu"
                                    "UuUuWwYyYZzZzZzs";
static_assert(sizeof latin_extended_a == 128 + 1);

char from_unicode(uint32_t c) {
    if (c >= 0x20 && c < 0x7f) return char(c);
    for (int i = 0; i < 128; i++)
        if (upper[i] == c) return char(0x80 + i);
    if (c >= 0x100 && c < 0x180) return latin_extended_a[c - 0x100];
    switch (c) {
    case 0x0218: return 'S'; // Romanian S and T with a comma below
    case 0x0219: return 's';
    case 0x021a: return 'T';
    case 0x021b: return 't';
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: return '-';
    case 0x2018: case 0x2019: case 0x201a: return '\'';
    case 0x201c: case 0x201d: case 0x201e: return '"';
    default: return '?'; // no plain letter stands for it (Greek, Cyrillic, CJK, ...)
    }
}

} // namespace

std::string to_cp858(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        if (cli::next_code_point(s, i, cp)) {
            out += from_unicode(cp);
        } else {
            // Bytes that are no UTF-8 (the texts are checked where they
            // enter): one '?' for the broken sequence.
            out += '?';
            for (i++; i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80; i++) {
            }
        }
    }
    return out;
}

std::string encode(const std::vector<std::vector<Line>> &copies) {
    std::string out = "\x1b@";
    out += "\x1bt";
    out += char(code_page);
    for (const std::vector<Line> &copy : copies) {
        bool bold = false, big = false;
        // The escape and E are separate literals, as E would be read as one more hex digit.
        // Appending a literal stops at its first NUL, hence the one-character strings. The reset
        // agrees with bold and big, so the loop sends a command just where a style changes.
        out += "\x1b" "E" + std::string(1, '\0') + "\x1d!" + std::string(1, '\0');
        for (const Line &line : copy) {
            if (line.bold != bold) out += "\x1b" "E" + std::string(1, char(line.bold));
            if (line.big != big) out += "\x1d!" + std::string(1, char(line.big ? 0x11 : 0));
            bold = line.bold;
            big = line.big;
            out += to_cp858(line.text) + "\n";
        }
        out += "\x1b" "E" + std::string(1, '\0') + "\x1d!" + std::string(1, '\0');
        out += "\x1b" "d\x04";
        out += "\x1dV\x41\x03";
    }
    return out;
}

} // namespace ticket::escpos
