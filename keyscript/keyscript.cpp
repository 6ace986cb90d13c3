// keyscript.cpp - the key-script parser, over the US keyboard's table.
#include "keyscript/keyscript.h"

#include "pc/keyboard.h"
#include "pc/pc.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace keyscript {

namespace {

// Turns script text into keystrokes, each a BIOS word with the shift flags held for it. parse_keys
// walks the text, sending bracketed names to named_key and other characters to char_key; keys_of
// wraps it for callers that prefer an exception. named_key looks in a fixed table first, then
// tries the patterned names: function keys, Alt, Ctrl and raw words.
constexpr uint8_t shift = pc::shift_left, ctrl = pc::shift_ctrl, alt = pc::shift_alt;

struct Name {
    const char *name;
    uint16_t word;
    uint8_t shift;
};
constexpr uint16_t alone(uint8_t scan) { return pc::word(scan, 0); } // a key without a character
// Names must be lower case here, since named_key lowers its input before comparing. `lt` is needed
// because a bare less-than sign opens a name in a script. The space variants share one word and
// differ only in their flags.
constexpr Name names[] = {
    {"enter", pc::us_word('\r'), 0},          {"esc", pc::us_word(0x1B), 0},
    {"bs", pc::us_word('\b'), 0},             {"tab", pc::us_word('\t'), 0},
    {"space", pc::us_word(' '), 0},           {"up", alone(pc::scan::up), 0},
    {"down", alone(pc::scan::down), 0},       {"left", alone(pc::scan::left), 0},
    {"right", alone(pc::scan::right), 0},     {"home", alone(pc::scan::home), 0},
    {"end", alone(pc::scan::end), 0},         {"ins", alone(pc::scan::ins), 0},
    {"del", alone(pc::scan::del), 0},         {"lt", pc::us_word('<'), shift},
    {"alt-space", pc::us_word(' '), alt},     {"shift-space", pc::us_word(' '), shift},
    {"ctrl-space", pc::us_word(' '), ctrl},   {"alt-shift-space", pc::us_word(' '), alt | shift},
};

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters: tolower is undefined for a negative char, which a byte above 7Fh may be.
    for (char &c : out) c = char(std::tolower(uint8_t(c)));
    return out;
}

// Four digits at most, so the value fits 16 bits: "3b00" runs 3, 3Bh, 3B0h, 3B00h. `*out` is left
// alone on failure.
bool hex_word(std::string_view s, uint16_t *out) {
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

// Gives 'A' as 1E41h with the left shift flag. Control characters succeed here too; it is
// parse_keys that refuses them.
bool char_key(uint8_t ch, host::Key *out) {
    const pc::UsKey k = pc::us_key(ch);
    if (k.scan == 0) return false;
    *out = {pc::word(k.scan, ch), k.shift};
    return true;
}

bool named_key(std::string_view name, host::Key *out) {
    const std::string n = lower(name);
    for (const Name &e : names)
        if (n == e.name) {
            *out = {e.word, e.shift};
            return true;
        }
    // f3 gives 3Bh + 3 - 1 = 3Dh. The whole name is compared, so "f03" does not match.
    for (int f = 1; f <= 10; f++) // F1 to F10: scan codes 3Bh to 44h
        if (n == "f" + std::to_string(f)) {
            *out = {alone(uint8_t(pc::scan::f1 + f - 1)), 0};
            return true;
        }
    // Exactly one character may follow the prefix; longer names such as alt-space were matched in
    // the table above.
    if (n.size() == 5 && n.starts_with("alt-")) {
        const char c = n[4];
        if (c >= 'a' && c <= 'z') {
            *out = {alone(pc::us_key(uint8_t(c)).scan), alt};
            return true;
        }
        // Zero comes after nine, as on the keyboard's row: 1 gives 78h, 9 gives 80h, 0 gives 81h.
        if (c >= '0' && c <= '9') { // the BIOS gives Alt with a digit codes 78h to 81h
            *out = {pc::word(uint8_t(c == '0' ? 0x81 : 0x77 + (c - '0')), 0), alt};
            return true;
        }
        return false;
    }
    // The letter's own scan code goes with its control code: ctrl-c is 2E03h. So ctrl-m (320Dh)
    // stays distinct from enter (1C0Dh), though both carry 0Dh.
    if (n.size() == 6 && n.starts_with("ctrl-") && n[5] >= 'a' && n[5] <= 'z') {
        *out = {pc::word(pc::us_key(uint8_t(n[5])).scan, uint8_t(n[5] - 0x60)), ctrl};
        return true;
    }
    uint16_t w;
    // A bare "raw:" leaves an empty string, which hex_word refuses.
    if (n.starts_with("raw:") && hex_word(std::string_view(n).substr(4), &w)) {
        *out = {w, 0};
        return true;
    }
    return false;
}

// Appends without clearing `out`, and sets `error` only on failure.
bool parse_keys(std::string_view text, std::vector<host::Key> &out, std::string *error) {
    for (size_t i = 0; i < text.size(); i++) {
        host::Key k;
        if (text[i] == '<') {
            const size_t close = text.find('>', i + 1);
            if (close == std::string_view::npos) {
                *error = "key name not closed: " + std::string(text.substr(i));
                return false;
            }
            // In "12<enter>" the bracket is at 2 and `close` at 8, so the name is the 5 characters
            // from 3. An empty name gets here too and is reported as unknown.
            const std::string_view name = text.substr(i + 1, close - i - 1);
            if (!named_key(name, &k)) {
                *error = "unknown key name <" + std::string(name) + ">";
                return false;
            }
            // Leaves `i` on the closing bracket; the loop's own step then moves past it.
            i = close;
        } else if (!char_key(uint8_t(text[i]), &k) || uint8_t(text[i]) < 0x20 || text[i] == 0x7F) {
            // Control characters end up here even when a key types them, so a line end in a script
            // is an error and Enter has to be written as a name.
            char buf[64];
            std::snprintf(buf, sizeof buf, "no key types the character 0x%02X (use a key name)", uint8_t(text[i]));
            *error = buf;
            return false;
        }
        out.push_back(k);
    }
    return true;
}

std::vector<host::Key> keys_of(std::string_view text) {
    std::vector<host::Key> out;
    std::string error;
    if (!parse_keys(text, out, &error)) throw std::invalid_argument(error);
    return out;
}

} // namespace keyscript
