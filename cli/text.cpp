// text.cpp - the one check of a text kept or printed.
#include "cli/text.h"

#include <cstdio>

namespace cli {

// Decodes UTF-8 strictly, one code point at a time, and builds on that both a check that refuses a
// text and an escaping that makes it fit to show. text_fault() stops at the first fault, while
// printable() goes on past each one and writes it as an escape. Both share the same tests for
// control characters and direction marks, so what one refuses the other escapes. The caller must
// keep `i` below the size, and use `cp` only after true, since a failed decode may have changed
// it.
bool next_code_point(const std::string &s, size_t &i, uint32_t &cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    size_t n;
    uint32_t least;
    if (c < 0x80) n = 1, cp = c, least = 0;
    else if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1f, least = 0x80;
    else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f, least = 0x800;
    else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07, least = 0x10000;
    else return false; // a continuation byte, C0, C1 or F5 to FF
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++) {
        if ((byte(i + k) >> 6) != 2) return false;
        cp = cp << 6 | (byte(i + k) & 0x3f);
    }
    // E0 80 80 decodes to 0, below the 0x800 that three bytes must reach; F4 90 80 80 gives
    // 0x110000, just past the end.
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false; // overlong, surrogate
    i += n;
    return true;
}

namespace {

bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029; }

bool turns_direction(uint32_t cp) {
    return cp == 0x061c || cp == 0x200e || cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string code(const char *format, unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

} // namespace

std::string text_fault(const std::string &s, size_t max_bytes) {
    if (s.empty()) return "is empty";
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        uint32_t cp = 0;
        if (!next_code_point(s, i, cp))
            return "is not UTF-8 (byte " + std::to_string(at + 1) + " is " +
                   code("0x%02X", static_cast<unsigned char>(s[at])) + ")";
        if (is_control(cp)) return "holds the control character " + code("U+%04X", cp);
        if (turns_direction(cp)) return "holds the direction mark " + code("U+%04X", cp);
    }
    // Length comes last, so a text both too long and malformed is reported for its bad character.
    if (s.size() > max_bytes) return "is longer than " + std::to_string(max_bytes) + " bytes";
    return "";
}

std::string printable(const std::string &s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        uint32_t cp = 0;
        if (!next_code_point(s, i, cp) || cp < 0x20 || cp == 0x7f) {
            out += code("\\x%02X", static_cast<unsigned char>(s[at]));
            // Moves one byte only, as a failed decode leaves `i` in place: E9 followed by a space
            // gives "\xE9" and then the space, which is not swallowed.
            i = at + 1;
        } else if (is_control(cp) || turns_direction(cp)) {
            out += code("\\u%04X", cp);
        } else {
            out.append(s, at, i - at);
        }
    }
    return out;
}

// Splits first because printable() would turn each line end into "\x0A". A carriage return before
// it still shows as "\x0D".
std::string printable_lines(const std::string &s) {
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        size_t end = s.find('\n', at);
        if (end == std::string::npos) end = s.size();
        out += printable(s.substr(at, end - at));
        // A last line without a line end gets none added.
        if (end < s.size()) out += '\n';
        at = end + 1;
    }
    return out;
}

} // namespace cli
