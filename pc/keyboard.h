// keyboard.h - the PC's US keyboard: the scan codes of the keys without a
// character, and the key (scan code and shift flags) that types each ASCII
// character, Ctrl with a letter or a punctuation key for the control
// characters. The terminal host's key decoder, the replay tool's key names
// and the tests' key scripts all read it here.
#pragma once

#include "pc/pc.h"

#include <array>
#include <cstdint>

namespace pc {

// Scan codes of keys named by the hosts and tools.
namespace scan {
constexpr uint8_t esc = 0x01, backspace = 0x0E, tab = 0x0F, enter = 0x1C, space = 0x39, f1 = 0x3B, f2 = 0x3C, f3 = 0x3D,
                  home = 0x47,
                  up = 0x48, pgup = 0x49, left = 0x4B, centre = 0x4C, right = 0x4D, end = 0x4F, down = 0x50,
                  pgdn = 0x51, ins = 0x52, del = 0x53;
} // namespace scan

// A key of the keyboard with the shift flags held for it (pc::shift_*).
struct UsKey {
    uint8_t scan;
    uint8_t shift;
};

namespace detail {

// Scan codes of the keys that type printable characters, unshifted and
// shifted, in the order of the keyboard's rows.
struct UsPair {
    char plain, shifted;
    uint8_t scan;
};
inline constexpr UsPair us_pairs[] = {
    {'`', '~', 0x29},  {'1', '!', 0x02},  {'2', '@', 0x03},  {'3', '#', 0x04},  {'4', '$', 0x05},
    {'5', '%', 0x06},  {'6', '^', 0x07},  {'7', '&', 0x08},  {'8', '*', 0x09},  {'9', '(', 0x0A},
    {'0', ')', 0x0B},  {'-', '_', 0x0C},  {'=', '+', 0x0D},  {'q', 'Q', 0x10},  {'w', 'W', 0x11},
    {'e', 'E', 0x12},  {'r', 'R', 0x13},  {'t', 'T', 0x14},  {'y', 'Y', 0x15},  {'u', 'U', 0x16},
    {'i', 'I', 0x17},  {'o', 'O', 0x18},  {'p', 'P', 0x19},  {'[', '{', 0x1A},  {']', '}', 0x1B},
    {'\\', '|', 0x2B}, {'a', 'A', 0x1E},  {'s', 'S', 0x1F},  {'d', 'D', 0x20},  {'f', 'F', 0x21},
    {'g', 'G', 0x22},  {'h', 'H', 0x23},  {'j', 'J', 0x24},  {'k', 'K', 0x25},  {'l', 'L', 0x26},
    {';', ':', 0x27},  {'\'', '"', 0x28}, {'z', 'Z', 0x2C},  {'x', 'X', 0x2D},  {'c', 'C', 0x2E},
    {'v', 'V', 0x2F},  {'b', 'B', 0x30},  {'n', 'N', 0x31},  {'m', 'M', 0x32},  {',', '<', 0x33},
    {'.', '>', 0x34},  {'/', '?', 0x35},  {' ', ' ', 0x39},
};

constexpr std::array<UsKey, 128> us_table() {
    std::array<UsKey, 128> t{};
    for (const UsPair &p : us_pairs) {
        t[uint8_t(p.shifted)] = {p.scan, p.plain == p.shifted ? uint8_t(0) : shift_left};
        t[uint8_t(p.plain)] = {p.scan, 0};
    }
    // Control characters: Ctrl with the letter (or the punctuation key) whose
    // code is 40h above, except the keys that type them by themselves.
    for (int c = 0; c < 0x20; c++) t[size_t(c)] = {t[size_t(c + 0x40)].scan, shift_ctrl};
    t[0x00] = {0x03, shift_ctrl};      // Ctrl-2
    t[0x1E] = {0x07, shift_ctrl};      // Ctrl-6
    t[0x1F] = {0x0C, shift_ctrl};      // Ctrl-minus
    t[0x08] = {scan::backspace, 0};
    t[0x09] = {scan::tab, 0};
    t[0x0A] = {scan::enter, shift_ctrl}; // Ctrl-Enter
    t[0x0D] = {scan::enter, 0};
    t[0x1B] = {scan::esc, 0};
    t[0x7F] = {scan::backspace, shift_ctrl}; // Ctrl-Backspace
    return t;
}
inline constexpr std::array<UsKey, 128> us_keys = us_table();

} // namespace detail

// The key that types ASCII character `ch` on a US keyboard: its scan code
// and the shift flags held for it (pc::shift_left for upper-case letters and
// shifted punctuation, pc::shift_ctrl for control characters). Backspace,
// Tab, Enter (also 0Ah, Ctrl-Enter) and Esc are their own keys. Scan code
// 0 for characters no key types (80h and above).
constexpr UsKey us_key(uint8_t ch) { return ch < detail::us_keys.size() ? detail::us_keys[ch] : UsKey{0, 0}; }

// The keystroke word (scan code high, character low) of the key that types
// `ch`; 0 when no key types it.
constexpr uint16_t us_word(uint8_t ch) { return us_key(ch).scan ? word(us_key(ch).scan, ch) : uint16_t(0); }

} // namespace pc
