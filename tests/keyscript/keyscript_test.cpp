// Key scripts: the names and characters, and the faults.
#include "keyscript/keyscript.h"
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row: a script that types a single key, with the key word and shift state expected from it.
struct Named {
    const char *text;
    uint16_t word;
    uint8_t shift;
};

constexpr uint8_t none = 0, shift = pc::shift_left, ctrl = pc::shift_ctrl, alt = pc::shift_alt;

// The word holds the scan code in its high byte and the character in its low byte: "a" is 0x1E61,
// scan code 0x1E and character 0x61. "A" keeps the scan code and changes the character to 0x41.
// The shift state is checked separately because the word can't always tell: "<alt-space>" and
// "<space>" both give 0x3920.
TEST(KeyScript, EachNameAndCharacterGivesItsKeystroke) {
    const Named table[] = {
        {"<enter>", 0x1C0D, none}, {"<esc>", 0x011B, none},       {"<bs>", 0x0E08, none},
        {"<tab>", 0x0F09, none},   {"<space>", 0x3920, none},     {" ", 0x3920, none},
        {"<up>", 0x4800, none},    {"<down>", 0x5000, none},      {"<left>", 0x4B00, none},
        {"<right>", 0x4D00, none}, {"<home>", 0x4700, none},      {"<end>", 0x4F00, none},
        {"<ins>", 0x5200, none},   {"<del>", 0x5300, none},       {"<f1>", 0x3B00, none},
        {"<f9>", 0x4300, none},    {"<f10>", 0x4400, none},       {"<alt-r>", 0x1300, alt},
        {"<ALT-R>", 0x1300, alt},  {"<alt-a>", 0x1E00, alt},      {"<alt-1>", 0x7800, alt},
        {"<alt-9>", 0x8000, alt},  {"<alt-0>", 0x8100, alt},      {"<alt-space>", 0x3920, alt},
        {"<shift-space>", 0x3920, shift}, {"<ctrl-space>", 0x3920, ctrl}, {"<alt-shift-space>", 0x3920, alt | shift},
        {"<ctrl-a>", 0x1E01, ctrl},
        {"<ctrl-z>", 0x2C1A, ctrl}, {"<ctrl-h>", 0x2308, ctrl},   {"<raw:1C0D>", 0x1C0D, none},
        {"<raw:0>", 0x0000, none}, {"<raw:ffff>", 0xFFFF, none},  {"<lt>", 0x333C, shift},
        {"a", 0x1E61, none},       {"A", 0x1E41, shift},          {"r", 0x1372, none},
        {"z", 0x2C7A, none},       {"0", 0x0B30, none},           {"9", 0x0A39, none},
        {".", 0x342E, none},       {">", 0x343E, shift},          {"!", 0x0221, shift},
        {"~", 0x297E, shift},      {"\\", 0x2B5C, none},          {"|", 0x2B7C, shift},
        {"\"", 0x2822, shift},     {"/", 0x352F, none},           {"?", 0x353F, shift},
    };
    for (const Named &n : table) {
        SCOPED_TRACE(n.text);
        std::vector<host::Key> keys;
        std::string error;
        ASSERT_TRUE(keyscript::parse_keys(n.text, keys, &error)) << error;
        // Must be an ASSERT, since keys[0] is read next and would be out of range on an empty
        // list.
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].word, n.word);
        EXPECT_EQ(keys[0].shift, n.shift);
    }
}

// parse_keys appends to the list it is given, so the two calls together leave five keys. In the
// second script the last ">" stands outside a name and is typed as a character.
TEST(KeyScript, ScriptsAreTypedKeyByKey) {
    std::vector<host::Key> keys;
    std::string error;
    ASSERT_TRUE(keyscript::parse_keys("1<enter>", keys, &error));
    ASSERT_TRUE(keyscript::parse_keys("<lt>y>", keys, &error));
    const uint16_t words[] = {0x0231, 0x1C0D, 0x333C, 0x1579, 0x343E};
    ASSERT_EQ(keys.size(), std::size(words));
    for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(keys[i].word, words[i]);
}

// The rows mark the edges of what is accepted. "<f10>" is a name but "<f11>" is not, and digits go
// with alt but not with ctrl. A raw word of one or four hex digits parses, while none or five are
// refused. A tab character is an error although "<tab>" is a name. The two-byte character is
// reported by its first byte, 0xC3, and an unclosed name is quoted from its "<" to the end of the
// script.
TEST(KeyScript, UnknownNamesAndUntypableCharactersAreErrors) {
    const struct {
        const char *text, *message;
    } bad[] = {
        {"12<foo>", "unknown key name <foo>"},  {"<alt-!>", "unknown key name <alt-!>"},
        {"<ctrl-1>", "unknown key name <ctrl-1>"}, {"<f11>", "unknown key name <f11>"},
        {"<raw:12345>", "unknown key name <raw:12345>"}, {"<raw:>", "unknown key name <raw:>"},
        {"<>", "unknown key name <>"},          {"1<enter", "key name not closed: <enter"},
        {"\xC3\xA9", "no key types the character 0xC3 (use a key name)"},
        {"\t", "no key types the character 0x09 (use a key name)"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.text);
        std::vector<host::Key> keys;
        // Fresh for each row, so a message left by an earlier row can't satisfy the check.
        std::string error;
        EXPECT_FALSE(keyscript::parse_keys(b.text, keys, &error));
        EXPECT_EQ(error, b.message);
    }
}

} // namespace
