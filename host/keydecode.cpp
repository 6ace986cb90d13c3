// keydecode.cpp - ncurses input events to BIOS keystroke words.
#include "keydecode.h"

#include "host/cp437.h"
#include "pc/keyboard.h"
#include "pc/pc.h"

#include <curses.h>

#include <algorithm>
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

// Modifiers of xterm's parameter (and key-name suffix): 2 Shift, 3 Alt,
// 4 Shift+Alt, 5 Ctrl, 6 Ctrl+Shift, 7 Ctrl+Alt, 8 all three.
uint8_t modifier_shift(int m) {
    uint8_t s = 0;
    if ((m - 1) & 1) s |= shift_left;
    if ((m - 1) & 2) s |= shift_alt;
    if ((m - 1) & 4) s |= shift_ctrl;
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
            return navigation(*n.key, uint8_t(modifier_shift(name[len] - '0') | extra));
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
    case 0x0A: case 0x0D: return {0x1C0D, 0}; // a lone LF: a keypad Enter that sends it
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
    case 0x0A: case 0x0D: return {0x1C00, shift_alt};
    case 0x1B: return {0x0100, shift_alt};
    default: return {pc::word(pc::hi(control(c).word), 0), uint8_t(shift_alt | shift_ctrl)};
    }
}

// The code page 437 character that shows Unicode `c`, none when the PC has
// none above the ASCII range.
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

// ---- what is held between events --------------------------------------------

enum class Held : uint8_t { nothing, esc, csi, ss3 };

struct State {
    Held held = Held::nothing; // an Esc, or the start of a sequence
    int64_t at = 0;            // when the Esc or the sequence's last byte came
    // The sequence so far: its parameter bytes, whether an intermediate
    // byte came, whether it can no longer stand for a key (parameters too
    // long, or after an intermediate), and a second introducer right after
    // ESC [ whose next byte ends the sequence: the Linux console's `[` of
    // ESC [ [ A (F1), or qterminal's `O` of ESC [ O E (its keypad 5).
    char params[16] = {};
    uint8_t length = 0;
    bool intermediate = false;
    bool unknown = false;
    char prefix = 0;
    // An Esc of its own came first: Alt with the key that follows (rxvt and
    // PuTTY send Alt with a function key so, ESC ESC [ 1 1 ~).
    bool alt = false;
    // Kept from sequence to sequence: the terminal answered the secondary
    // device attributes as PuTTY does, and it answered the primary ones.
    bool putty = false;
    bool answered = false;
};
State state;

void hold(Held what, int64_t now, bool alt = false) {
    const bool putty = state.putty, answered = state.answered;
    state = State{};
    state.putty = putty;
    state.answered = answered;
    state.held = what;
    state.at = now;
    state.alt = alt;
}
void let_go() { hold(Held::nothing, 0); }

int64_t held_wait() { return state.held == Held::esc ? esc_wait_ms : sequence_wait_ms; }

void add(std::vector<Keystroke> &out, std::optional<Keystroke> k) {
    if (k) out.push_back(*k);
}

// ---- characters ----------------------------------------------------------------

// A character that followed an Esc at once: the Alt form of its key.
std::optional<Keystroke> alt_character(uint32_t c) {
    if (c < 0x20 || c == 0x7F) return alt_control(c);
    if (auto p = printable(c)) return Keystroke{alt_word(p->scan), uint8_t(shift_alt | (p->shifted ? shift_left : 0))};
    return std::nullopt;
}

// A character typed on its own; one above ASCII is the code page 437
// character that shows it, typed with no key (never Alt: ò is a letter).
std::optional<Keystroke> plain_character(uint32_t c) {
    if (c < 0x20 || c == 0x7F) return control(c);
    if (auto p = printable(c)) return Keystroke{pc::word(p->scan, uint8_t(c)), p->shifted ? shift_left : uint8_t(0)};
    if (auto ch = to_cp437(c)) return Keystroke{*ch, 0};
    return std::nullopt; // nothing on the PC's keyboard types it
}

// ---- escape sequences -------------------------------------------------------------

// The numbers of a sequence's parameters: at most two, digits and `;` only
// (0 where one is left out).
struct Params {
    int n[2] = {0, 0};
    int count = 0;
};
std::optional<Params> parse_params() {
    Params p;
    if (state.length == 0) return p;
    p.count = 1;
    for (uint8_t i = 0; i < state.length; i++) {
        const char c = state.params[i];
        if (c == ';') {
            if (++p.count > 2) return std::nullopt;
        } else if (c >= '0' && c <= '9') {
            int &n = p.n[p.count - 1];
            n = std::min(n * 10 + (c - '0'), 10000);
        } else {
            return std::nullopt; // private markers (? > = <) and sub-parameters are no keys
        }
    }
    return p;
}

// The modifiers of the parameter xterm adds for them (1 or none: none).
std::optional<uint8_t> modifiers(int m) {
    if (m == 0 || m == 1) return uint8_t(0);
    if (m >= 2 && m <= 8) return modifier_shift(m);
    return std::nullopt;
}

// The keys named by a final letter, with CSI or SS3: the cursor keys, Home
// and End, the keypad's middle key, F1-F4 and back-tab.
std::optional<Keystroke> letter_key(char final, uint8_t shift) {
    switch (final) {
    case 'A': return navigation(up, shift);
    case 'B': return navigation(down, shift);
    case 'C': return navigation(right, shift);
    case 'D': return navigation(left, shift);
    case 'H': return navigation(home, shift);
    case 'F': return navigation(end, shift);
    case 'E': case 'G': return Keystroke{0x4C00, shift};
    case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1, shift);
    default: return std::nullopt;
    }
}

// The `n~` family (with rxvt's `$` Shift, `^` Ctrl and `@` Ctrl+Shift in
// place of the `~`): the editing keys, Home and End of rxvt, F1-F12 and
// rxvt's Shift-F3 to Shift-F10.
std::optional<Keystroke> numbered_key(int n, uint8_t shift) {
    switch (n) {
    case 1: case 7: return navigation(home, shift); // Find on a VT220
    case 2: return navigation(ins, shift);
    case 3: return navigation(del, shift);
    case 4: case 8: return navigation(end, shift); // Select on a VT220
    case 5: return navigation(pgup, shift);
    case 6: return navigation(pgdn, shift);
    default: break;
    }
    // F1-F5 11-15, F6-F10 17-21, F11 F12 23 24; on rxvt 25 26 28 29 31-34 are Shift-F3 to Shift-F10.
    static constexpr int8_t fkeys[35] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0, 6,
                                         7, 8, 9, 10, 0, 11, 12, -3, -4, 0, -5, -6, 0, -7, -8, -9, -10};
    if (n < 0 || n >= 35 || fkeys[n] == 0) return std::nullopt;
    return fkeys[n] > 0 ? function_key(fkeys[n], shift) : function_key(-fkeys[n], uint8_t(shift | shift_left));
}

// st's editing keys while the keypad is in numeric mode (its grey keys
// too): the terminal's own editing commands, insert mode for Ins, delete
// character for Del, erase to the end for Ctrl-End.
std::optional<Keystroke> st_key(char final) {
    static constexpr struct {
        const char *params;
        char final;
        const Navigation *key;
        uint8_t shift;
    } keys[] = {{"4", 'h', &ins, 0},         {"4", 'l', &ins, shift_left}, {"", 'L', &ins, shift_ctrl},
                {"", 'P', &del, 0},          {"2", 'K', &del, shift_left}, {"", 'M', &del, shift_ctrl},
                {"", 'J', &end, shift_ctrl}, {"", 'K', &end, shift_left},  {"2", 'J', &home, shift_left}};
    for (const auto &k : keys)
        if (k.final == final && std::strlen(k.params) == state.length &&
            std::strncmp(k.params, state.params, state.length) == 0)
            return navigation(*k.key, uint8_t(k.shift | (state.alt ? shift_alt : 0)));
    return std::nullopt;
}

// A complete CSI sequence: parameters, then final byte `final`.
std::optional<Keystroke> csi_key(char final) {
    const uint8_t alt = state.alt ? shift_alt : 0;
    if (state.prefix == '[') return final >= 'A' && final <= 'E' ? std::optional(function_key(final - 'A' + 1, alt)) : std::nullopt;
    if (state.prefix) return std::nullopt; // ESC [ O and a letter: no PC key is sent so
    if (auto k = st_key(final)) return k;
    // PuTTY names itself xterm 136 in its answer to the secondary device
    // attributes (no key); once that has come, ESC [ and an arrow's letter
    // is Ctrl with the arrow, since with the cursor keys in application
    // mode PuTTY sends ESC O and the letter for the arrow (its number pad's
    // arrows too) and ESC [ for Ctrl with it.
    if (final == 'c' && state.length == 8 && std::strncmp(state.params, ">0;136;0", 8) == 0) {
        state.putty = true;
        return std::nullopt;
    }
    const auto p = parse_params();
    if (!p) return std::nullopt;
    if (state.putty && p->count == 0 && final >= 'A' && final <= 'D') return letter_key(final, uint8_t(shift_ctrl | alt));
    if (final == '~' || final == '$' || final == '^' || final == '@') {
        const uint8_t suffix = final == '$' ? shift_left : final == '^' ? shift_ctrl : final == '@' ? uint8_t(shift_ctrl | shift_left) : 0;
        if (p->count > (final == '~' ? 2 : 1)) return std::nullopt;
        const auto m = modifiers(p->n[1]);
        if (!m) return std::nullopt;
        return numbered_key(p->n[0], uint8_t(suffix | *m | alt));
    }
    if (final >= 'a' && final <= 'd') // rxvt's Shift with the cursor keys
        return p->count ? std::nullopt : letter_key(char(final - 'a' + 'A'), uint8_t(shift_left | alt));
    if (final == 'Z') return p->count ? std::nullopt : std::optional(Keystroke{0x0F00, uint8_t(shift_left | alt)}); // back-tab
    if (p->n[0] > 1) return std::nullopt; // ESC [ 1 ; m letter, or no parameters
    const auto m = modifiers(p->n[1]);
    if (!m) return std::nullopt;
    return letter_key(final, uint8_t(*m | alt));
}

// A complete SS3 sequence: the application forms of the cursor keys, F1-F4
// and the keypad (PuTTY sends its + as the VT220's keypad comma; with Alt
// held the keypad's keys type nothing, as on the PC until Alt is let go).
std::optional<Keystroke> ss3_key(char final) {
    const uint8_t alt = state.alt ? shift_alt : 0;
    const auto p = parse_params();
    if (!p) return std::nullopt;
    if (p->count == 0) {
        static constexpr struct {
            char final;
            uint16_t word;
        } keypad[] = {{'p', 0x5230}, {'q', 0x4F31}, {'r', 0x5032}, {'s', 0x5133}, {'t', 0x4B34},
                      {'u', 0x4C35}, {'v', 0x4D36}, {'w', 0x4737}, {'x', 0x4838}, {'y', 0x4939},
                      {'n', 0x532E}, {'m', 0x4A2D}, {'k', 0x4E2B}, {'l', 0x4E2B}, {'j', 0x372A},
                      {'o', 0x352F}, {'X', 0x0D3D}, {'M', 0x1C0D}};
        for (const auto &k : keypad)
            if (k.final == final) return alt ? std::nullopt : std::optional(Keystroke{k.word, 0});
        if (final >= 'a' && final <= 'd') return letter_key(char(final - 'a' + 'A'), uint8_t(shift_ctrl | alt)); // rxvt's Ctrl
    }
    // The modifier alone (ESC O 5 P) or after a 1 (ESC O 1 ; 5 P).
    const int m = p->count == 2 ? (p->n[0] <= 1 ? p->n[1] : -1) : p->n[0];
    const auto shift = modifiers(m);
    if (!shift) return std::nullopt;
    return letter_key(final, uint8_t(*shift | alt));
}

// `s` is one whole escape sequence by the grammar below.
bool whole_sequence(const char *s) {
    if (!s || s[0] != 0x1B || (s[1] != '[' && s[1] != 'O')) return false;
    size_t i = 2;
    if (s[1] == '[' && s[2] == '[') i = 3; // the Linux console's ESC [ [ letter
    else
        while (s[i] >= 0x20 && s[i] <= 0x3F && s[i] != '$') i++;
    return s[i] >= 0x40 && s[i] <= 0x7E ? s[i + 1] == 0 : s[i] == '$' && s[i + 1] == 0;
}

// Byte `c` of a sequence being read: true when it belongs to it (the
// keystroke it completes, if any, added to `out`), false when it cuts the
// sequence short.
bool sequence_byte(uint32_t c, int64_t now, std::vector<Keystroke> &out) {
    if (c < 0x20 || c > 0x7E) return false;
    state.at = now;
    const bool first = state.length == 0 && !state.intermediate;
    if (state.held == Held::csi && first && !state.prefix && (c == '[' || c == 'O')) {
        state.prefix = char(c); // ESC [ [ or ESC [ O, and a letter
        return true;
    }
    if (!state.prefix && c >= 0x30 && c <= 0x3F) { // a parameter byte
        if (state.intermediate || state.length == sizeof state.params) state.unknown = true;
        else state.params[state.length++] = char(c);
        return true;
    }
    if (!state.prefix && c >= 0x20 && c <= 0x2F && c != '$') { // an intermediate byte
        state.intermediate = state.unknown = true;
        return true;
    }
    // The final byte (rxvt's `$` ends its Shift forms). An answer to the
    // primary device attributes, ESC [ ? and its attributes (longer than
    // any key's parameters), is no key.
    if (state.held == Held::csi && c == 'c' && state.length && state.params[0] == '?') state.answered = true;
    if (!state.unknown) add(out, state.held == Held::csi ? csi_key(char(c)) : ss3_key(char(c)));
    let_go();
    return true;
}

} // namespace

void reset_state() { state = State{}; }

bool answered() { return state.answered; }

std::vector<Keystroke> tick(int64_t now_ms) {
    std::vector<Keystroke> out;
    if (state.held == Held::nothing || now_ms - state.at < held_wait()) return out;
    if (state.held == Held::esc) out.push_back(state.alt ? alt_control(0x1B) : control(0x1B));
    else if (state.length == 0 && !state.intermediate && !state.prefix)
        add(out, alt_character(state.held == Held::csi ? '[' : 'O')); // Alt-[ or Alt-O after all
    // A sequence cut short by the wait is dropped.
    let_go();
    return out;
}

int wait_ms(int64_t now_ms) {
    if (state.held == Held::nothing) return -1;
    const int64_t remaining = state.at + held_wait() - now_ms;
    return remaining > 0 ? int(remaining) : 0;
}

std::vector<Keystroke> feed(const Event &e, int64_t now_ms) {
    if (e.key && whole_sequence(e.sequence)) {
        std::vector<Keystroke> out;
        for (const char *b = e.sequence; *b; b++)
            for (const Keystroke &k : feed(character(uint8_t(*b)), now_ms)) out.push_back(k);
        return out;
    }
    std::vector<Keystroke> out = tick(now_ms);
    switch (state.held) {
    case Held::esc: {
        // The event came within the wait: Alt and this key, or a sequence.
        const bool alt = state.alt;
        let_go();
        if (!e.key && (e.value == '[' || e.value == 'O')) {
            hold(e.value == '[' ? Held::csi : Held::ss3, now_ms, alt);
            return out;
        }
        if (alt) {
            out.push_back(alt_control(0x1B)); // Esc Esc: Alt-Esc, and the event on its own
            break;
        }
        if (e.key) {
            add(out, key_code(e, shift_alt));
        } else if (e.value == 0x1B) {
            hold(Held::esc, now_ms, true); // Alt with what this Esc begins
        } else if (auto k = alt_character(e.value)) {
            out.push_back(*k);
        } else {
            out.push_back(control(0x1B)); // no Alt form: both keys as typed
            add(out, plain_character(e.value));
        }
        return out;
    }
    case Held::csi:
    case Held::ss3:
        if (!e.key && sequence_byte(e.value, now_ms, out)) return out;
        let_go(); // cut short: the sequence is dropped, the event taken on its own
        break;
    case Held::nothing: break;
    }
    if (!e.key && e.value == 0x1B) {
        hold(Held::esc, now_ms);
        return out;
    }
    add(out, e.key ? key_code(e, 0) : plain_character(e.value));
    return out;
}

} // namespace host::keydecode
