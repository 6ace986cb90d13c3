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
    {"a lone LF (alacritty's keypad Enter)", {character(0x0A)}, {0x1C0D, 0}},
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
    // Keys ncurses knows, read from the sequence terminfo has for them, not
    // from its numbering (which differs between families).
    {"rxvt Ctrl-F1 as its F23", {keycode(KEY_F(23), "kf23", "\x1b[11^")}, {0x5E00, C}},
    {"rxvt Ctrl-End as its kel", {keycode(KEY_EOL, "kel", "\x1b[8^")}, {0x7500, C}},
    {"rxvt Shift-F11 as its F21", {keycode(KEY_F(21), "kf21", "\x1b[23$")}, {0x8700, S}},
    {"linux back-tab as kcbt2", {keycode(620, "kcbt2", "\x1b[Z")}, {0x0F00, S}},
    {"linux F1", {keycode(KEY_F(1), "kf1", "\x1b[[A")}, {0x3B00, 0}},
    {"xterm Ctrl-Left with its sequence", {keycode(600, "kLFT5", "\x1b[1;5D")}, {0x7300, C}},
    {"a sequence that is not whole: the key code", {keycode(KEY_F(2), "kf2", "\x1b[")}, {0x3C00, 0}},
    {"no escape sequence: the key code", {keycode(KEY_BACKSPACE, "kbs", "\x7f")}, {0x0E08, 0}},
    {"Esc then a key with its sequence", {character(0x1B), keycode(KEY_F(1), "kf1", "\x1bOP")}, {0x6800, A}},
    // Alt as Esc and the key.
    {"Alt-r", {character(0x1B), character('r')}, {0x1300, A}},
    {"Alt-R", {character(0x1B), character('R')}, {0x1300, A | S}},
    {"Alt-1", {character(0x1B), character('1')}, {0x7800, A}},
    {"Alt-9", {character(0x1B), character('9')}, {0x8000, A}},
    {"Alt-0", {character(0x1B), character('0')}, {0x8100, A}},
    {"Alt--", {character(0x1B), character('-')}, {0x8200, A}},
    {"Alt-Space", {character(0x1B), character(' ')}, {0x3920, A}},
    {"Alt-Enter", {character(0x1B), character('\r')}, {0x1C00, A}},
    {"Alt with a keypad Enter that sends LF", {character(0x1B), character('\n')}, {0x1C00, A}},
    {"Alt-Backspace", {character(0x1B), character(0x7F)}, {0x0E00, A}},
    {"Alt-Esc", {character(0x1B), character(0x1B)}, {0x0100, A}},
    {"Ctrl-Alt-A", {character(0x1B), character(0x01)}, {0x1E00, A | C}},
    {"Esc then Up is Alt-Up", {character(0x1B), keycode(KEY_UP)}, {0x9800, A}},
    {"Esc then F1 is Alt-F1", {character(0x1B), keycode(KEY_F(1))}, {0x6800, A}},
    // Other characters go as code page 437 with no scan code, as typed on
    // a PC with Alt and the number pad; ò is never Alt-R, é never Alt-I.
    {"e-acute", {character(0x00E9)}, {0x0082, 0}},
    {"u-umlaut", {character(0x00FC)}, {0x0081, 0}},
    {"o-grave", {character(0x00F2)}, {0x0095, 0}},
    {"n-tilde", {character(0x00F1)}, {0x00A4, 0}},
    {"a-umlaut", {character(0x00E4)}, {0x0084, 0}},
    {"C-cedilla", {character(0x00C7)}, {0x0080, 0}},
    {"sharp s", {character(0x00DF)}, {0x00E1, 0}},
    {"pound sign", {character(0x00A3)}, {0x009C, 0}},
    {"degree sign", {character(0x00B0)}, {0x00F8, 0}},
    {"no-break space", {character(0x00A0)}, {0x00FF, 0}},
    {"alpha", {character(0x03B1)}, {0x00E0, 0}},
    {"shade", {character(0x2591)}, {0x00B0, 0}},
    // The letters of a Latin-1 keyboard as the locale decodes their bytes
    // (ò F2h, é E9h, ñ F1h, ü FCh, £ A3h, ½ BDh), never 8-bit meta Alt keys.
    {"Latin-1 F2h o-grave", {character(0xF2)}, {0x0095, 0}},
    {"Latin-1 F1h n-tilde", {character(0xF1)}, {0x00A4, 0}},
    {"Latin-1 FCh u-umlaut", {character(0xFC)}, {0x0081, 0}},
    {"Latin-1 A3h pound sign", {character(0xA3)}, {0x009C, 0}},
    {"Latin-1 BDh one half", {character(0xBD)}, {0x00AB, 0}},
    {"Latin-1 E9h e-acute", {character(0xE9)}, {0x0082, 0}},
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
    // Characters code page 437 lacks: the euro sign, o-tilde, a-tilde,
    // O-stroke, the copyright sign, C1 controls, an emoji, and the letters
    // that Latin-9 has in place of Latin-1's signs (its bytes A4h A6h A8h
    // B4h B8h BCh BDh BEh: euro, S and s caron, Z and z caron, OE, oe, Y
    // diaeresis).
    for (uint32_t c : {0x20ACu, 0x00F5u, 0x00E3u, 0x00D8u, 0x00A9u, 0x0080u, 0x009Bu, 0x1F600u, 0x0160u, 0x0161u,
                       0x017Du, 0x017Eu, 0x0152u, 0x0153u, 0x0178u})
        EXPECT_TRUE(decode({character(c)}).empty()) << std::hex << c;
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

// ---- escape sequences as their bytes -----------------------------------------

// Feed `bytes` one character each at one instant, then let every wait run
// out.
std::vector<Keystroke> decode_bytes(const std::string &bytes) {
    kd::reset_state();
    std::vector<Keystroke> out;
    for (unsigned char c : bytes)
        for (const Keystroke &k : kd::feed(character(c), 1000)) out.push_back(k);
    for (const Keystroke &k : kd::tick(1000 + kd::sequence_wait_ms)) out.push_back(k);
    return out;
}

struct Sequence {
    const char *what;
    const char *bytes;
    Keystroke want;
};

// Each terminal family's forms for the keys, as they arrive when ncurses
// does not know them for the TERM in use.
const Sequence sequences[] = {
    // PuTTY and other VT220-like terminals under TERM=xterm; the VT220's
    // Find and Select stand for Home and End.
    {"Home 1~", "\x1b[1~", {0x4700, 0}},
    {"Ins 2~", "\x1b[2~", {0x5200, 0}},
    {"Del 3~", "\x1b[3~", {0x5300, 0}},
    {"End 4~", "\x1b[4~", {0x4F00, 0}},
    {"PgUp 5~", "\x1b[5~", {0x4900, 0}},
    {"PgDn 6~", "\x1b[6~", {0x5100, 0}},
    {"F1 11~", "\x1b[11~", {0x3B00, 0}},
    {"F2 12~", "\x1b[12~", {0x3C00, 0}},
    {"F5 15~", "\x1b[15~", {0x3F00, 0}},
    {"F6 17~", "\x1b[17~", {0x4000, 0}},
    {"F10 21~", "\x1b[21~", {0x4400, 0}},
    {"F11 23~", "\x1b[23~", {0x8500, 0}},
    {"F12 24~", "\x1b[24~", {0x8600, 0}},
    // xterm's own forms, normal and application mode.
    {"Up CSI", "\x1b[A", {0x4800, 0}},
    {"Down CSI", "\x1b[B", {0x5000, 0}},
    {"Right CSI", "\x1b[C", {0x4D00, 0}},
    {"Left CSI", "\x1b[D", {0x4B00, 0}},
    {"Home CSI H", "\x1b[H", {0x4700, 0}},
    {"End CSI F", "\x1b[F", {0x4F00, 0}},
    {"keypad 5 CSI E", "\x1b[E", {0x4C00, 0}},
    {"Up SS3", "\x1bOA", {0x4800, 0}},
    {"Left SS3", "\x1bOD", {0x4B00, 0}},
    {"Home SS3", "\x1bOH", {0x4700, 0}},
    {"End SS3", "\x1bOF", {0x4F00, 0}},
    {"F1 SS3", "\x1bOP", {0x3B00, 0}},
    {"F4 SS3", "\x1bOS", {0x3E00, 0}},
    // xterm's modifier parameter, as tmux sends it under TERM=screen too.
    {"Ctrl-Left", "\x1b[1;5D", {0x7300, C}},
    {"Ctrl-Right", "\x1b[1;5C", {0x7400, C}},
    {"Ctrl-Up", "\x1b[1;5A", {0x8D00, C}},
    {"Ctrl-Down", "\x1b[1;5B", {0x9100, C}},
    {"Shift-Right", "\x1b[1;2C", {0x4D00, S}},
    {"Alt-Up", "\x1b[1;3A", {0x9800, A}},
    {"Shift-Alt-Left", "\x1b[1;4D", {0x9B00, S | A}},
    {"Ctrl-Shift-Left", "\x1b[1;6D", {0x7300, C | S}},
    {"Ctrl-Alt-Left", "\x1b[1;7D", {0x9B00, C | A}},
    {"Ctrl-Alt-Shift-Down", "\x1b[1;8B", {0xA000, C | A | S}},
    {"Ctrl-Home", "\x1b[1;5H", {0x7700, C}},
    {"Ctrl-End", "\x1b[1;5F", {0x7500, C}},
    {"Shift-Home", "\x1b[1;2H", {0x4700, S}},
    {"Shift-Ins", "\x1b[2;2~", {0x5200, S}},
    {"Ctrl-Ins", "\x1b[2;5~", {0x9200, C}},
    {"Ctrl-Del", "\x1b[3;5~", {0x9300, C}},
    {"Alt-Del", "\x1b[3;3~", {0xA300, A}},
    {"Ctrl-PgUp", "\x1b[5;5~", {0x8400, C}},
    {"Ctrl-PgDn", "\x1b[6;5~", {0x7600, C}},
    {"Alt-PgDn", "\x1b[6;3~", {0xA100, A}},
    {"Ctrl-Home 1;5~", "\x1b[1;5~", {0x7700, C}},
    {"Shift-F1", "\x1b[1;2P", {0x5400, S}},
    {"Ctrl-F2", "\x1b[1;5Q", {0x5F00, C}},
    {"Alt-F4", "\x1b[1;3S", {0x6B00, A}},
    {"Shift-F5", "\x1b[15;2~", {0x5800, S}},
    {"Ctrl-F10", "\x1b[21;5~", {0x6700, C}},
    {"Alt-F10", "\x1b[21;3~", {0x7100, A}},
    {"Shift-F11", "\x1b[23;2~", {0x8700, S}},
    {"Ctrl-F12", "\x1b[24;5~", {0x8A00, C}},
    {"Alt-F12", "\x1b[24;3~", {0x8C00, A}},
    {"Up 1;1", "\x1b[1;1A", {0x4800, 0}},
    {"Ctrl-F1 SS3 5P", "\x1bO5P", {0x5E00, C}},
    {"Shift-F2 SS3 1;2Q", "\x1bO1;2Q", {0x5500, S}},
    // rxvt: Home 7~, End 8~, and $ Shift, ^ Ctrl, @ Ctrl+Shift for ~.
    {"rxvt Home", "\x1b[7~", {0x4700, 0}},
    {"rxvt End", "\x1b[8~", {0x4F00, 0}},
    {"rxvt Ctrl-End", "\x1b[8^", {0x7500, C}},
    {"rxvt Ctrl-Home", "\x1b[7^", {0x7700, C}},
    {"rxvt Shift-Home", "\x1b[7$", {0x4700, S}},
    {"rxvt Shift-Del", "\x1b[3$", {0x5300, S}},
    {"rxvt Ctrl-Del", "\x1b[3^", {0x9300, C}},
    {"rxvt Ctrl-Shift-Del", "\x1b[3@", {0x9300, C | S}},
    {"rxvt Ctrl-PgUp", "\x1b[5^", {0x8400, C}},
    {"rxvt Ctrl-F1", "\x1b[11^", {0x5E00, C}},
    {"rxvt Ctrl-F10", "\x1b[21^", {0x6700, C}},
    {"rxvt Shift-F11", "\x1b[23$", {0x8700, S}},
    {"rxvt Ctrl-F12", "\x1b[24^", {0x8A00, C}},
    {"rxvt Shift-F3", "\x1b[25~", {0x5600, S}},
    {"rxvt Shift-F10", "\x1b[34~", {0x5D00, S}},
    {"rxvt Ctrl-Shift-F5", "\x1b[28^", {0x6200, C | S}},
    {"rxvt Shift-Up", "\x1b[a", {0x4800, S}},
    {"rxvt Shift-Left", "\x1b[d", {0x4B00, S}},
    {"rxvt Ctrl-Up", "\x1bOa", {0x8D00, C}},
    {"rxvt Ctrl-Left", "\x1bOd", {0x7300, C}},
    // The Linux console.
    {"linux F1", "\x1b[[A", {0x3B00, 0}},
    {"linux F3", "\x1b[[C", {0x3D00, 0}},
    {"linux F5", "\x1b[[E", {0x3F00, 0}},
    {"linux keypad 5", "\x1b[G", {0x4C00, 0}},
    {"back-tab", "\x1b[Z", {0x0F00, S}},
    // Alt as an Esc before the sequence (rxvt, PuTTY).
    {"Esc Esc F1 is Alt-F1", "\x1b\x1b[11~", {0x6800, A}},
    {"Esc Esc Home is Alt-Home", "\x1b\x1b[1~", {0x9700, A}},
    {"Esc Esc Up is Alt-Up", "\x1b\x1b[A", {0x9800, A}},
    {"Esc Esc SS3 Up is Alt-Up", "\x1b\x1bOA", {0x9800, A}},
    {"Esc Esc rxvt Ctrl-End", "\x1b\x1b[8^", {0x9F00, A | C}},
    {"Esc Esc linux F1", "\x1b\x1b[[A", {0x6800, A}},
    {"Esc Esc back-tab", "\x1b\x1b[Z", {0x0F00, A | S}},
    // The keypad in application mode (PuTTY sends + as the keypad comma).
    {"keypad 0", "\x1bOp", {0x5230, 0}},
    {"keypad 1", "\x1bOq", {0x4F31, 0}},
    {"keypad 5", "\x1bOu", {0x4C35, 0}},
    {"keypad 7", "\x1bOw", {0x4737, 0}},
    {"keypad 9", "\x1bOy", {0x4939, 0}},
    {"keypad .", "\x1bOn", {0x532E, 0}},
    {"keypad -", "\x1bOm", {0x4A2D, 0}},
    {"keypad +", "\x1bOk", {0x4E2B, 0}},
    {"PuTTY keypad +", "\x1bOl", {0x4E2B, 0}},
    {"keypad *", "\x1bOj", {0x372A, 0}},
    {"keypad /", "\x1bOo", {0x352F, 0}},
    {"keypad Enter", "\x1bOM", {0x1C0D, 0}},
    // st while the keypad is in numeric mode: its editing commands for the
    // editing keys, grey and keypad alike (and ESC [ P is no F1).
    {"st Ins", "\x1b[4h", {0x5200, 0}},
    {"st Shift-Ins", "\x1b[4l", {0x5200, S}},
    {"st Ctrl-Ins", "\x1b[L", {0x9200, C}},
    {"st Del", "\x1b[P", {0x5300, 0}},
    {"st Shift-Del", "\x1b[2K", {0x5300, S}},
    {"st Ctrl-Del", "\x1b[M", {0x9300, C}},
    {"st Ctrl-End", "\x1b[J", {0x7500, C}},
    {"st Shift-End", "\x1b[K", {0x4F00, S}},
    {"st Shift-Home", "\x1b[2J", {0x4700, S}},
    {"st Alt-Del", "\x1b\x1b[P", {0xA300, A}},
    {"Shift-F1 is still F1's", "\x1b[1;2P", {0x5400, S}},
};

TEST(KeyDecode, EveryTerminalsSequences) {
    for (const Sequence &r : sequences) {
        const std::vector<Keystroke> got = decode_bytes(r.bytes);
        ASSERT_EQ(got.size(), 1u) << r.what;
        EXPECT_EQ(got[0].word, r.want.word) << r.what << std::hex << " got " << got[0].word;
        EXPECT_EQ(got[0].shift, r.want.shift) << r.what;
    }
}

TEST(KeyDecode, ASequenceThatIsNoKeyIsDroppedWhole) {
    const char *unknown[] = {
        "\x1b[99~",            // a number no key has
        "\x1b[0~",
        "\x1b[16~",            // the gaps between the function keys
        "\x1b[1;9D",           // a modifier past 8
        "\x1b[2;5;1~",         // three parameters
        "\x1b[27;5;13~",       // xterm's modifyOtherKeys
        "\x1b[13;5u",          // the CSI u form
        "\x1b[?1;2c",          // a private marker (a terminal's answer)
        "\x1b[>0;276;0c",
        "\x1b[1:5D",           // a sub-parameter
        "\x1b[5D",             // a count before a cursor key
        "\x1b[200~",           // bracketed paste's start
        "\x1b[I",              // focus in
        "\x1b[x",              // a final byte no key has
        "\x1b[1;5x",
        "\x1b[2 q",            // an intermediate byte
        "\x1b[1 ;5D",          // parameters after an intermediate
        "\x1b[[Z",             // the Linux console's form with no key
        "\x1b[OE",             // qterminal's keypad 5 with Num Lock off
        "\x1b[OA",
        "\x1b[4m",             // st's forms with a parameter no key has
        "\x1b[3h",
        "\x1b[3P",
        "\x1b[[1",
        "\x1bOz",              // SS3 with no key
        "\x1bO9P",             // SS3 with a modifier past 8
        "\x1bO1;2p",           // the keypad takes no modifier
        "\x1b[11111111111111111111111111111111111111~", // parameters longer than any key's
        "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17D",
    };
    for (const char *bytes : unknown) {
        // Whole, and what follows is itself.
        const std::vector<Keystroke> got = decode_bytes(std::string(bytes) + "5");
        ASSERT_EQ(got.size(), 1u) << bytes + 1;
        EXPECT_EQ(got[0], (Keystroke{0x0635, 0})) << bytes + 1;
    }
}

TEST(KeyDecode, ASequenceIsConsumedWholeAmongOtherKeys) {
    // 5, Home, Enter: the 1 of ESC [ 1 ~ never reaches the field.
    EXPECT_EQ(decode_bytes("5\x1b[1~\r"), (std::vector<Keystroke>{{0x0635, 0}, {0x4700, 0}, {0x1C0D, 0}}));
    EXPECT_EQ(decode_bytes("5\x1b[1;5D6"), (std::vector<Keystroke>{{0x0635, 0}, {0x7300, C}, {0x0736, 0}}));
    EXPECT_EQ(decode_bytes("\x1b[11~\x1b[4~\x1bOP"), (std::vector<Keystroke>{{0x3B00, 0}, {0x4F00, 0}, {0x3B00, 0}}));
    // Alt-R right after a sequence, and an Alt key that is not a sequence.
    EXPECT_EQ(decode_bytes("\x1b[3~\x1br"), (std::vector<Keystroke>{{0x5300, 0}, {0x1300, A}}));
    EXPECT_EQ(decode_bytes("\x1bo"), (std::vector<Keystroke>{{0x1800, A}}));
}

TEST(KeyDecode, EscEscIsAltEscUnlessASequenceFollows) {
    EXPECT_EQ(decode_bytes("\x1b\x1b"), (std::vector<Keystroke>{{0x0100, A}}));
    EXPECT_EQ(decode_bytes("\x1b\x1br"), (std::vector<Keystroke>{{0x0100, A}, {0x1372, 0}}));
    EXPECT_EQ(decode_bytes("\x1b\x1b\x1b[1~"), (std::vector<Keystroke>{{0x0100, A}, {0x4700, 0}}));
    EXPECT_TRUE(decode_bytes("\x1b\x1bOw").empty()); // Alt with a keypad digit types nothing yet
    EXPECT_EQ(decode_bytes("\x1b\x1b[1;5D"), (std::vector<Keystroke>{{0x9B00, A | C}}));
}

TEST(KeyDecode, ASequenceCutShortIsDroppedAndTheKeyThatCutItIsItself) {
    EXPECT_EQ(decode_bytes("\x1b[1\r"), (std::vector<Keystroke>{{0x1C0D, 0}}));
    EXPECT_EQ(decode_bytes("\x1b[1;\x1b[4~"), (std::vector<Keystroke>{{0x4F00, 0}}));
    EXPECT_EQ(decode_bytes("\x1bO\x1b"), (std::vector<Keystroke>{{0x011B, 0}}));
    kd::reset_state();
    kd::feed(character(0x1B), 0);
    kd::feed(character('['), 0);
    kd::feed(character('2'), 0);
    EXPECT_EQ(kd::feed(keycode(KEY_UP), 1), (std::vector<Keystroke>{{0x4800, 0}}));
    EXPECT_EQ(kd::feed(character(0x00E9), 2), (std::vector<Keystroke>{{0x0082, 0}}));
    EXPECT_EQ(kd::wait_ms(2), -1);
}

TEST(KeyDecode, ASplitSequenceIsWaitedForLongerThanAnEsc) {
    // A slow link: Esc O, then 100 ms later D, is Left (not Alt-O and D).
    kd::reset_state();
    EXPECT_TRUE(kd::feed(character(0x1B), 0).empty());
    EXPECT_TRUE(kd::feed(character('O'), 1).empty());
    EXPECT_EQ(kd::wait_ms(1), kd::sequence_wait_ms);
    EXPECT_TRUE(kd::tick(100).empty());
    EXPECT_EQ(kd::feed(character('D'), 100), (std::vector<Keystroke>{{0x4B00, 0}}));
    EXPECT_EQ(kd::wait_ms(100), -1);

    // The wait runs from the sequence's last byte: each piece may come late.
    kd::reset_state();
    kd::feed(character(0x1B), 0);
    kd::feed(character('['), 0);
    EXPECT_TRUE(kd::feed(character('1'), kd::sequence_wait_ms - 1).empty());
    EXPECT_TRUE(kd::feed(character(';'), 2 * kd::sequence_wait_ms - 2).empty());
    EXPECT_EQ(kd::wait_ms(2 * kd::sequence_wait_ms - 2), kd::sequence_wait_ms);
    EXPECT_TRUE(kd::feed(character('5'), 3 * kd::sequence_wait_ms - 3).empty());
    EXPECT_EQ(kd::feed(character('D'), 4 * kd::sequence_wait_ms - 4), (std::vector<Keystroke>{{0x7300, C}}));

    // Past the bound: Esc [ and Esc O alone were Alt-[ and Alt-O after all.
    kd::reset_state();
    kd::feed(character(0x1B), 0);
    kd::feed(character('['), 0);
    EXPECT_TRUE(kd::tick(kd::sequence_wait_ms - 1).empty());
    EXPECT_EQ(kd::tick(kd::sequence_wait_ms), (std::vector<Keystroke>{{0x1A00, A}}));
    EXPECT_EQ(decode_bytes("\x1bO"), (std::vector<Keystroke>{{0x1800, A | S}}));
    // A sequence with more than its introducer is dropped; what comes after
    // the bound is typed as itself.
    kd::reset_state();
    kd::feed(character(0x1B), 0);
    kd::feed(character('['), 0);
    kd::feed(character('1'), 0);
    EXPECT_TRUE(kd::tick(kd::sequence_wait_ms).empty());
    EXPECT_EQ(kd::feed(character('5'), kd::sequence_wait_ms + 1), (std::vector<Keystroke>{{0x0635, 0}}));

    // A lone Esc is as quick as ever.
    kd::reset_state();
    kd::feed(character(0x1B), 0);
    EXPECT_EQ(kd::wait_ms(0), kd::esc_wait_ms);
    EXPECT_EQ(kd::tick(kd::esc_wait_ms), (std::vector<Keystroke>{{0x011B, 0}}));
}

// The number pad in the numeric keypad mode the terminal host asks for,
// with Num Lock off, as each emulator sends it (the keys 7 8 9 4 5 6 1 2
// 3 0 and .): the PC's Home, Up, PgUp, Left, keypad 5, Right, End, Down,
// PgDn, Ins and Del, never digits. (With Num Lock on they send the digits,
// the point and CR for keypad Enter, rows of the first table.)
TEST(KeyDecode, TheNumberPadWithNumLockOffInEachEmulator) {
    const Keystroke pc_keys[11] = {{0x4700, 0}, {0x4800, 0}, {0x4900, 0}, {0x4B00, 0}, {0x4C00, 0}, {0x4D00, 0},
                                   {0x4F00, 0}, {0x5000, 0}, {0x5100, 0}, {0x5200, 0}, {0x5300, 0}};
    const struct {
        const char *emulator;
        const char *keys[11]; // nullptr: the emulator sends nothing
    } pads[] = {
        {"xterm", {"\x1bOH", "\x1bOA", "\x1b[5~", "\x1bOD", "\x1bOE", "\x1bOC", "\x1bOF", "\x1bOB", "\x1b[6~", "\x1b[2~", "\x1b[3~"}},
        {"urxvt", {"\x1b[7~", "\x1b[A", "\x1b[5~", "\x1b[D", nullptr, "\x1b[C", "\x1b[8~", "\x1b[B", "\x1b[6~", "\x1b[2~", "\x1b[3~"}},
        {"pterm", {"\x1b[1~", "\x1bOA", "\x1b[5~", "\x1bOD", "\x1bOG", "\x1bOC", "\x1b[4~", "\x1bOB", "\x1b[6~", "\x1b[2~", "\x1b[3~"}},
        {"st", {"\x1b[1~", "\x1bOA", "\x1b[5~", "\x1bOD", "\x1b[E", "\x1bOC", "\x1b[4~", "\x1bOB", "\x1b[6~", "\x1b[4h", "\x1b[P"}},
    };
    for (const auto &pad : pads) {
        std::string all;
        std::vector<Keystroke> want;
        for (int i = 0; i < 11; i++) {
            if (!pad.keys[i]) continue;
            all += pad.keys[i];
            want.push_back(pc_keys[i]);
        }
        // All at once, as a fast typist's keys may come in one read.
        EXPECT_EQ(decode_bytes(all), want) << pad.emulator;
    }
}

TEST(KeyDecode, TheTerminalsAnswersAreNoKeysAndPuttysMakesItsPlainArrowsCtrl) {
    // Left, then PuTTY's answers to the secondary and primary device
    // attributes, then its Ctrl-Left and Ctrl-Up; its arrows (ESC O D) and
    // the xterm forms stay what they are.
    kd::reset_state();
    EXPECT_FALSE(kd::answered());
    EXPECT_EQ(decode_bytes("\x1b[D\x1b[>0;136;0c\x1b[?6c\x1b[D\x1b[A\x1bOD\x1b[1;5C\x1b[1;2D\x1b\x1b[C"),
              (std::vector<Keystroke>{{0x4B00, 0}, {0x7300, C}, {0x8D00, C}, {0x4B00, 0}, {0x7400, C}, {0x4B00, S},
                                      {0x9D00, A | C}}));
    EXPECT_TRUE(kd::answered());
    // Another terminal's answers change nothing (xterm's, the primary one
    // longer than any key's parameters); a reset forgets them.
    EXPECT_EQ(decode_bytes("\x1b[>41;379;0c\x1b[D\x1b[>0;1360;0c\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c\x1b[D"),
              (std::vector<Keystroke>{{0x4B00, 0}, {0x4B00, 0}}));
    EXPECT_TRUE(kd::answered());
    kd::reset_state();
    EXPECT_FALSE(kd::answered());
}

TEST(KeyDecode, NoHighCharacterIsEverAnAltKey) {
    // Whatever the locale's character set, a character above ASCII types
    // at most its code page 437 character, with no scan code and no shift.
    for (uint32_t c = 0x80; c <= 0xFF; c++) {
        const auto got = decode({character(c)});
        ASSERT_LE(got.size(), 1u) << std::hex << c;
        if (got.empty()) continue;
        EXPECT_EQ(pc::hi(got[0].word), 0) << std::hex << c;
        EXPECT_GE(pc::lo(got[0].word), 0x80) << std::hex << c;
        EXPECT_EQ(got[0].shift, 0) << std::hex << c;
    }
    // Alt is Esc and the key: Esc then ò is both keys as typed.
    EXPECT_EQ(decode({character(0x1B), character(0xF2)}), (std::vector<Keystroke>{{0x011B, 0}, {0x0095, 0}}));
}

} // namespace
