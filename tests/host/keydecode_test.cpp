// The terminal's input events as PC keystrokes, and telling Esc from Alt.
#include "host/keydecode.h"
#include "pc/pc.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using host::keydecode::character;
using host::keydecode::Event;
using host::keydecode::keycode;
using host::keydecode::Keystroke;
namespace kd = host::keydecode;

constexpr uint8_t S = pc::shift_left, C = pc::shift_ctrl, A = pc::shift_alt;

// Feed the events at one instant, then let the Esc wait run out.
std::vector<Keystroke> decode(std::initializer_list<Event> events) {
    kd::reset_state();
    std::vector<Keystroke> out;
    for (const Event &e : events)
        for (const Keystroke &k : kd::feed(e, 1000)) out.push_back(k);
    for (const Keystroke &k : kd::tick(1000 + kd::esc_wait_ms)) out.push_back(k);
    return out;
}

struct Row {
    const char *what;
    std::initializer_list<Event> events;
    Keystroke want;
};

const Row rows[] = {
    // Characters of a US keyboard, shifted ones with the Shift flag.
    {"a", {character('a')}, {0x1E61, 0}},
    {"A", {character('A')}, {0x1E41, S}},
    {"z", {character('z')}, {0x2C7A, 0}},
    {"m", {character('m')}, {0x326D, 0}},
    {"1", {character('1')}, {0x0231, 0}},
    {"0", {character('0')}, {0x0B30, 0}},
    {"!", {character('!')}, {0x0221, S}},
    {")", {character(')')}, {0x0B29, S}},
    {".", {character('.')}, {0x342E, 0}},
    {">", {character('>')}, {0x343E, S}},
    {"-", {character('-')}, {0x0C2D, 0}},
    {"_", {character('_')}, {0x0C5F, S}},
    {"=", {character('=')}, {0x0D3D, 0}},
    {"[", {character('[')}, {0x1A5B, 0}},
    {"}", {character('}')}, {0x1B7D, S}},
    {";", {character(';')}, {0x273B, 0}},
    {"\"", {character('"')}, {0x2822, S}},
    {"`", {character('`')}, {0x2960, 0}},
    {"~", {character('~')}, {0x297E, S}},
    {"\\", {character('\\')}, {0x2B5C, 0}},
    {",", {character(',')}, {0x332C, 0}},
    {"/", {character('/')}, {0x352F, 0}},
    {"?", {character('?')}, {0x353F, S}},
    {"space", {character(' ')}, {0x3920, 0}},
    // Enter, Backspace in all its forms, Tab, Shift-Tab.
    {"Enter", {character('\r')}, {0x1C0D, 0}},
    {"keypad Enter", {keycode(KEY_ENTER)}, {0x1C0D, 0}},
    {"Backspace key", {keycode(KEY_BACKSPACE)}, {0x0E08, 0}},
    {"Backspace 7Fh", {character(0x7F)}, {0x0E08, 0}},
    {"Backspace 08h", {character(0x08)}, {0x0E08, 0}},
    {"Tab", {character('\t')}, {0x0F09, 0}},
    {"Shift-Tab", {keycode(KEY_BTAB)}, {0x0F00, S}},
    // Ctrl with a letter, and the other control characters.
    {"Ctrl-A", {character(0x01)}, {0x1E01, C}},
    {"Ctrl-J (not Enter)", {character(0x0A)}, {0x240A, C}},
    {"Ctrl-S (no flow control)", {character(0x13)}, {0x1F13, C}},
    {"Ctrl-Z", {character(0x1A)}, {0x2C1A, C}},
    {"Ctrl-@", {character(0x00)}, {0x0300, C}},
    {"Ctrl-backslash", {character(0x1C)}, {0x2B1C, C}},
    {"Ctrl-]", {character(0x1D)}, {0x1B1D, C}},
    // Function keys, plain and as ncurses numbers the modified ones.
    {"F1", {keycode(KEY_F(1))}, {0x3B00, 0}},
    {"F10", {keycode(KEY_F(10))}, {0x4400, 0}},
    {"F11", {keycode(KEY_F(11))}, {0x8500, 0}},
    {"F12", {keycode(KEY_F(12))}, {0x8600, 0}},
    {"Shift-F1", {keycode(KEY_F(13))}, {0x5400, S}},
    {"Shift-F12", {keycode(KEY_F(24))}, {0x8800, S}},
    {"Ctrl-F1", {keycode(KEY_F(25))}, {0x5E00, C}},
    {"Alt-F1", {keycode(KEY_F(49))}, {0x6800, A}},
    {"Alt-F12", {keycode(KEY_F(60))}, {0x8C00, A}},
    // The navigation keys.
    {"Home", {keycode(KEY_HOME)}, {0x4700, 0}},
    {"Up", {keycode(KEY_UP)}, {0x4800, 0}},
    {"PgUp", {keycode(KEY_PPAGE)}, {0x4900, 0}},
    {"Left", {keycode(KEY_LEFT)}, {0x4B00, 0}},
    {"Right", {keycode(KEY_RIGHT)}, {0x4D00, 0}},
    {"End", {keycode(KEY_END)}, {0x4F00, 0}},
    {"Down", {keycode(KEY_DOWN)}, {0x5000, 0}},
    {"PgDn", {keycode(KEY_NPAGE)}, {0x5100, 0}},
    {"Ins", {keycode(KEY_IC)}, {0x5200, 0}},
    {"Del", {keycode(KEY_DC)}, {0x5300, 0}},
    {"vt220 Find as Home", {keycode(KEY_FIND)}, {0x4700, 0}},
    {"Shift-Left", {keycode(KEY_SLEFT)}, {0x4B00, S}},
    {"Shift-Up", {keycode(KEY_SR)}, {0x4800, S}},
    {"Shift-End", {keycode(KEY_SEND)}, {0x4F00, S}},
    // Modified navigation keys that the terminal defines at run time.
    {"Ctrl-Left", {keycode(600, "kLFT5")}, {0x7300, C}},
    {"Ctrl-Right", {keycode(601, "kRIT5")}, {0x7400, C}},
    {"Ctrl-Home", {keycode(602, "kHOM5")}, {0x7700, C}},
    {"Ctrl-End", {keycode(603, "kEND5")}, {0x7500, C}},
    {"Ctrl-PgUp", {keycode(604, "kPRV5")}, {0x8400, C}},
    {"Ctrl-PgDn", {keycode(605, "kNXT5")}, {0x7600, C}},
    {"Shift-Down", {keycode(606, "kDN2")}, {0x5000, S}},
    {"Alt-Left", {keycode(607, "kLFT3")}, {0x9B00, A}},
    {"Ctrl-Shift-Right", {keycode(608, "kRIT6")}, {0x7400, C | S}},
    // Alt as Esc and the key.
    {"Alt-r", {character(0x1B), character('r')}, {0x1300, A}},
    {"Alt-R", {character(0x1B), character('R')}, {0x1300, A | S}},
    {"Alt-1", {character(0x1B), character('1')}, {0x7800, A}},
    {"Alt-9", {character(0x1B), character('9')}, {0x8000, A}},
    {"Alt-0", {character(0x1B), character('0')}, {0x8100, A}},
    {"Alt--", {character(0x1B), character('-')}, {0x8200, A}},
    {"Alt-Space", {character(0x1B), character(' ')}, {0x3920, A}},
    {"Alt-Enter", {character(0x1B), character('\r')}, {0x1C00, A}},
    {"Alt-Backspace", {character(0x1B), character(0x7F)}, {0x0E00, A}},
    {"Alt-Esc", {character(0x1B), character(0x1B)}, {0x0100, A}},
    {"Ctrl-Alt-A", {character(0x1B), character(0x01)}, {0x1E00, A | C}},
    {"Esc then Up is Alt-Up", {character(0x1B), keycode(KEY_UP)}, {0x9800, A}},
    {"Esc then F1 is Alt-F1", {character(0x1B), keycode(KEY_F(1))}, {0x6800, A}},
    // Alt as an 8-bit meta character.
    {"meta r", {character(0x80 | 'r')}, {0x1300, A}},
    {"meta 1", {character(0x80 | '1')}, {0x7800, A}},
    {"meta Space", {character(0x80 | ' ')}, {0x3920, A}},
    // Other characters go as code page 437 with no scan code.
    {"u-umlaut", {character(0x00FC)}, {0x0081, 0}},
    {"pound sign", {character(0x00A3)}, {0x009C, 0}},
    {"shade", {character(0x2591)}, {0x00B0, 0}},
    {"Esc alone", {character(0x1B)}, {0x011B, 0}},
};

TEST(KeyDecode, EveryRowOfTheTable) {
    for (const Row &r : rows) {
        const std::vector<Keystroke> got = decode(r.events);
        ASSERT_EQ(got.size(), 1u) << r.what;
        EXPECT_EQ(got[0].word, r.want.word) << r.what << std::hex << " got " << got[0].word;
        EXPECT_EQ(got[0].shift, r.want.shift) << r.what;
    }
}

TEST(KeyDecode, WhatNoPcKeyTypesIsDropped) {
    EXPECT_TRUE(decode({character(0x20AC)}).empty()); // the euro sign
    EXPECT_TRUE(decode({keycode(KEY_RESIZE)}).empty());
    EXPECT_TRUE(decode({keycode(700, "kxIN")}).empty());
    EXPECT_TRUE(decode({keycode(701, "kLFT9")}).empty());
}

TEST(KeyDecode, EscWithAKeyThatHasNoAltFormGivesBothKeys) {
    const auto got = decode({character(0x1B), character(0x00FC)});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Keystroke{0x011B, 0}));
    EXPECT_EQ(got[1], (Keystroke{0x0081, 0}));
}

TEST(KeyDecode, EscIsHeldForTheWaitThenGivenAlone) {
    kd::reset_state();
    EXPECT_EQ(kd::wait_ms(0), -1);
    EXPECT_TRUE(kd::feed(character(0x1B), 100).empty());
    EXPECT_EQ(kd::wait_ms(100), kd::esc_wait_ms);
    EXPECT_EQ(kd::wait_ms(110), kd::esc_wait_ms - 10);
    EXPECT_TRUE(kd::tick(100 + kd::esc_wait_ms - 1).empty());
    const auto lone = kd::tick(100 + kd::esc_wait_ms);
    ASSERT_EQ(lone.size(), 1u);
    EXPECT_EQ(lone[0], (Keystroke{0x011B, 0}));
    EXPECT_EQ(kd::wait_ms(200), -1);
    EXPECT_TRUE(kd::tick(1000).empty()); // given only once
}

TEST(KeyDecode, AKeyJustInsideTheWaitIsAltJustOutsideItIsNot) {
    kd::reset_state();
    kd::feed(character(0x1B), 0);
    auto got = kd::feed(character('r'), kd::esc_wait_ms - 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Keystroke{0x1300, A}));

    kd::reset_state();
    kd::feed(character(0x1B), 0);
    got = kd::feed(character('r'), kd::esc_wait_ms); // no tick came between
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Keystroke{0x011B, 0}));
    EXPECT_EQ(got[1], (Keystroke{0x1372, 0}));
}

TEST(KeyDecode, EscEscAfterTheWaitIsTwoEscs) {
    kd::reset_state();
    std::vector<Keystroke> got = kd::feed(character(0x1B), 0);
    for (auto k : kd::tick(30)) got.push_back(k);
    for (auto k : kd::feed(character(0x1B), 40)) got.push_back(k);
    EXPECT_EQ(kd::wait_ms(40), kd::esc_wait_ms); // the second is held in its turn
    for (auto k : kd::tick(100)) got.push_back(k);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0], (Keystroke{0x011B, 0}));
}

TEST(KeyDecode, KeysAfterAnAltKeyAreThemselves) {
    const auto got = decode({character(0x1B), character('r'), character('r'), keycode(KEY_UP)});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Keystroke{0x1300, A}));
    EXPECT_EQ(got[1], (Keystroke{0x1372, 0}));
    EXPECT_EQ(got[2], (Keystroke{0x4800, 0}));
}

} // namespace
