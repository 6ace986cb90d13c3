// keys.h - key scripts for the headless host: "12{Enter}" is the keystrokes
// 1, 2 and Enter as the BIOS gives them (scan code high, character low).
//
// Named keys in braces: Enter Esc BS Up Down Left Right Home End Ins Del F1
// AltR, and the Space with shift flags: AltSpace ShiftSpace CtrlSpace
// AltShiftSpace. Any other character is typed with its key on a US
// keyboard (scan code 0 where none types it).
#pragma once

#include "host/headless.h"
#include "pc/keyboard.h"
#include "pc/pc.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace keys {

inline std::vector<host::Key> parse(const std::string &s) {
    struct Named {
        const char *name;
        uint16_t word;
        uint8_t shift;
    };
    constexpr auto alone = [](uint8_t scan) { return pc::word(scan, 0); }; // a key without a character
    static const Named named[] = {
        {"Enter", pc::us_word('\r'), 0},
        {"Esc", pc::us_word(0x1B), 0},
        {"BS", pc::us_word('\b'), 0},
        {"Up", alone(pc::scan::up), 0},
        {"Down", alone(pc::scan::down), 0},
        {"Left", alone(pc::scan::left), 0},
        {"Right", alone(pc::scan::right), 0},
        {"Home", alone(pc::scan::home), 0},
        {"End", alone(pc::scan::end), 0},
        {"Ins", alone(pc::scan::ins), 0},
        {"Del", alone(pc::scan::del), 0},
        {"F1", alone(pc::scan::f1), 0},
        {"AltR", alone(pc::us_key('r').scan), 0},
        {"AltSpace", pc::us_word(' '), pc::shift_alt},
        {"ShiftSpace", pc::us_word(' '), pc::shift_left},
        {"CtrlSpace", pc::us_word(' '), pc::shift_ctrl},
        {"AltShiftSpace", pc::us_word(' '), pc::shift_alt | pc::shift_right},
    };
    std::vector<host::Key> out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '{') {
            const auto c = (unsigned char)s[i];
            out.push_back({pc::word(pc::us_key(c).scan, c), pc::us_key(c).shift});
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
