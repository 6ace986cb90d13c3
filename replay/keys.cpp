// keys.cpp - the US keyboard's scan codes and the key-name parser.
#include "replay/keys.h"

#include "pc/pc.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace replay {

namespace {

// Where a character needs Shift, the left Shift key stands for it.
constexpr uint8_t shift = pc::shift_left, ctrl = pc::shift_ctrl, alt = pc::shift_alt;

// Scan codes of the keys that type printable characters, unshifted and
// shifted, in the order of the keyboard's rows.
struct Pair {
    // A key that types the same character either way, such as the space bar, has it in both
    // fields.
    char plain, shifted;
    uint8_t scan;
};
constexpr Pair pairs[] = {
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

// Indexed by character code. Entries that nothing fills keep scan code 0, which char_key takes to
// mean that no key types the character.
constexpr std::array<UsKey, 128> make_table() {
    std::array<UsKey, 128> t{};
    for (const Pair &p : pairs) {
        // '1' and '!' share scan code 02h and differ in the flag alone. The space bar's two
        // entries are the same element, so it must not be given Shift.
        t[uint8_t(p.shifted)] = {p.scan, p.plain == p.shifted ? uint8_t(0) : shift};
        t[uint8_t(p.plain)] = {p.scan, 0};
    }
    // Control characters: Ctrl with the letter (or the punctuation key) whose
    // code is 40h above, except the keys that type them by themselves.
    for (int c = 0; c < 0x20; c++) {
        // Needs the printable entries filled in first: code 01h looks up 'A' (41h), takes its scan
        // code 1Eh and replaces Shift with Ctrl.
        const UsKey k = t[c + 0x40];
        t[c] = {k.scan, ctrl};
    }
    t[0x00] = {0x03, ctrl}; // Ctrl-2
    t[0x1E] = {0x07, ctrl}; // Ctrl-6
    t[0x1F] = {0x0C, ctrl}; // Ctrl-minus
    // These entries come after the loop because it has just filled them with letter or bracket
    // keys: 08h as Ctrl-H, 09h as Ctrl-I, 0Dh as Ctrl-M and 1Bh as Ctrl-[.
    t[0x08] = {0x0E, 0};    // Backspace
    t[0x09] = {0x0F, 0};    // Tab
    t[0x0A] = {0x1C, ctrl}; // Ctrl-Enter
    t[0x0D] = {0x1C, 0};    // Enter
    t[0x1B] = {0x01, 0};    // Esc
    t[0x7F] = {0x0E, ctrl}; // Ctrl-Backspace
    return t;
}
constexpr std::array<UsKey, 128> table = make_table();

// The word has the scan code high and the character low; keys that type no character, such as the
// arrows, have 0 in the low byte.
struct Name {
    const char *name;
    uint16_t word;
    uint8_t shift;
};
// Names are in lower case because named_key lowers its input before comparing. "lt" is here
// because a plain '<' in a script opens a key name.
constexpr Name names[] = {
    {"enter", 0x1C0D, 0},  {"esc", 0x011B, 0},     {"bs", 0x0E08, 0},          {"tab", 0x0F09, 0},
    {"space", 0x3920, 0},  {"up", 0x4800, 0},      {"down", 0x5000, 0},        {"left", 0x4B00, 0},
    {"right", 0x4D00, 0},  {"home", 0x4700, 0},    {"end", 0x4F00, 0},         {"ins", 0x5200, 0},
    {"del", 0x5300, 0},    {"lt", 0x333C, shift},  {"alt-space", 0x3920, alt}, {"shift-space", 0x3920, shift},
    {"ctrl-space", 0x3920, ctrl},
};

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast keeps bytes of 80h and over from reaching tolower as negative values, for which it
    // is undefined.
    for (char &c : out) c = char(std::tolower(uint8_t(c)));
    return out;
}

bool hex_word(std::string_view s, uint16_t *out) {
    // Four digits at most, so the value fits 16 bits; *out is written only on success.
    if (s.empty() || s.size() > 4) return false;
    unsigned v = 0;
    for (char c : s) {
        if (!std::isxdigit(uint8_t(c))) return false;
        v = v * 16 + unsigned(std::isdigit(uint8_t(c)) ? c - '0' : std::tolower(uint8_t(c)) - 'a' + 10);
    }
    *out = uint16_t(v);
    return true;
}

} // namespace

UsKey us_key(uint8_t ch) { return ch < table.size() ? table[ch] : UsKey{0, 0}; }

// Joins the scan code and the character itself: 'A' gives 1E41h with Shift, 'a' gives 1E61h
// without.
bool char_key(uint8_t ch, host::Key *out) {
    const UsKey k = us_key(ch);
    if (k.scan == 0) return false;
    *out = {pc::word(k.scan, ch), k.shift};
    return true;
}

// Fixed names are tried first, then the function keys and the patterns. Case does not matter, and
// *out is left alone when the name is unknown.
bool named_key(std::string_view name, host::Key *out) {
    const std::string n = lower(name);
    for (const Name &e : names)
        if (n == e.name) {
            *out = {e.word, e.shift};
            return true;
        }
    for (int f = 1; f <= 10; f++) // F1 to F10: scan codes 3Bh to 44h
        if (n == "f" + std::to_string(f)) {
            *out = {pc::word(uint8_t(0x3A + f), 0), 0};
            return true;
        }
    // Exactly one character may follow the dash; "alt-space" was already found in the table. A
    // letter gives its scan code with character 0, so alt-a is 1E00h.
    if (n.size() == 5 && n.starts_with("alt-")) {
        const char c = n[4];
        if (c >= 'a' && c <= 'z') {
            *out = {pc::word(table[uint8_t(c)].scan, 0), alt};
            return true;
        }
        // 0 stands after 9 on the keyboard's row, so alt-1 is 78h, alt-9 is 80h and alt-0 is 81h.
        if (c >= '0' && c <= '9') { // the BIOS gives Alt with a digit codes 78h to 81h
            *out = {pc::word(uint8_t(c == '0' ? 0x81 : 0x77 + (c - '0')), 0), alt};
            return true;
        }
        return false;
    }
    // The control character is the letter's code less 60h: ctrl-m is 320Dh, with the scan code of
    // M, and so differs from <enter>, 1C0Dh.
    if (n.size() == 6 && n.starts_with("ctrl-") && n[5] >= 'a' && n[5] <= 'z') {
        *out = {pc::word(table[uint8_t(n[5])].scan, uint8_t(n[5] - 0x60)), ctrl};
        return true;
    }
    uint16_t w;
    if (n.starts_with("raw:") && hex_word(std::string_view(n).substr(4), &w)) {
        *out = {w, 0};
        return true;
    }
    return false;
}

// Adds to what `out` already holds. On failure the keys before the bad one stay in it, and
// `error`, which must not be null, says what was wrong.
bool parse_keys(std::string_view text, std::vector<host::Key> &out, std::string *error) {
    for (size_t i = 0; i < text.size(); i++) {
        host::Key k;
        if (text[i] == '<') {
            const size_t close = text.find('>', i + 1);
            if (close == std::string_view::npos) {
                *error = "key name not closed: " + std::string(text.substr(i));
                return false;
            }
            const std::string_view name = text.substr(i + 1, close - i - 1);
            if (!named_key(name, &k)) {
                *error = "unknown key name <" + std::string(name) + ">";
                return false;
            }
            // The loop's own step then moves past the closing bracket.
            i = close;
        } else if (!char_key(uint8_t(text[i]), &k) || uint8_t(text[i]) < 0x20 || text[i] == 0x7F) {
            // Control characters and 7Fh end here although the table has keys for them: a script
            // must name such keys.
            char buf[64];
            std::snprintf(buf, sizeof buf, "no key types the character 0x%02X (use a key name)", uint8_t(text[i]));
            *error = buf;
            return false;
        }
        out.push_back(k);
    }
    return true;
}

} // namespace replay
