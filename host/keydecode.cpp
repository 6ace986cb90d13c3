// keydecode.cpp - ncurses input events to BIOS keystroke words.
#include "keydecode.h"

#include "host/cp437.h"
#include "pc/keyboard.h"
#include "pc/pc.h"

#include <curses.h>

#include <cstring>
#include <optional>

namespace host::keydecode {

namespace {

using pc::shift_alt, pc::shift_ctrl, pc::shift_left;

// ---- the printable keys of a US keyboard -------------------------------

struct Printable {
    uint8_t scan;
    bool shifted; // typed with Shift held
};

// Scan code and Shift for a printable ASCII character, none for others.
std::optional<Printable> printable(uint32_t c) {
    if (c < 0x20 || c >= 0x7F) return std::nullopt;
    const pc::UsKey k = pc::us_key(uint8_t(c));
    return Printable{k.scan, k.shift != 0};
}

// Scan codes of the letters, for the control characters Ctrl-A..Ctrl-Z.
uint8_t letter_scan(char lower) { return pc::us_key(uint8_t(lower)).scan; }

// The Alt form of the key with scan code `scan`: the digit row and - = have
// codes of their own (Alt-1 7800h .. Alt-0 8100h, 8200h, 8300h), Space keeps
// its character, every other key gives its scan code alone.
uint16_t alt_word(uint8_t scan) {
    if (scan >= 0x02 && scan <= 0x0D) return pc::word(uint8_t(scan + 0x76), 0);
    if (scan == 0x39) return 0x3920;
    return pc::word(scan, 0);
}

// ---- keys without a character -------------------------------------------

struct Navigation {
    uint16_t plain, ctrl, alt;
};
constexpr Navigation home{0x4700, 0x7700, 0x9700}, up{0x4800, 0x8D00, 0x9800}, pgup{0x4900, 0x8400, 0x9900},
    left{0x4B00, 0x7300, 0x9B00}, right{0x4D00, 0x7400, 0x9D00}, end{0x4F00, 0x7500, 0x9F00},
    down{0x5000, 0x9100, 0xA000}, pgdn{0x5100, 0x7600, 0xA100}, ins{0x5200, 0x9200, 0xA200},
    del{0x5300, 0x9300, 0xA300};

Keystroke navigation(const Navigation &n, uint8_t shift) {
    if (shift & shift_alt) return {n.alt, shift};
    if (shift & shift_ctrl) return {n.ctrl, shift};
    return {n.plain, shift};
}

// F1..F12 with no modifier, Shift, Ctrl or Alt.
Keystroke function_key(int n, uint8_t shift) {
    const bool high = n > 10; // F11 and F12 came later and sit apart
    uint8_t scan;
    if (shift & shift_alt) scan = high ? uint8_t(0x8B + n - 11) : uint8_t(0x68 + n - 1);
    else if (shift & shift_ctrl) scan = high ? uint8_t(0x89 + n - 11) : uint8_t(0x5E + n - 1);
    else if (shift & shift_left) scan = high ? uint8_t(0x87 + n - 11) : uint8_t(0x54 + n - 1);
    else scan = high ? uint8_t(0x85 + n - 11) : uint8_t(0x3B + n - 1);
    return {pc::word(scan, 0), shift};
}

// Modifiers of the xterm key-name suffix: 2 Shift, 3 Alt, 4 Shift+Alt, 5 Ctrl,
// 6 Ctrl+Shift, 7 Ctrl+Alt, 8 all three.
uint8_t suffix_shift(char digit) {
    const int m = digit - '1';
    uint8_t s = 0;
    if (m & 1) s |= shift_left;
    if (m & 2) s |= shift_alt;
    if (m & 4) s |= shift_ctrl;
    return s;
}

// A key code the terminal defines at run time, told by its name
// ("kLFT5" is Ctrl-Left).
std::optional<Keystroke> named_key(const char *name, uint8_t extra) {
    static constexpr struct {
        const char *prefix;
        const Navigation *key;
    } names[] = {{"kHOM", &home}, {"kUP", &up},   {"kPRV", &pgup}, {"kLFT", &left}, {"kRIT", &right},
                 {"kEND", &end},  {"kDN", &down}, {"kNXT", &pgdn}, {"kIC", &ins},   {"kDC", &del}};
    if (!name) return std::nullopt;
    for (const auto &n : names) {
        const size_t len = std::strlen(n.prefix);
        if (std::strncmp(name, n.prefix, len) == 0 && name[len] >= '2' && name[len] <= '8' && !name[len + 1])
            return navigation(*n.key, uint8_t(suffix_shift(name[len]) | extra));
    }
    return std::nullopt;
}

// A key code as wget_wch gives it; `extra` adds Alt after an Esc.
std::optional<Keystroke> key_code(const Event &e, uint8_t extra) {
    const int code = int(e.value);
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        // ncurses numbers the modified function keys on: F13-F24 Shift,
        // F25-F36 Ctrl, F37-F48 Ctrl+Shift, F49-F60 Alt, F61-F63 Alt+Shift.
        static constexpr uint8_t groups[] = {0, shift_left, shift_ctrl, shift_ctrl | shift_left, shift_alt,
                                             shift_alt | shift_left};
        const int i = code - KEY_F(1);
        return function_key(i % 12 + 1, uint8_t(groups[i / 12] | extra));
    }
    switch (code) {
    case KEY_HOME: case KEY_A1: case KEY_FIND: return navigation(home, extra);
    case KEY_UP: return navigation(up, extra);
    case KEY_PPAGE: case KEY_A3: return navigation(pgup, extra);
    case KEY_LEFT: return navigation(left, extra);
    case KEY_RIGHT: return navigation(right, extra);
    case KEY_END: case KEY_C1: case KEY_SELECT: return navigation(end, extra);
    case KEY_DOWN: return navigation(down, extra);
    case KEY_NPAGE: case KEY_C3: return navigation(pgdn, extra);
    case KEY_IC: return navigation(ins, extra);
    case KEY_DC: return navigation(del, extra);
    case KEY_SHOME: return navigation(home, shift_left | extra);
    case KEY_SR: return navigation(up, shift_left | extra);
    case KEY_SPREVIOUS: return navigation(pgup, shift_left | extra);
    case KEY_SLEFT: return navigation(left, shift_left | extra);
    case KEY_SRIGHT: return navigation(right, shift_left | extra);
    case KEY_SEND: return navigation(end, shift_left | extra);
    case KEY_SF: return navigation(down, shift_left | extra);
    case KEY_SNEXT: return navigation(pgdn, shift_left | extra);
    case KEY_SIC: return navigation(ins, shift_left | extra);
    case KEY_SDC: return navigation(del, shift_left | extra);
    case KEY_B2: return Keystroke{0x4C00, extra}; // the keypad's middle key
    case KEY_BACKSPACE: return Keystroke{uint16_t(extra ? 0x0E00 : 0x0E08), extra};
    case KEY_ENTER: return Keystroke{uint16_t(extra ? 0x1C00 : 0x1C0D), extra};
    case KEY_BTAB: return Keystroke{0x0F00, uint8_t(shift_left | extra)};
    default: break;
    }
    return named_key(e.name, extra);
}

// A control character (00h-1Fh, 7Fh) typed on its own.
Keystroke control(uint32_t c) {
    switch (c) {
    case 0x00: return {0x0300, shift_ctrl}; // Ctrl-@, the 2 key
    case 0x08: case 0x7F: return {0x0E08, 0}; // Backspace (^H or ^?)
    case 0x09: return {0x0F09, 0};
    case 0x0D: return {0x1C0D, 0};
    case 0x1B: return {0x011B, 0};
    case 0x1C: return {0x2B1C, shift_ctrl}; // Ctrl-backslash
    case 0x1D: return {0x1B1D, shift_ctrl}; // Ctrl-]
    case 0x1E: return {0x071E, shift_ctrl}; // Ctrl-^, the 6 key
    case 0x1F: return {0x0C1F, shift_ctrl}; // Ctrl-_, the - key
    default: return {pc::word(letter_scan(char('a' + c - 1)), uint8_t(c)), shift_ctrl};
    }
}

// The same control character with Alt held (after an Esc).
Keystroke alt_control(uint32_t c) {
    switch (c) {
    case 0x08: case 0x7F: return {0x0E00, shift_alt};
    case 0x09: return {0xA500, shift_alt};
    case 0x0D: return {0x1C00, shift_alt};
    case 0x1B: return {0x0100, shift_alt};
    default: return {pc::word(pc::hi(control(c).word), 0), uint8_t(shift_alt | shift_ctrl)};
    }
}

std::optional<uint8_t> to_cp437(uint32_t c) {
    static const auto table = [] {
        struct Entry {
            char32_t cp;
            uint8_t ch;
        };
        std::vector<Entry> t;
        for (int ch = 0x80; ch <= 0xFF; ch++) t.push_back({cp437_to_unicode(uint8_t(ch)), uint8_t(ch)});
        return t;
    }();
    for (const auto &e : table)
        if (e.cp == c) return e.ch;
    return std::nullopt;
}

// A character typed on its own.
std::optional<Keystroke> plain_character(uint32_t c) {
    if (c < 0x20 || c == 0x7F) return control(c);
    if (auto p = printable(c)) return Keystroke{pc::word(p->scan, uint8_t(c)), p->shifted ? shift_left : uint8_t(0)};
    // An 8-bit meta character: Alt with a letter, a digit or Space.
    if (c >= 0xA0 && c <= 0xFF) {
        const uint32_t base = c & 0x7F;
        const bool alnum = (base >= 'a' && base <= 'z') || (base >= 'A' && base <= 'Z') || (base >= '0' && base <= '9');
        if (alnum || base == ' ') {
            const Printable p = *printable(base);
            return Keystroke{alt_word(p.scan), uint8_t(shift_alt | (p.shifted ? shift_left : 0))};
        }
    }
    if (auto ch = to_cp437(c)) return Keystroke{*ch, 0};
    return std::nullopt; // nothing on the PC's keyboard types it
}

// A character that followed an Esc at once: the Alt form of its key.
std::optional<Keystroke> alt_character(uint32_t c) {
    if (c < 0x20 || c == 0x7F) return alt_control(c);
    if (auto p = printable(c)) return Keystroke{alt_word(p->scan), uint8_t(shift_alt | (p->shifted ? shift_left : 0))};
    return std::nullopt;
}

// ---- the held Esc ---------------------------------------------------------

bool esc_held = false;
int64_t esc_at = 0;

void add(std::vector<Keystroke> &out, std::optional<Keystroke> k) {
    if (k) out.push_back(*k);
}

} // namespace

void reset_state() { esc_held = false; }

std::vector<Keystroke> tick(int64_t now_ms) {
    std::vector<Keystroke> out;
    if (esc_held && now_ms - esc_at >= esc_wait_ms) {
        esc_held = false;
        out.push_back(control(0x1B));
    }
    return out;
}

int wait_ms(int64_t now_ms) {
    if (!esc_held) return -1;
    const int64_t remaining = esc_at + esc_wait_ms - now_ms;
    return remaining > 0 ? int(remaining) : 0;
}

std::vector<Keystroke> feed(const Event &e, int64_t now_ms) {
    std::vector<Keystroke> out = tick(now_ms);
    if (esc_held) {
        // The event came within the wait: Alt and this key.
        esc_held = false;
        if (e.key) {
            add(out, key_code(e, shift_alt));
        } else if (auto k = alt_character(e.value)) {
            out.push_back(*k);
        } else {
            out.push_back(control(0x1B)); // no Alt form: both keys as typed
            add(out, plain_character(e.value));
        }
        return out;
    }
    if (!e.key && e.value == 0x1B) {
        esc_held = true;
        esc_at = now_ms;
        return out;
    }
    add(out, e.key ? key_code(e, 0) : plain_character(e.value));
    return out;
}

} // namespace host::keydecode
