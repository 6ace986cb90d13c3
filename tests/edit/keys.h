// keys.h - key scripts for the headless host: "12{Enter}" is the keystrokes
// 1, 2 and Enter as the BIOS gives them (scan code high, character low).
//
// Named keys in braces: Enter Esc BS Up Down Left Right Home End Ins Del F1
// AltR, and the Space with shift flags: AltSpace ShiftSpace CtrlSpace
// AltShiftSpace. Any other character is typed with its US scan code (0
// where it has none).
#pragma once

#include "host/headless.h"
#include "pc/pc.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace keys {

inline uint8_t scan_of(unsigned char c) {
    static const char *const rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t starts[] = {0x10, 0x1E, 0x2C};
    if (c >= '1' && c <= '9') return uint8_t(0x02 + (c - '1'));
    if (c == '0') return 0x0B;
    const unsigned char l = (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
    for (int r = 0; r < 3; r++)
        if (const char *p = std::strchr(rows[r], l); p && l) return uint8_t(starts[r] + (p - rows[r]));
    switch (c) {
    case ' ': return 0x39;
    case '.': return 0x34;
    case '-': return 0x0C;
    case '/': return 0x35;
    default: return 0;
    }
}

inline std::vector<host::Key> parse(const std::string &s) {
    struct Named {
        const char *name;
        uint16_t word;
        uint8_t shift;
    };
    static const Named named[] = {
        {"Enter", 0x1C0D, 0},      {"Esc", 0x011B, 0},       {"BS", 0x0E08, 0},
        {"Up", 0x4800, 0},         {"Down", 0x5000, 0},      {"Left", 0x4B00, 0},
        {"Right", 0x4D00, 0},      {"Home", 0x4700, 0},      {"End", 0x4F00, 0},
        {"Ins", 0x5200, 0},        {"Del", 0x5300, 0},       {"F1", 0x3B00, 0},
        {"AltR", 0x1300, 0},       {"AltSpace", 0x3920, pc::shift_alt},
        {"ShiftSpace", 0x3920, pc::shift_left},              {"CtrlSpace", 0x3920, pc::shift_ctrl},
        {"AltShiftSpace", 0x3920, pc::shift_alt | pc::shift_right},
    };
    std::vector<host::Key> out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '{') {
            const auto c = (unsigned char)s[i];
            out.push_back({pc::word(scan_of(c), c), 0});
            continue;
        }
        const size_t end = s.find('}', i);
        const std::string name = s.substr(i + 1, end - i - 1);
        bool found = false;
        for (const Named &n : named)
            if (name == n.name) {
                out.push_back({n.word, n.shift});
                found = true;
            }
        if (!found) throw std::invalid_argument("unknown key {" + name + "}");
        i = end;
    }
    return out;
}

} // namespace keys
