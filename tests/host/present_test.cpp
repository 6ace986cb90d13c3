// The look of the emulated screen on a terminal: colour pairs, the
// monochrome rules, the cursor, the glyphs for a locale without UTF-8, and
// the plan of what to send from one screen to the next.
#include "host/present.h"
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using host::CursorLook;
using host::Palette;
using host::Style;

// The two numberings differ in bits 0 and 2, which trade places: blue 1 becomes 4, cyan 3 (binary
// 011) becomes 6 (110), and black, green, magenta and grey keep their numbers.
TEST(Present, ColourNumbersSwapRedAndBlue) {
    const int want[8] = {0, 4, 2, 6, 1, 5, 3, 7}; // black blue green cyan red magenta brown grey
    for (int c = 0; c < 8; c++) EXPECT_EQ(host::terminal_colour(c), want[c]) << c;
}

// One pair a look, never pair 0 (the terminal's own colours, every return
// to which costs a full reset), and each pair's colours those of its look.
TEST(Present, PairsAreDistinctNeverZeroAndGiveTheirColours) {
    for (Palette p : {Palette::colours8, Palette::colours16}) {
        // Backgrounds stop at 8 with either palette, since bit 7 of an attribute blinks. Only the
        // foreground count depends on the palette.
        const int fgs = p == Palette::colours16 ? 16 : 8;
        std::set<int> seen;
        for (int bg = 0; bg < 8; bg++)
            for (int fg = 0; fg < fgs; fg++) {
                const int pair = host::pair_index(fg, bg, p);
                EXPECT_GE(pair, 1);
                // 8 backgrounds times 16 foregrounds, numbered from 1 because pair 0 is kept out,
                // give 128 as the highest number.
                EXPECT_LE(pair, 128);
                // A pair given out twice collapses in the set, so the size checked after both
                // loops (128 or 64) proves that no two looks share a pair.
                seen.insert(pair);
                const host::PairColours c = host::pair_colours(pair, p);
                // The bright bit passes through and only the low three bits are renumbered:
                // foreground 9, bright blue, is 8 + 4 = 12.
                EXPECT_EQ(c.fg, (fg & 8 ? 8 : 0) + host::terminal_colour(fg & 7)) << fg << " on " << bg;
                EXPECT_EQ(c.bg, host::terminal_colour(bg)) << fg << " on " << bg;
            }
        EXPECT_EQ(int(seen.size()), 8 * fgs);
    }
    // With 8 colours a bright foreground is its colour in bold, on the same pair.
    EXPECT_EQ(host::pair_index(15, 1, Palette::colours8), host::pair_index(7, 1, Palette::colours8));
}

TEST(Present, ColourAttributes) {
    // 16 colours: bright foregrounds have pairs of their own; 8: bold.
    const Style white16 = host::style_for(0x0F, Palette::colours16, false);
    EXPECT_EQ(white16.pair, host::pair_index(15, 0, Palette::colours16));
    EXPECT_FALSE(white16.bold);
    const Style white8 = host::style_for(0x0F, Palette::colours8, false);
    EXPECT_EQ(white8.pair, host::pair_index(7, 0, Palette::colours8));
    EXPECT_TRUE(white8.bold);
    // Bit 7 blinks and leaves the background's low three bits.
    const Style blink = host::style_for(0x9E, Palette::colours16, false);
    // 9Eh is 1001 1110 in binary: bit 7 for the blink, background 1, foreground 14. A blink bit
    // left in the background would ask for background 9, which has no pair.
    EXPECT_TRUE(blink.blink);
    EXPECT_EQ(blink.pair, host::pair_index(14, 1, Palette::colours16));
    // With colours, 70h is an ordinary pair, black on grey. The monochrome rules below reach the
    // same look by reversing instead.
    EXPECT_EQ(host::style_for(0x70, Palette::colours8, false).pair, host::pair_index(0, 7, Palette::colours8));
    EXPECT_FALSE(host::style_for(0x00, Palette::colours8, false).blank); // black on black is a colour
}

TEST(Present, MonochromeRules) {
    // The order of these rules shows in the mixed cases. 17h has a background, so it is reversed
    // and keeps no trace of its low digit, while 09h is underlined and bold together. The four
    // hidden attributes drop bold and blink: 88h is blank and nothing else.
    struct Case {
        uint8_t attr;
        Style want; // pair, bold, underline, reverse, blink, blank
    } cases[] = {
        {0x07, {0, false, false, false, false, false}}, {0x0F, {0, true, false, false, false, false}},
        {0x01, {0, false, true, false, false, false}},  {0x09, {0, true, true, false, false, false}},
        {0x70, {0, false, false, true, false, false}},  {0x78, {0, true, false, true, false, false}},
        {0xF0, {0, false, false, true, true, false}},   {0x87, {0, false, false, false, true, false}},
        {0x17, {0, false, false, true, false, false}},  {0x00, {0, false, false, false, false, true}},
        {0x08, {0, false, false, false, false, true}},  {0x80, {0, false, false, false, false, true}},
        {0x88, {0, false, false, false, false, true}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(host::style_for(c.attr, Palette::mono, false), c.want) << std::hex << int(c.attr);
        // A mode 7 screen follows the same rules on a colour terminal, in
        // grey on black.
        Style grey = c.want;
        // Only the pair changes. 0Fh therefore stays grey on black with bold, even with 16
        // colours, where the same attribute on a colour screen would get the pair of foreground
        // 15.
        grey.pair = host::pair_index(7, 0, Palette::colours16);
        EXPECT_EQ(host::style_for(c.attr, Palette::colours16, true), grey) << std::hex << int(c.attr);
    }
}

TEST(Present, CellsTakeTheStyleBeforeThemWhereTheyLookTheSame) {
    const auto colour = [](uint8_t a, Palette p = Palette::colours16) { return host::style_for(a, p, false); };
    const auto mono = [](uint8_t a) { return host::style_for(a, Palette::mono, false); };
    // `want` is the cell's own style and `before` the style of the cell written ahead of it.
    // `solid` says whether DBh is drawn as a true full block: only then is its background
    // invisible and free to differ. `adopted` is the expected answer.
    const struct Case {
        const char *what;
        uint8_t c;
        Style want, before;
        bool solid, adopted;
    } cases[] = {
        {"space after bright", ' ', colour(0x07), colour(0x0F), true, true},
        {"00h after bright", 0x00, colour(0x07), colour(0x0F), true, true},
        {"FFh after bright", 0xFF, colour(0x07), colour(0x0F), true, true},
        {"space on another background", ' ', colour(0x07), colour(0x1F), true, false},
        {"space after a blinking cell", ' ', colour(0x07), colour(0x8F), true, false},
        {"blinking space", ' ', colour(0x87), colour(0x0F), true, false},
        {"a letter shows its colour", 'A', colour(0x07), colour(0x0F), true, false},
        {"space after bold, 8 colours", ' ', colour(0x07, Palette::colours8), colour(0x0F, Palette::colours8), true, true},
        {"block on another background", 0xDB, colour(0x1F), colour(0x0F), true, true},
        {"block of another colour", 0xDB, colour(0x07), colour(0x0F), true, false},
        {"block drawn as a stand-in", 0xDB, colour(0x1F), colour(0x0F), false, false},
        {"bright block after bright, 8 colours", 0xDB, colour(0x1F, Palette::colours8), colour(0x0F, Palette::colours8), true, true},
        {"block of another brightness, 8 colours", 0xDB, colour(0x17, Palette::colours8), colour(0x0F, Palette::colours8), true, false},
        {"grey letter in pair 0, which shows grey on black", 'A', colour(0x07), host::rest_style(Palette::colours16, false), true, true},
        {"bright letter not in pair 0", 'A', colour(0x0F), host::rest_style(Palette::colours16, false), true, false},
        {"monochrome space after bright", ' ', mono(0x07), mono(0x0F), true, true},
        {"monochrome hidden letter after bright", 'A', mono(0x00), mono(0x0F), true, true},
        {"underlined space shows", ' ', mono(0x01), mono(0x07), true, false},
        {"reverse space shows", ' ', mono(0x70), mono(0x07), true, false},
        {"space after reverse", ' ', mono(0x07), mono(0x70), true, false},
        {"space after underline", ' ', mono(0x07), mono(0x01), true, false},
    };
    for (const Case &c : cases) {
        // The character decides which parts of a style can be seen, and the comparison then looks
        // at those parts alone. For a space in 07h after 0Fh the foreground is invisible and both
        // backgrounds are black, so the styles count as the same. After 1Fh the blue background
        // would show, so they do not.
        const host::Shows shows = host::what_shows(c.c, c.want, c.solid);
        EXPECT_EQ(host::looks_same(c.want, shows, c.before), c.adopted) << c.what;
        const Style got = host::blend(c.want, shows, c.before);
        // A refused style must leave the cell's own untouched, with nothing mixed in from the
        // style before.
        if (!c.adopted) {
            EXPECT_EQ(got, c.want) << c.what;
            continue;
        }
        // The whole earlier style is taken over except `blank`. The monochrome letter in 00h after
        // 0Fh ends up bold and blank: without its own blank flag, the hidden 'A' would appear on
        // the terminal.
        Style expect = c.before;
        expect.blank = c.want.blank; // a hidden character stays hidden
        EXPECT_EQ(got, expect) << c.what;
    }
}

// ---- the plan ------------------------------------------------------------------

// Attribute letters for small screens: g grey 07h, w bright white 0Fh,
// r black on grey 70h, b bright white on blue 1Fh, y yellow on blue 1Eh,
// u underline 01h, k blinking grey 87h. '#' in a screen's text is the full block DBh.
uint8_t attr_of(char letter) {
    // Letters not listed fall to grey, 'g' among them. The '0' of the expected runs has no
    // attribute and would come out as grey too, so the plan test handles it before calling here.
    switch (letter) {
    case 'w': return 0x0F;
    case 'r': return 0x70;
    case 'b': return 0x1F;
    case 'y': return 0x1E;
    case 'u': return 0x01;
    case 'k': return 0x87;
    default: return 0x07;
    }
}

// A screen of rows of text, each with a row of attribute letters.
host::Frame small_screen(const std::vector<std::string> &text, const std::vector<std::string> &attrs,
                         bool mono = false) {
    host::Frame f;
    f.rows = int(text.size());
    // The first row sets the width for the whole screen. Every other row, of text and of
    // attributes, must be at least as long, because the loops index them without a check; an empty
    // `text` is not allowed either.
    f.cols = int(text[0].size());
    f.mono = mono;
    for (int y = 0; y < f.rows; y++)
        for (int x = 0; x < f.cols; x++) {
            const char c = text[size_t(y)][size_t(x)];
            // Cells are stored row by row as the adapter's memory holds them, attribute in the
            // high byte and character in the low: 'A' with letter 'b' is 1F41h.
            f.cells.push_back(uint16_t(attr_of(attrs[size_t(y)][size_t(x)]) << 8 | (c == '#' ? 0xDB : uint8_t(c))));
        }
    return f;
}

} // namespace

namespace host {
// Runs as the test shows them: where, the text, and each cell's pair and
// attributes.
void PrintTo(const Run &r, std::ostream *os) {
    *os << "(" << r.x << "," << r.y << ") ";
    // GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the
    // namespace of `Run`. Moved into the anonymous namespace, it would no longer be found for
    // failure messages.
    for (const Cell &c : r.cells) {
        *os << "'" << char(c.c == 0xDB ? '#' : c.c) << "':" << c.style.pair;
        // The letters add up, so a bold blinking cell shows as BK after its pair number.
        if (c.style.bold) *os << "B";
        if (c.style.underline) *os << "U";
        if (c.style.reverse) *os << "R";
        if (c.style.blink) *os << "K";
        if (c.style.blank) *os << "_";
        *os << "/" << int(c.style.fg) << "," << int(c.style.bg) << " ";
    }
}
} // namespace host

namespace {

// `styles` holds one letter for each character of `text`, matched by position, and must not be
// shorter.
struct ExpectedRun {
    int x, y;
    std::string text;
    std::string styles; // attribute letters, or 0: grey on black in pair 0, where the terminal rests
};

TEST(Present, PlanSendsTheChangedCellsInTheCheapestStyleThatLooksRight) {
    const struct Case {
        const char *what;
        std::vector<std::string> before_text, before_attrs; // empty: nothing shown yet
        std::vector<std::string> text, attrs;
        std::vector<ExpectedRun> runs;
        // The cases fill these fields by position, so one that sets `own_colours` has to spell out
        // the three before it as well. The others leave the defaults.
        Palette palette = Palette::colours16;
        bool solid_block = true, mono = false;
        bool own_colours = false; // pair 0 the terminal's own colours
    } cases[] = {
        {"the first screen: every cell, grey in pair 0 until another colour is written",
         {}, {}, {"ab  cd", "x#  yz"}, {"ggwwgg", "gwwwgg"},
         {{0, 0, "ab  cd", "000000"}, {0, 1, "x#  yz", "0wwwgg"}}},
        {"nothing changed", {"abc"}, {"ggg"}, {"abc"}, {"ggg"}, {}},
        {"one cell", {"abcdef"}, {"gggggg"}, {"abXdef"}, {"gggggg"}, {{2, 0, "X", "0"}}},
        {"a change of colour alone", {"abc"}, {"ggg"}, {"abc"}, {"gwg"}, {{1, 0, "b", "w"}}},
        {"seven unchanged cells between two changes are sent again",
         {"a.......b."}, {"gggggggggg"}, {"A.......B."}, {"wggggggggg"}, {{0, 0, "A.......B", "wgggggggg"}}},
        {"eight are not",
         {"a........b"}, {"gggggggggg"}, {"A........B"}, {"wggggggggg"}, {{0, 0, "A", "w"}, {9, 0, "B", "g"}}},
        {"each row its own runs", {"ab", "cd"}, {"gg", "gg"}, {"aB", "Cd"}, {"gw", "wg"},
         {{1, 0, "B", "w"}, {0, 1, "C", "w"}}},
        {"a blank takes the style to its left as shown", {"A ", "  "}, {"bg", "gg"}, {"A ", "  "}, {"by", "gg"},
         {{1, 0, " ", "b"}}},
        {"a blank whose background differs does not", {"A ", "  "}, {"wg", "gg"}, {"A ", "  "}, {"wr", "gg"},
         {{1, 0, " ", "r"}}},
        {"a block on any background takes the colour before it", {"AB"}, {"ww"}, {"A#"}, {"wb"}, {{1, 0, "#", "w"}}},
        {"not where the block is drawn as a stand-in", {"AB"}, {"ww"}, {"A#"}, {"wb"}, {{1, 0, "#", "b"}},
         Palette::colours16, false},
        {"blinking is never borrowed", {"A "}, {"ww"}, {"A "}, {"wk"}, {{1, 0, " ", "k"}}},
        {"another size: drawn afresh", {"ab"}, {"gg"}, {"ab", "cd"}, {"gg", "gg"},
         {{0, 0, "ab", "00"}, {0, 1, "cd", "00"}}},
        {"the terminal at rest in its own colours: grey is never sent in pair 0",
         {}, {}, {"a b", "c#d"}, {"ggw", "gbg"}, {{0, 0, "a b", "ggw"}, {0, 1, "c#d", "gbg"}},
         Palette::colours16, true, false, true},
        {"... and the first change after a refresh gives its colours", {"abc"}, {"ggg"}, {"aBc"}, {"ggg"},
         {{1, 0, "B", "g"}}, Palette::colours16, true, false, true},
        {"8 colours: grey on black is pair 0 itself", {"abc"}, {"ggg"}, {"Abc"}, {"wgg"}, {{0, 0, "A", "w"}},
         Palette::colours8},
        {"monochrome: an underlined blank shows", {"A  "}, {"www"}, {"A  "}, {"wug"}, {{1, 0, "  ", "ug"}},
         Palette::mono},
        {"a mode 7 screen on a colour terminal", {"A  "}, {"www"}, {"A  "}, {"wrg"}, {{1, 0, "  ", "rg"}},
         Palette::colours16, true, true},
    };
    for (const Case &c : cases) {
        // The style the terminal has before anything is written. It is in pair 0, and
        // `own_colours` decides whether that pair may stand for grey on black.
        const Style rest = host::rest_style(c.palette, c.own_colours);
        const auto style = [&](char letter) {
            return letter == '0' ? rest : host::style_for(attr_of(letter), c.palette, c.mono);
        };
        host::Shown shown;
        // The earlier screen goes through a plan of its own rather than being filled in by hand,
        // so `shown` holds the styles really sent, borrowed ones included. The case of the blank
        // after blue depends on this: it compares with its left neighbour as shown.
        if (!c.before_text.empty()) {
            const host::Frame before = small_screen(c.before_text, c.before_attrs, c.mono);
            // The inner plan is complete before `take` starts to change `shown`, so it still sees
            // an empty terminal.
            host::take(shown, before, host::plan(shown, before, c.palette, c.solid_block, rest));
        }
        const host::Frame want = small_screen(c.text, c.attrs, c.mono);
        // In the first case, the white spaces of the top row look the same in pair 0 and are sent
        // as '0'. In the second row the '#' must be white, the spaces after it stay white, and the
        // grey "yz" then needs the real grey pair, hence "0wwwgg".
        const host::Plan got = host::plan(shown, want, c.palette, c.solid_block, rest);
        // A full redraw is due when nothing was shown or the size changed. Only the number of rows
        // is compared, which is enough because no case changes the width.
        EXPECT_EQ(got.full, c.before_text.empty() || c.before_text.size() != c.text.size()) << c.what;
        std::vector<host::Run> expected;
        for (const ExpectedRun &e : c.runs) {
            // The reference is valid only until the next `emplace_back`, so each run is filled
            // within its own turn of the loop.
            host::Run &r = expected.emplace_back();
            r.x = e.x;
            r.y = e.y;
            for (size_t i = 0; i < e.text.size(); i++)
                r.cells.push_back({e.text[i] == '#' ? uint8_t(0xDB) : uint8_t(e.text[i]), style(e.styles[i])});
        }
        // Runs are compared in order, so a case must list them top to bottom and left to right.
        EXPECT_EQ(got.runs, expected) << c.what;
        // What the terminal shows afterwards is the screen wanted.
        host::take(shown, want, got);
        // The cells recorded are those wanted, not the styles used to send them: a yellow on blue
        // space sent in white on blue is still kept as 1E20h.
        EXPECT_EQ(shown.frame.cells, want.cells) << c.what;
        // Planning the same screen again must give nothing. If a borrowed style counted as a
        // difference, such cells would be sent at every refresh.
        EXPECT_TRUE(host::plan(shown, want, c.palette, c.solid_block, rest).runs.empty()) << c.what;
    }
}

TEST(Present, RowsWhoseTextMovesAreWrittenAfterTheRowsTheyLeave) {
    const struct Case {
        const char *what;
        std::vector<std::string> before, want;
        // Counted from 0, one entry for each row of the wanted screen. A row with text arriving
        // from elsewhere waits for step 1 while the row it came from is overwritten in step 0.
        std::vector<int> steps; // the refresh each row's runs are in (-1: no runs)
    } cases[] = { // the top row turns white in each: colours play no part in a move
        {"figures moved up, blanks where they were: the blanks first",
         {"   ", "   ", "12#", "#34", "   "}, {"12#", "#34", "   ", "   ", "   "}, {1, 1, 0, 0, -1}},
        {"moved by one row: the row left behind first, then the rest (which a terminal library scrolls)",
         {"aaa", "bbb", "ccc", "ddd"}, {"bbb", "ccc", "ddd", "eee"}, {1, 1, 1, 0}},
        {"a row copied, the text still where it was: no move", {"abc", "   ", "xyz"}, {"abc", "abc", "xyz"},
         {0, 0, -1}},
        {"text that is on two rows before is no move", {"abc", "abc", "   "}, {"   ", "   ", "abc"}, {0, 0, 0}},
        {"moved into other colours", {"   ", "abc", "   "},
         {"abc", "   ", "   "}, {1, 0, -1}},
        {"two rows trading places: one refresh", {"abc", "xyz"}, {"xyz", "abc"}, {0, 0}},
    };
    for (const Case &c : cases) {
        // With the terminal's own colours in pair 0, grey text is sent in the grey pair
        // throughout.
        const Style rest = host::rest_style(Palette::colours16, true);
        const std::vector<std::string> grey(c.before.size(), std::string(c.before[0].size(), 'g'));
        std::vector<std::string> white = grey;
        // Three letters, so every case must be three columns wide. The new colour also makes the
        // top row differ even where its text stays, which is why the copied row case expects a run
        // there.
        white[0] = "www";
        host::Shown shown;
        const host::Frame before = small_screen(c.before, grey);
        host::take(shown, before, host::plan(shown, before, Palette::colours16, true, rest));
        const host::Frame want = small_screen(c.want, white);
        // When the four rows move up by one, "ddd" leaves the bottom row, so "eee" is written
        // there first and the other three follow. Two rows trading places each wait for the other,
        // so no order helps and both stay in step 0. Text found on two rows before has no single
        // origin and is not treated as moved.
        const host::Plan got = host::plan(shown, want, Palette::colours16, true, rest);
        std::vector<int> steps(c.want.size(), -1);
        int last = 0;
        for (const host::Run &r : got.runs) {
            // Steps may repeat but never go back, so the runs can be sent in list order with a
            // refresh between one step and the next.
            EXPECT_GE(r.step, last) << c.what << ": the runs step by step";
            last = r.step;
            // Rows without a run keep the -1 they started with. With several runs in a row, the
            // last one's step stands.
            steps[size_t(r.y)] = r.step;
        }
        EXPECT_EQ(steps, c.steps) << c.what;
        // Steps count from 0, so the number of refreshes is the highest step plus one: {1, 1, 0,
        // 0, -1} needs 2.
        EXPECT_EQ(got.steps, 1 + *std::max_element(c.steps.begin(), c.steps.end())) << c.what;
        host::take(shown, want, got);
        EXPECT_EQ(shown.frame.cells, want.cells) << c.what;
    }
}

TEST(Present, CursorShapes) {
    // The high byte holds the first scan line and the low byte the last, with bit 13 switching the
    // cursor off. That bit wins over any shape: 2607h is the normal 0607h with it set.
    EXPECT_EQ(host::cursor_look(0x2000, 16), CursorLook::hidden);
    EXPECT_EQ(host::cursor_look(0x2607, 16), CursorLook::hidden);
    EXPECT_EQ(host::cursor_look(0x0607, 16), CursorLook::underline); // VGA normal
    EXPECT_EQ(host::cursor_look(0x0007, 16), CursorLook::block);     // VGA block
    EXPECT_EQ(host::cursor_look(0x0C0D, 14), CursorLook::underline); // monochrome normal
    EXPECT_EQ(host::cursor_look(0x000D, 14), CursorLook::block);
    // The last line, 0, is above the first, 12, and this still has to count as an underline, not
    // as hidden.
    EXPECT_EQ(host::cursor_look(0x0C00, 14), CursorLook::underline); // EGA normal
    // The last line, 1Eh or 30, lies far beyond a cell of 14 lines, so the shape cannot rely on
    // the value being within the cell.
    EXPECT_EQ(host::cursor_look(0x001E, 14), CursorLook::block);     // EGA block
    EXPECT_EQ(host::cursor_look(0x0607, 8), CursorLook::underline);  // CGA normal
}

TEST(Present, WithoutUtf8EveryCharacterHasAPrintableStandIn) {
    for (int c = 0; c < 256; c++) {
        // 20h to 7Eh are printable as they are. 7Fh is not, so it is tested with the rest.
        if (c >= 0x20 && c < 0x7F) continue;
        const host::Narrow n = host::narrow_glyph(uint8_t(c));
        EXPECT_TRUE(n.ascii >= 0x20 && n.ascii < 0x7F) << std::hex << c;
        // Zero in `acs` means there is no line-drawing character. The plain one above is required
        // in either case, for a terminal that cannot draw lines.
        EXPECT_TRUE(!n.acs || (n.acs > 0x20 && n.acs < 0x7F)) << std::hex << c;
    }
    // The frames and digits of the program: lines, corners and the block.
    EXPECT_EQ(host::narrow_glyph(0xCD).acs, 'q');
    // These letters are the VT100 line-drawing set, which has single lines only, so the double
    // lines of the PC come out single.
    EXPECT_EQ(host::narrow_glyph(0xBA).acs, 'x');
    EXPECT_EQ(host::narrow_glyph(0xC9).acs, 'l');
    EXPECT_EQ(host::narrow_glyph(0xBB).acs, 'k');
    EXPECT_EQ(host::narrow_glyph(0xC8).acs, 'm');
    EXPECT_EQ(host::narrow_glyph(0xBC).acs, 'j');
    EXPECT_EQ(host::narrow_glyph(0xCC).acs, 't');
    EXPECT_EQ(host::narrow_glyph(0xB9).acs, 'u');
    EXPECT_EQ(host::narrow_glyph(0xDB).acs, '0');
    EXPECT_EQ(host::narrow_glyph(0xDB).ascii, '#');
    EXPECT_EQ(host::narrow_glyph(0xCD).ascii, '-');
    EXPECT_EQ(host::narrow_glyph(0xBA).ascii, '|');
    EXPECT_EQ(host::narrow_glyph(0x00).ascii, ' ');
    // 82h is an e with an acute accent in the PC character set, and it keeps its base letter.
    EXPECT_EQ(host::narrow_glyph(0x82).ascii, 'e');
}

TEST(Present, CaptureTakesTheActiveScreen) {
    ASSERT_TRUE(pc::poweron(pc::Adapter::vga_colour, 3));
    // The bottom right cell, at two bytes a cell: (24 * 80 + 79) * 2 = 3998. A capture with the
    // wrong width or row count would miss it.
    pc::pokew(0xB800, (24 * 80 + 79) * 2, 0x1F41);
    const host::Frame f = host::capture();
    EXPECT_EQ(f.cols, 80);
    EXPECT_EQ(f.rows, 25);
    EXPECT_EQ(f.at(79, 24), 0x1F41);
    // Power-on leaves the screen cleared to spaces in grey, so an untouched cell reads 0720h.
    EXPECT_EQ(f.at(0, 0), 0x0720);
    EXPECT_EQ(f.char_height, 16);
    EXPECT_FALSE(f.mono);
    // Powering on again replaces the adapter, and the next capture has to follow it to the
    // monochrome screen and its 14-line characters.
    ASSERT_TRUE(pc::poweron(pc::Adapter::mda, 7));
    const host::Frame m = host::capture();
    EXPECT_TRUE(m.mono);
    EXPECT_EQ(m.char_height, 14);
}

} // namespace
