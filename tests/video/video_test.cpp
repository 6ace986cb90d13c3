// The Video layer on the emulated PC: attribute and modes, adapter codes,
// character output and the cursor, cursor shapes, screen blocks, and the
// row count with set-up and clean-up.
#include "host/headless.h"
#include "pc/pc.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using pc::Adapter;
using host::attr_at;
using host::char_at;

// The 64K from B000:0000, where every adapter's text memory lies; 0xFF
// where nothing is mapped.
std::vector<uint8_t> adapter_window() {
    // The vector starts at linear address B0000h, so monochrome text memory is at index 0 and
    // colour text memory (B800:0000) at index 0x8000. Tests compare two of these windows to catch
    // writes outside the visible screen as well.
    std::vector<uint8_t> v(0x10000);
    pc::load(0xB000, 0, v.data(), v.size());
    return v;
}

// An index here equals the offset in the BIOS data area: [0x50] and [0x51] are the cursor column
// and row of page 0, [0x62] is the active page.
std::array<uint8_t, 256> data_area() {
    std::array<uint8_t, 256> a;
    pc::load(0x40, 0, a.data(), a.size());
    return a;
}

// Each test starts on a colour VGA in mode 3. Tests that loop over adapters or need a blank screen
// call power() again for every case, so no case sees what the one before it left behind.
class Video : public ::testing::Test {
protected:
    void SetUp() override { power(Adapter::vga_colour, 3); }
    // Must return void because ASSERT_TRUE leaves the function with a plain return. That return
    // ends only power(), so a test body that calls it goes on after a failure.
    static void power(Adapter kind, uint8_t mode) {
        ASSERT_TRUE(pc::poweron(kind, mode));
        // The layer keeps its attribute, row count and cursor hook apart from the emulated
        // machine, so a fresh machine alone would not bring these back to their defaults.
        video::reset_state();
    }
    // Every cell gets its own character and attribute.
    static void pattern() {
        for (int y = 1; y <= 25; y++)
            for (int x = 1; x <= 80; x++) {
                // The pair is unique for each cell. The character x + y is at most 105, and the
                // attribute minus the character is 2x modulo 256, at most 160, so x and then y
                // follow from the two bytes. For (80, 25) the character is 105 and the attribute
                // 265 cut to 9. A block moved by even one cell therefore shows up.
                const uint8_t cell[2] = {uint8_t(x + y), uint8_t(x * 3 + y)};
                v_gotoxy(int16_t(x), int16_t(y));
                v_putcha(cell, 1);
            }
    }
    // Character in the low byte and attribute in the high byte, the same word that pc::peekw reads
    // from text memory: a blank with attribute 7 is 0x0720. The row-by-row order is what at()
    // relies on.
    static std::vector<uint16_t> cells() {
        std::vector<uint16_t> v;
        for (int y = 1; y <= 25; y++)
            for (int x = 1; x <= 80; x++) v.push_back(uint16_t(char_at(x, y) | attr_at(x, y) << 8));
        return v;
    }
    // Index of (x, y) in cells().
    static size_t at(int x, int y) { return size_t((y - 1) * 80 + x - 1); }
    // Every cell of the screen is want(x, y).
    template <class F> static void expect_screen(F want) {
        // The screen is read once, before the comparison. ASSERT_EQ stops at the first wrong cell,
        // so a shifted block gives one message and not up to 2000.
        const auto now = cells();
        for (int y = 1; y <= 25; y++)
            for (int x = 1; x <= 80; x++) ASSERT_EQ(now[at(x, y)], want(x, y)) << "cell " << x << "," << y;
    }
};

// ---- state and modes -------------------------------------------------------

TEST_F(Video, StartsWithAttribute7And25RowsAndWritesWithTheAttributeSet) {
    EXPECT_EQ(v_getattr(), 7);
    EXPECT_EQ(v_getrows(), 25);
    v_setattr(15);
    EXPECT_EQ(v_getattr(), 15);
    v_gotoxy(1, 1);
    v_putch('A', 1);
    EXPECT_EQ(attr_at(1, 1), 15);
}

TEST_F(Video, ResetStateForgetsAttributeRowsAndHook) {
    v_setattr(112);
    v_setrows(50);
    // The unary plus turns the lambda into a plain function pointer. The mask names hide, so the
    // hide call after the reset would run the hook if it were still in place; the shape 0x2000
    // shows that the built-in operation ran.
    v_cursor(video::cursor::hook, +[](int16_t, const CursorArgs &) { FAIL() << "hook survived the reset"; }, video::cursor::hide);
    video::reset_state();
    EXPECT_EQ(v_getattr(), 7);
    EXPECT_EQ(v_getrows(), 25);
    v_cursor(video::cursor::hide);
    EXPECT_EQ(v_getshape(), 0x2000);
}

TEST_F(Video, ModeIsReadAndSetThroughTheBios) {
    EXPECT_EQ(v_getmode(), 3);
    v_putch('A', 1);
    // Bit 7 is a flag and not part of the mode number, so 0x82 reads back as mode 2 and the 'A' is
    // still there. Mode 3 without the flag clears the screen below.
    v_setmode(0x82); // keep the screen memory
    EXPECT_EQ(v_getmode(), 2);
    EXPECT_EQ(char_at(1, 1), 'A');
    v_setmode(3);
    EXPECT_EQ(char_at(1, 1), ' ');
    v_setmode(0x107); // only the low byte counts
    EXPECT_EQ(v_getmode(), 7);
    EXPECT_EQ(v_getrows(), 25);
}

TEST_F(Video, AdapterCodeForEveryKindAndCombination) {
    struct Case {
        const char *what;
        Adapter kind;
        uint8_t mode;
        std::function<void()> tweak;
        int16_t code;
    };
    const auto none = [] {};
    // Even codes stand for monochrome and odd ones for colour, in the pairs 0/1, 2/3 and 4/5.
    // Three inputs are varied: the display code, the CRT controller port at 0040:0063, where 3B4h
    // means monochrome, and bit 3 of 0040:0087, which marks an EGA as inactive. Both 0x08 and 0x68
    // have that bit set.
    const Case cases[] = {
        {"mda", Adapter::mda, 7, none, 0},
        {"cga", Adapter::cga, 3, none, 1},
        {"ega mono", Adapter::ega_mono, 7, none, 2},
        {"ega colour", Adapter::ega_colour, 3, none, 3},
        {"vga mono", Adapter::vga_mono, 7, none, 4},
        {"vga colour", Adapter::vga_colour, 3, none, 5},
        {"inactive ega beside a cga", Adapter::ega_inactive, 3, none, 1},
        {"inactive ega, mono port", Adapter::ega_inactive, 3, [] { pc::pokew(0x40, 0x63, 0x3B4); }, 0},
        {"ega reported active on a vga", Adapter::vga_colour, 3, [] { pc::set_display_code(0x04); }, 3},
        {"vga without the combination service", Adapter::vga_colour, 3, [] { pc::set_display_code(-1); }, 3},
        {"vga mono without the combination service", Adapter::vga_mono, 7, [] { pc::set_display_code(-1); }, 2},
        {"vga colour display code on an ega", Adapter::ega_colour, 3, [] { pc::set_display_code(0x08); }, 5},
        {"vga mono display code on a cga", Adapter::cga, 3, [] { pc::set_display_code(0x07); }, 4},
        {"ega made inactive", Adapter::ega_colour, 3, [] { pc::pokeb(0x40, 0x87, 0x08); }, 1},
        {"ega mono made inactive", Adapter::ega_mono, 7, [] { pc::pokeb(0x40, 0x87, 0x68); }, 0},
        {"ega mono in its graphics mode", Adapter::ega_mono, 0x0F, none, 2},
        {"vga mono in a colour mode, no combination service", Adapter::vga_mono, 3, [] { pc::set_display_code(-1); }, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        power(c.kind, c.mode);
        // The tweak has to follow power(), which sets up the machine anew and would undo it.
        c.tweak();
        EXPECT_EQ(v_aa(), c.code);
    }
}

TEST_F(Video, AdapterIsAskedAfreshOnEveryCall) {
    EXPECT_EQ(v_aa(), 5);
    // The machine is changed without a reset in between, so a remembered answer would stay at 5.
    // Losing the display code gives 3, the monochrome port then turns that into 2, and a display
    // code of 7 gives 4 again from the VGA pair.
    pc::set_display_code(-1);
    EXPECT_EQ(v_aa(), 3);
    pc::pokew(0x40, 0x63, 0x3B4);
    EXPECT_EQ(v_aa(), 2);
    pc::set_display_code(0x07);
    EXPECT_EQ(v_aa(), 4);
}

// ---- characters and the cursor -------------------------------------------

TEST_F(Video, CursorMovesReadsAndReadsBack) {
    v_gotoxy(10, 5);
    v_putch('A', 1);
    EXPECT_EQ(v_wherex(), 11);
    EXPECT_EQ(v_wherey(), 5);
    // Writing moved the cursor on to column 11, and v_getch reads the cell under the cursor, so
    // the test has to go back first.
    v_gotoxy(10, 5);
    EXPECT_EQ(v_getch(), 65);
    v_gotoxy(10, 6);
    v_putch(-70, 1);
    v_gotoxy(10, 6);
    EXPECT_EQ(v_getch(), 0xBA); // 0..255, not sign-extended
}

TEST_F(Video, GotoxyHandsBytesOverUnchecked) {
    v_gotoxy(0, 0);
    // 0 - 1 is -1, whose low byte is FFh for both column and row. Reading back adds 1 to the
    // unsigned byte, which gives 256 and not 0.
    EXPECT_EQ(pc::peekw(0x40, 0x50), 0xFFFF);
    EXPECT_EQ(v_wherex(), 256);
    // 0x1FF - 1 = 0x1FE, low byte 254, read back as 255; 0x203 - 1 = 0x202, low byte 2, read back
    // as 3.
    v_gotoxy(0x1FF, 0x203); // only the low bytes of x - 1 and y - 1 reach the BIOS
    EXPECT_EQ(v_wherex(), 255);
    EXPECT_EQ(v_wherey(), 3);
}

TEST_F(Video, PutchReturnsItsArgumentAndWritesTheLowByte) {
    v_gotoxy(1, 1);
    EXPECT_EQ(v_putch(-70, 1), -70);
    EXPECT_EQ(char_at(1, 1), 0xBA);
    // The second argument is a repeat count, and the return value keeps the high byte that the
    // screen drops. The calls write 1 + 2 + 1 cells from column 1, so the cursor ends in column 5.
    EXPECT_EQ(v_putch(0x1241, 2), 0x1241);
    EXPECT_EQ(char_at(2, 1), 'A');
    EXPECT_EQ(char_at(3, 1), 'A');
    EXPECT_EQ(attr_at(3, 1), 7);
    EXPECT_EQ(v_putch(0, 1), 0); // the zero character is stored too
    EXPECT_EQ(char_at(4, 1), 0);
    EXPECT_EQ(v_wherex(), 5);
}

TEST_F(Video, NothingToWriteLeavesScreenAndCursor) {
    v_gotoxy(7, 3);
    // The whole window is compared, not just the 80 by 25 cells, so a stray write off the screen
    // would be noticed too.
    const auto before = adapter_window();
    EXPECT_EQ(v_putch('x', 0), 'x');
    EXPECT_EQ(v_putch('x', -5), 'x');
    EXPECT_EQ(v_cputs(""), 0);
    EXPECT_EQ(v_putcha("x\x07", 0), 0);
    // v_putcha hands its count back even when it is negative and nothing has been written.
    EXPECT_EQ(v_putcha("x\x07", -1), -1);
    EXPECT_EQ(adapter_window(), before);
    EXPECT_EQ(v_wherex(), 7);
    EXPECT_EQ(v_wherey(), 3);
}

// Each writer puts n cells 'a', 'b', ... from the cursor on.
using Writer = void (*)(int n);
void write_putch(int n) { v_putch('a', int16_t(n)); }
void write_cputs(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += char('a');
    v_cputs(s.c_str());
}
// The cells carry attribute 7, which is also the layer's attribute after power(). All three
// writers thus leave the same word, 0x0761, and one check serves them all.
void write_putcha(int n) {
    std::vector<uint8_t> c;
    for (int i = 0; i < n; i++) c.insert(c.end(), {uint8_t('a'), 7});
    v_putcha(c.data(), int16_t(n));
}

TEST_F(Video, RunsGoOnPastTheRowAndTheScreenWithoutClipping) {
    struct Case {
        int x, y, n;
        int end_x, end_y;
    };
    // The first case covers columns 78 to 80 of row 3 and columns 1 and 2 of row 4, so the cursor
    // ends at (3, 4).
    const Case cases[] = {
        {78, 3, 5, 3, 4},   // wraps to the next row
        {41, 25, 40, 1, 26}, // fills the last cell: the cursor goes below the screen
        {80, 25, 1, 1, 26},
        {1, 1, 80, 1, 2},
        {1, 26, 3, 4, 26}, // below the screen, into the memory that follows it
    };
    const std::pair<const char *, Writer> writers[] = {
        {"putch", write_putch}, {"cputs", write_cputs}, {"putcha", write_putcha}};
    for (auto [name, write] : writers)
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << name << " " << c.n << " from " << c.x << "," << c.y);
            power(Adapter::vga_colour, 3);
            v_gotoxy(int16_t(c.x), int16_t(c.y));
            write(c.n);
            EXPECT_EQ(v_wherex(), c.end_x);
            EXPECT_EQ(v_wherey(), c.end_y);
            // Zero-based cell number in the page: for (78, 3) it is 2 * 80 + 77 = 237, at byte
            // offset 474.
            const int first = (c.y - 1) * 80 + c.x - 1;
            // The loop takes in one cell before the run and one after it, which must still be
            // blank. std::max covers the run that starts at (1, 1) and has no cell before it.
            for (int i = std::max(first - 1, 0); i <= first + c.n; i++) {
                const uint16_t cell = pc::peekw(0xB800, uint16_t(2 * i));
                const bool inside = i >= first && i < first + c.n;
                EXPECT_EQ(cell, inside ? 0x0761 : 0x0720) << "cell " << i;
            }
        }
}

TEST_F(Video, CputsReturnsItsLastCharacterAndShowsControlGlyphs) {
    v_setattr(0x1E);
    v_gotoxy(5, 2);
    EXPECT_EQ(v_cputs("abc"), 99);
    EXPECT_EQ(v_cputs("\xE9"), 0xE9); // 0..255, not sign-extended
    // CR, LF, BS, TAB and BEL are stored as glyphs and take a cell each, and the last one, 7, is
    // returned. With the four characters before them that makes nine cells from column 5, hence
    // column 14 and an unchanged row.
    EXPECT_EQ(v_cputs("\r\n\b\t\a"), 7);
    EXPECT_EQ(v_wherey(), 2);
    EXPECT_EQ(v_wherex(), 14);
    const char want[] = "abc\xE9\r\n\b\t\a";
    for (int i = 0; i < 9; i++) {
        // The cast is needed because plain char may be signed, and \xE9 would then compare as a
        // negative number.
        EXPECT_EQ(char_at(5 + i, 2), uint8_t(want[i]));
        EXPECT_EQ(attr_at(5 + i, 2), 0x1E);
    }
}

TEST_F(Video, PutchaCopiesCellsWithTheirOwnAttributes) {
    // An attribute that appears in none of the cells, so the checks show that v_putcha ignores it.
    // The zero character in the second cell shows that the count, not a terminator, ends the run.
    v_setattr(0x70);
    const uint8_t cells[] = {'A', 0x1F, 0, 0x4E, 0xBA, 0x07};
    v_gotoxy(79, 10);
    EXPECT_EQ(v_putcha(cells, 3), 3);
    EXPECT_EQ(char_at(79, 10), 'A');
    EXPECT_EQ(attr_at(79, 10), 0x1F);
    EXPECT_EQ(char_at(80, 10), 0);
    EXPECT_EQ(attr_at(80, 10), 0x4E);
    EXPECT_EQ(char_at(1, 11), 0xBA);
    EXPECT_EQ(attr_at(1, 11), 0x07);
    EXPECT_EQ(v_wherex(), 2);
    EXPECT_EQ(v_wherey(), 11);
}

TEST_F(Video, PagesAndMonochromeSegment) {
    // Mode 7 writes to B000h whatever the active page says.
    power(Adapter::vga_mono, 7);
    // Only the active page byte is changed here, without asking the BIOS to switch pages, so
    // cursor and memory can be seen to follow different rules.
    pc::pokeb(0x40, 0x62, 1);
    v_gotoxy(3, 1);
    v_putch('M', 1);
    // Column 3 is the third cell, at byte offset 4; 0x4D is 'M'.
    EXPECT_EQ(pc::peekw(0xB000, 4), 0x074D);
    // Each page has a column and a row byte from 0040:0050 on, so the column of page 1 is at 0x52.
    // Zero-based it went from 2 to 3.
    EXPECT_EQ(pc::peekb(0x40, 0x52), 3); // the cursor of page 1 moved

    // Other modes write to B800h + 100h per page.
    power(Adapter::vga_colour, 3);
    pc::Regs r;
    r.ax = 0x0501; // select page 1
    pc::int10(r);
    v_gotoxy(1, 1);
    v_putch('Z', 1);
    // 100h paragraphs are 4096 bytes, the size of one page. Page 0 at B800h must stay blank.
    EXPECT_EQ(pc::peekw(0xB900, 0), 0x075A);
    EXPECT_EQ(pc::peekw(0xB800, 0), 0x0720);
    v_gotoxy(1, 1);
    EXPECT_EQ(v_getch(), 'Z');
}

TEST_F(Video, WritesFarPastTheScreenStopAtTheAdaptersEnd) {
    struct Case {
        Adapter kind;
        uint8_t mode;
    };
    const Case cases[] = {{Adapter::mda, 7}, {Adapter::cga, 3}, {Adapter::ega_mono, 7}, {Adapter::vga_colour, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(pc::adapter_name(c.kind));
        power(c.kind, c.mode);
        const auto window = adapter_window();
        auto bda = data_area();
        // The window begins at B000h, so the colour page starts 0x8000 bytes into it. Row 25 has
        // 24 rows of 160 bytes before it.
        const size_t start = (c.mode == 7 ? 0 : 0x8000) + 24 * 160; // row 25 of the page
        v_setattr(0x1E);
        v_gotoxy(1, 25);
        // 30000 cells are 60000 bytes. On the colour adapters the run starts at byte 36608 of the
        // window and would end at 96608, well past its 65536 bytes.
        EXPECT_EQ(v_putch('X', 30000), 'X');
        const auto after = adapter_window();
        size_t filled = 0;
        for (size_t i = 0; i < window.size(); i++) {
            // A byte that reads 0xFF beforehand is taken as unmapped, so the test relies on the
            // memory holding no 0xFF after power-on.
            const bool mapped = window[i] != 0xFF;
            // The start is even, so from there on even bytes hold the character and odd ones the
            // attribute.
            const uint8_t want = i < start || !mapped ? window[i] : (i & 1) ? 0x1E : 'X';
            ASSERT_EQ(after[i], want) << "byte " << i;
            filled += i >= start && mapped;
        }
        // Without this the loop would pass even if nothing had been written. Row 25 alone has 160
        // bytes, so the limit holds for an adapter whose memory ends soon after the page.
        EXPECT_GT(filled, 100u);
        // Only the cursor of page 0 has changed in the data area.
        auto now = data_area();
        // The two cursor bytes are set back to their old values so that the other 254 can be
        // compared in one go.
        now[0x50] = bda[0x50], now[0x51] = bda[0x51];
        EXPECT_EQ(now, bda);
    }
}

TEST_F(Video, PaintFillsTheBlockAndEndsAtItsCorner) {
    pattern();
    v_setattr(0x30);
    v_paint(' ', 1, 1, 80, 25);
    for (uint16_t c : cells()) ASSERT_EQ(c, 0x3020);
    EXPECT_EQ(v_wherex(), 1);
    EXPECT_EQ(v_wherey(), 1);

    // Covers columns 10 to 12 of rows 5 and 6. The cells at (13, 5) and (10, 7) are the first ones
    // outside.
    v_paint(-70, 10, 5, 3, 2);
    EXPECT_EQ(char_at(10, 5), 0xBA);
    EXPECT_EQ(char_at(12, 6), 0xBA);
    EXPECT_EQ(char_at(13, 5), ' ');
    EXPECT_EQ(char_at(10, 7), ' ');
    EXPECT_EQ(v_wherex(), 10);
    EXPECT_EQ(v_wherey(), 5);

    const auto before = adapter_window();
    v_paint('q', 30, 8, 5, 0);  // only the cursor moves
    v_paint('q', 40, 9, 5, -3);
    v_paint('q', 50, 10, 0, 4); // rows visited, nothing written
    EXPECT_EQ(adapter_window(), before);
    EXPECT_EQ(v_wherex(), 50);
    EXPECT_EQ(v_wherey(), 10);
}

// ---- cursor shape ----------------------------------------------------------

TEST_F(Video, CursorShapesFollowTheAdapter) {
    struct Case {
        Adapter kind;
        uint8_t mode;
        int16_t block, normal;
    };
    const Case cases[] = {
        {Adapter::mda, 7, 0x000D, 0x0C0D},        {Adapter::cga, 3, 0x0007, 0x0607},
        {Adapter::ega_mono, 7, 0x001E, 0x0C00},   {Adapter::ega_colour, 3, 0x001E, 0x0C00},
        {Adapter::vga_mono, 7, 0x0007, 0x0607},   {Adapter::vga_colour, 3, 0x0007, 0x0607},
        {Adapter::ega_inactive, 3, 0x0007, 0x0607},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(pc::adapter_name(c.kind));
        power(c.kind, c.mode);
        v_cursor(video::cursor::block);
        EXPECT_EQ(v_getshape(), c.block);
        // Hiding comes between the two visible shapes, so the normal shape cannot pass as a
        // leftover of the block.
        v_cursor(video::cursor::hide);
        EXPECT_EQ(v_getshape(), 0x2000);
        v_cursor(video::cursor::normal);
        EXPECT_EQ(v_getshape(), c.normal);
    }
}

TEST_F(Video, EgaNormalCursorSitsTwoLinesAboveTheCharacterHeight) {
    power(Adapter::ega_colour, 3);
    pc::pokew(0x40, 0x85, 8);
    v_cursor(video::cursor::normal);
    EXPECT_EQ(v_getshape(), 0x0600);
    // A VGA that answers as an EGA gives its own height.
    power(Adapter::vga_colour, 3);
    pc::set_display_code(-1);
    v_cursor(video::cursor::normal);
    EXPECT_EQ(v_getshape(), 0x0E00);
}

TEST_F(Video, ShapeIsSavedAndRestored) {
    v_setshape(0x0102);
    EXPECT_EQ(v_getshape(), 0x0102);
    v_cursor(video::cursor::hide);
    int16_t w = 0;
    // Save takes the address of a 16-bit word, while restore takes the value itself.
    v_cursor(video::cursor::save, &w);
    EXPECT_EQ(w, 0x2000);
    v_cursor(video::cursor::normal);
    EXPECT_EQ(v_getshape(), 0x0607);
    v_cursor(video::cursor::restore, w);
    EXPECT_EQ(v_getshape(), 0x2000);
    v_cursor(video::cursor::save); // no place to save into: nothing happens
    EXPECT_EQ(v_getshape(), 0x2000);
}

TEST_F(Video, OtherOperationsDoNothing) {
    v_setshape(0x0304);
    // Operations are matched as whole numbers, not bit by bit: 3 contains the bit of hide (2) and
    // 5 that of normal (4), yet neither does anything.
    for (int op : {0, 3, 5, 6, 7, 9, 15, 17, 64, -1}) {
        SCOPED_TRACE(op);
        v_cursor(op);
        EXPECT_EQ(v_getshape(), 0x0304);
    }
}

// The arguments are held by value so that a test can look at them after the hook has returned.
struct HookCall {
    int16_t op;
    CursorArgs args;
};
// The hook is a plain function pointer and can carry no state, so its calls are gathered here.
// Tests that use it must clear the list first.
std::vector<HookCall> hook_calls;
void record(int16_t op, const CursorArgs &args) { hook_calls.push_back({op, args}); }

TEST_F(Video, HookTakesTheOperationsOfItsMask) {
    hook_calls.clear();
    v_setshape(0x0304);
    v_cursor(video::cursor::hook, record, video::cursor::hide | video::cursor::normal);
    v_cursor(video::cursor::hide);
    v_cursor(video::cursor::normal);
    // The hook replaces the built-in work rather than adding to it: hide and normal were both
    // recorded, and the shape has not changed.
    EXPECT_EQ(v_getshape(), 0x0304);
    v_cursor(video::cursor::block); // not in the mask
    EXPECT_EQ(v_getshape(), 0x0007);
    // The mask is 2 | 4 = 6, and 3 & 6 = 2 is not zero. The hook is therefore called, with the
    // full operation number 3, although 3 does nothing when no hook takes it.
    v_cursor(3); // shares bit 2 with the mask
    ASSERT_EQ(hook_calls.size(), 3u);
    EXPECT_EQ(hook_calls[0].op, 2);
    EXPECT_EQ(hook_calls[1].op, 4);
    EXPECT_EQ(hook_calls[2].op, 3);

    // A null pointer removes the hook, and hide works on the real cursor again.
    v_cursor(video::cursor::hook, nullptr);
    v_cursor(video::cursor::hide);
    EXPECT_EQ(v_getshape(), 0x2000);
    EXPECT_EQ(hook_calls.size(), 3u);
}

TEST_F(Video, HookReadsTheFurtherArguments) {
    hook_calls.clear();
    v_cursor(video::cursor::hook, record, video::cursor::save | video::cursor::restore);
    int16_t w = 0x55;
    v_cursor(video::cursor::save, &w);
    v_cursor(video::cursor::restore, 0x1234);
    EXPECT_EQ(w, 0x55); // the built-in save was not done
    ASSERT_EQ(hook_calls.size(), 2u);
    EXPECT_EQ(hook_calls[0].args.pointer(0), &w);
    EXPECT_EQ(hook_calls[1].args.integer(0), 0x1234);
    EXPECT_EQ(hook_calls[1].args.integer(1), 0); // missing ones read as 0

    // A mask of 0 takes nothing; the hook operation never reaches a hook.
    v_cursor(video::cursor::hook, record, 0);
    v_cursor(video::cursor::hide);
    // Even a mask that names the hook operation does not send the next call, which removes the
    // hook, to record(). The count stays at 2.
    v_cursor(video::cursor::hook, record, video::cursor::hook);
    v_cursor(video::cursor::hook, nullptr, 0xFF);
    v_cursor(video::cursor::hook);
    EXPECT_EQ(hook_calls.size(), 2u);
    v_cursor(video::cursor::normal);
    EXPECT_EQ(v_getshape(), 0x0607);
}

// ---- screen blocks ---------------------------------------------------------

TEST_F(Video, SavedBlockComesBackExactlyAndNothingElseIsTouched) {
    pattern();
    const auto screen = cells();
    v_gotoxy(3, 3);
    v_setattr(0x4F);
    // Two bytes per cell: 29 * 7 * 2 = 406. The second row starts at byte 58, and the last cell is
    // (38, 11), from 10 + 29 - 1 and 5 + 7 - 1.
    std::vector<uint8_t> buf(29 * 7 * 2);
    v_screen(video::screen::save, 10, 5, 29, 7, buf.data());
    // Row by row, character then attribute, as on the screen.
    EXPECT_EQ(buf[0], char_at(10, 5));
    EXPECT_EQ(buf[1], attr_at(10, 5));
    EXPECT_EQ(buf[2 * 29], char_at(10, 6));
    EXPECT_EQ(buf.back(), attr_at(38, 11));

    v_paint('#', 10, 5, 29, 7);
    expect_screen([&](int x, int y) {
        const bool inside = x >= 10 && x <= 38 && y >= 5 && y <= 11;
        return inside ? uint16_t(0x4F23) : screen[at(x, y)];
    });

    // v_paint left the cursor at (10, 5), so it is placed again before checking that restore does
    // not move it.
    v_gotoxy(3, 3);
    v_screen(video::screen::restore, 10, 5, 29, 7, buf.data());
    EXPECT_EQ(cells(), screen);
    EXPECT_EQ(v_wherex(), 3); // the cursor and attribute stay
    EXPECT_EQ(v_getattr(), 0x4F);
}

TEST_F(Video, NestedSavesUndoneInReverseOrder) {
    pattern();
    const auto screen = cells();
    std::vector<uint8_t> outer(30 * 10 * 2), inner(20 * 5 * 2);
    v_screen(video::screen::save, 5, 3, 30, 10, outer.data());
    v_paint('1', 5, 3, 30, 10);
    v_screen(video::screen::save, 20, 8, 20, 5, inner.data());
    v_paint('2', 20, 8, 20, 5);
    // The blocks overlap in columns 20 to 34 of rows 8 to 12, where the inner buffer holds the '1'
    // cells. Restoring the outer block first would let the inner one put those back over the
    // pattern.
    v_screen(video::screen::restore, 20, 8, 20, 5, inner.data());
    v_screen(video::screen::restore, 5, 3, 30, 10, outer.data());
    EXPECT_EQ(cells(), screen);
}

TEST_F(Video, OnlyTheLowByteOfTheOperationCounts) {
    const struct {
        // A low byte of 0 saves and every other value tried here restores: -256 is FF00h and
        // saves, 0x101 has low byte 1 and restores.
        int16_t op;
        bool saves;
    } cases[] = {{0, true}, {256, true}, {-256, true}, {1, false}, {2, false}, {-1, false}, {0x101, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        power(Adapter::vga_colour, 3);
        v_putch('s', 2);
        // Screen and buffer start out different. Afterwards both hold 's' if the block was saved
        // and both hold 'b' if it was restored, so one pair of checks tells the direction.
        uint8_t buf[4] = {'b', 0x70, 'b', 0x70};
        v_screen(c.op, 1, 1, 2, 1, buf);
        EXPECT_EQ(char_at(1, 1), c.saves ? 's' : 'b');
        EXPECT_EQ(buf[0], c.saves ? 's' : 'b');
        EXPECT_EQ(buf[1], c.saves ? 7 : 0x70);
    }
}

TEST_F(Video, BottomRowSavesIntoOneRowOfCells) {
    v_gotoxy(1, 25);
    v_cputs("bottom");
    std::vector<uint8_t> buf(160); // exactly the row: the sanitizers watch its end
    v_screen(video::screen::save, 1, 25, 80, 1, buf.data());
    // memcmp with a length is used because the bytes are cells: six letters and the first blank,
    // each followed by attribute 7.
    EXPECT_EQ(std::memcmp(buf.data(), "b\x07o\x07t\x07t\x07o\x07m\x07 \x07", 14), 0);
    EXPECT_EQ(buf[158], ' ');
}

TEST_F(Video, EmptyBlocks) {
    pattern();
    const auto before = adapter_window();
    uint8_t buf[4] = {1, 2, 3, 4};
    v_screen(video::screen::restore, 10, 10, 0, 5, buf); // width 0 copies nothing
    v_screen(video::screen::save, 10, 10, 0, 5, buf);
    EXPECT_EQ(adapter_window(), before);
    EXPECT_EQ(buf[0], 1);
    // A height of 0 or less copies nothing either way, into a buffer sized
    // for none (the sanitizers watch it).
    for (int16_t height : {0, -1, -32768}) {
        for (int16_t op : {video::screen::save, video::screen::restore}) {
            SCOPED_TRACE(height);
            // An array of length 0 gives a valid pointer with no byte behind it, so reading or
            // writing even one byte is an error the sanitizers can report. The height -32768 is
            // the lowest an int16_t can hold.
            std::unique_ptr<uint8_t[]> none(new uint8_t[0]);
            v_screen(op, 10, 10, 2, height, none.get());
        }
    }
    v_screen(video::screen::save, 10, 10, 2, 0, buf);
    // Width times height is +9 here, so a check of the product alone would take this for a block
    // of nine cells.
    v_screen(video::screen::restore, 10, 10, -3, -3, buf);
    EXPECT_EQ(adapter_window(), before);
    EXPECT_EQ(buf[0], 1);
}

TEST_F(Video, BlockPastTheRightEdgeGoesOnInTheNextRow) {
    uint8_t row[] = {'a', 7, 'b', 7, 'c', 7, 'd', 7};
    v_screen(video::screen::restore, 79, 1, 4, 1, row);
    EXPECT_EQ(char_at(79, 1), 'a');
    EXPECT_EQ(char_at(80, 1), 'b');
    EXPECT_EQ(char_at(1, 2), 'c');
    EXPECT_EQ(char_at(2, 2), 'd');
}

TEST_F(Video, BlocksFarOffTheScreenAreDroppedAtTheAdaptersEnd) {
    pattern();
    const auto window = adapter_window();
    const auto bda = data_area();
    std::vector<uint8_t> buf(80 * 200 * 2, 'Z');
    // Row 30000 begins 29999 * 160 = 4799840 bytes into the page, beyond the 1048576 bytes of the
    // first megabyte. Row -30000 below gives an offset of about the same size but negative.
    v_screen(video::screen::restore, 1, 30000, 80, 200, buf.data());  // far past the megabyte
    v_screen(video::screen::restore, 1, -30000, 80, 200, buf.data()); // below address 0
    v_screen(video::screen::restore, 300, 20000, 80, 200, buf.data());
    EXPECT_EQ(adapter_window(), window);
    EXPECT_EQ(data_area(), bda);
    // Saved from where nothing is mapped, a block reads as FFh.
    v_screen(video::screen::save, 1, 30000, 80, 2, buf.data());
    EXPECT_EQ(buf[0], 0xFF);
    EXPECT_EQ(buf[319], 0xFF);

    // A restore that runs on past the adapter's memory stops at its end.
    std::fill(buf.begin(), buf.end(), 'Z');
    v_screen(video::screen::restore, 1, 200, 80, 100, buf.data());
    const auto after = adapter_window();
    // 32768 + 199 * 160 = 64608, which leaves 928 bytes up to the end of the window, while the
    // block has 16000.
    const size_t start = 0x8000 + 199 * 160;
    EXPECT_EQ(after[start], 'Z');
    EXPECT_EQ(after[0xFFFF], 'Z'); // the adapter's last byte
    for (size_t i = 0; i < window.size(); i++) {
        if (i < start || window[i] == 0xFF) {
            ASSERT_EQ(after[i], window[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(data_area(), bda);
}

TEST_F(Video, ScrollMovesTheBlockThroughTheBios) {
    pattern();
    const auto screen = cells();
    v_gotoxy(2, 2);
    v_scroll(10, 5, 20, 10, 0, 1, 112);
    // Direction 0 moves the text up: rows 5 to 13 take the row below them, and row 14 is filled
    // with blanks in attribute 112, which is 0x70.
    expect_screen([&](int x, int y) {
        const bool inside = x >= 10 && x <= 29 && y >= 5 && y <= 14;
        if (!inside) return screen[at(x, y)];
        return y == 14 ? uint16_t(0x7020) : screen[at(x, y + 1)];
    });
    v_scroll(10, 5, 20, 10, 1, 2, 0x1E); // down by two
    EXPECT_EQ(char_at(10, 5), ' ');
    EXPECT_EQ(attr_at(10, 6), 0x1E);
    // Row 7 now has what was in row 5 after the first scroll, and that had come from row 6 of the
    // original pattern.
    EXPECT_EQ(cells()[at(10, 7)], screen[at(10, 6)]);
    EXPECT_EQ(v_wherex(), 2);
    EXPECT_EQ(v_wherey(), 2);

    // A line count of 0 blanks the whole block instead of moving it.
    v_scroll(1, 1, 80, 25, 0, 0, 7);
    for (uint16_t c : cells()) ASSERT_EQ(c, 0x0720);
}

TEST_F(Video, DoubleBorderTakesTheOuterCells) {
    pattern();
    const auto screen = cells();
    v_setattr(0x1F);
    v_border(1, 10, 5, 20, 6);
    EXPECT_EQ(char_at(10, 5), 0xC9);
    EXPECT_EQ(char_at(29, 5), 0xBB);
    EXPECT_EQ(char_at(10, 10), 0xC8);
    EXPECT_EQ(char_at(29, 10), 0xBC);
    for (int x = 11; x <= 28; x++) {
        EXPECT_EQ(char_at(x, 5), 0xCD);
        EXPECT_EQ(char_at(x, 10), 0xCD);
    }
    for (int y = 6; y <= 9; y++) {
        EXPECT_EQ(char_at(10, y), 0xBA);
        EXPECT_EQ(char_at(29, y), 0xBA);
        EXPECT_EQ(attr_at(29, y), 0x1F);
        for (int x = 11; x <= 28; x++) EXPECT_EQ(cells()[at(x, y)], screen[at(x, y)]);
    }
    EXPECT_EQ(char_at(30, 5), screen[at(30, 5)] & 0xFF);
    // The bottom right corner at (29, 10) is the last cell drawn, and the cursor stays just behind
    // it.
    EXPECT_EQ(v_wherex(), 30);
    EXPECT_EQ(v_wherey(), 10);
}

TEST_F(Video, BorderStyles) {
    const struct {
        int16_t style;
        uint8_t corner, line;
    } cases[] = {{0, 0xDA, 0xC4}, {2, 0xDB, 0xDB}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.style);
        power(Adapter::vga_colour, 3);
        v_border(c.style, 1, 1, 4, 3);
        EXPECT_EQ(char_at(1, 1), c.corner);
        EXPECT_EQ(char_at(2, 1), c.line);
        EXPECT_EQ(char_at(3, 3), c.line);
    }
    // A 2 by 2 box has no room for lines between its corners. The cells at column 42 show that an
    // empty run really writes nothing.
    v_border(0, 40, 10, 2, 2); // the four corners only
    EXPECT_EQ(char_at(40, 10), 0xDA);
    EXPECT_EQ(char_at(41, 10), 0xBF);
    EXPECT_EQ(char_at(40, 11), 0xC0);
    EXPECT_EQ(char_at(41, 11), 0xD9);
    EXPECT_EQ(char_at(42, 10), ' ');
    EXPECT_EQ(char_at(42, 11), ' ');

    // No border, and styles past it, draw nothing and leave the cursor.
    const auto before = adapter_window();
    v_gotoxy(7, 7);
    for (int16_t style : {3, 4, -1, 1000}) v_border(style, 1, 1, 10, 10);
    EXPECT_EQ(adapter_window(), before);
    EXPECT_EQ(v_wherex(), 7);
    EXPECT_EQ(v_wherey(), 7);
}

TEST_F(Video, ShadowGivesAttribute7BelowAndRight) {
    pattern();
    const auto screen = cells();
    v_setattr(0x70);
    v_gotoxy(4, 4);
    v_shadow(10, 5, 20, 6);
    expect_screen([&](int x, int y) {
        // The shadow is the block's outline moved one cell right and down: row 5 + 6 = 11 in
        // columns 11 to 30, and column 10 + 20 = 30 in rows 6 to 11. Characters stay and only the
        // attribute becomes 7, whatever v_setattr has chosen.
        const bool shade = (y == 11 && x >= 11 && x <= 30) || (x == 30 && y >= 6 && y <= 11);
        const uint16_t was = screen[at(x, y)];
        return shade ? uint16_t((was & 0xFF) | 0x0700) : was;
    });
    EXPECT_EQ(v_wherex(), 4);
    EXPECT_EQ(v_getattr(), 0x70);
}

// ---- rows, set-up and clean-up ---------------------------------------------

TEST_F(Video, FiftyRowsOnAVga) {
    const struct {
        Adapter kind;
        uint8_t mode;
        int16_t mode_after;
    } cases[] = {{Adapter::vga_colour, 3, 3}, {Adapter::vga_colour, 1, 3}, {Adapter::vga_mono, 7, 2}};
    // The 40-column mode 1 becomes 3 and monochrome mode 7 becomes 2. Going back to 25 rows keeps
    // the new mode and does not return to the first one.
    for (const auto &c : cases) {
        SCOPED_TRACE(pc::adapter_name(c.kind));
        power(c.kind, c.mode);
        v_putch('x', 1);
        v_setrows(50);
        EXPECT_EQ(v_getrows(), 50);
        EXPECT_EQ(v_getmode(), c.mode_after);
        // v_getrows gives the layer's own count and pc::screen() that of the machine, so both are
        // checked. Characters 8 lines high make 50 rows out of 400 scan lines.
        EXPECT_EQ(pc::screen().rows, 50);
        EXPECT_EQ(pc::peekw(0x40, 0x85), 8);
        EXPECT_EQ(char_at(1, 1), ' ');
        v_setrows(25); // the mode again, with its own font
        EXPECT_EQ(v_getrows(), 25);
        EXPECT_EQ(v_getmode(), c.mode_after);
        EXPECT_EQ(pc::screen().rows, 25);
    }
}

TEST_F(Video, RowCountsThatCannotBeHadFallBackTo25AndLeaveTheScreen) {
    const struct {
        Adapter kind;
        uint8_t mode;
        int16_t rows;
    } cases[] = {
        {Adapter::vga_colour, 3, 43}, {Adapter::vga_colour, 3, 0},   {Adapter::vga_colour, 3, -50},
        {Adapter::ega_colour, 3, 50}, {Adapter::ega_mono, 7, 50},    {Adapter::cga, 3, 50},
        {Adapter::mda, 7, 50},        {Adapter::ega_inactive, 3, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << pc::adapter_name(c.kind) << " " << c.rows);
        power(c.kind, c.mode);
        pattern();
        v_gotoxy(5, 6);
        const auto window = adapter_window();
        const auto bda = data_area();
        // A refused count sets no mode: text, cursor and the rest of the data area stay as they
        // were. Asking for 25 directly is different and clears the screen, as the next test shows.
        v_setrows(c.rows);
        EXPECT_EQ(v_getrows(), 25);
        EXPECT_EQ(adapter_window(), window);
        EXPECT_EQ(data_area(), bda);
    }
}

TEST_F(Video, TwentyFiveRowsAlwaysSetsTheModeAgain) {
    power(Adapter::vga_colour, 2);
    pattern();
    v_setrows(25);
    EXPECT_EQ(v_getmode(), 2);
    EXPECT_EQ(char_at(1, 1), ' ');
    EXPECT_EQ(attr_at(80, 25), 7);
}

TEST_F(Video, SetupKeepsMonoAndGreyModesElseSetsColour) {
    const struct {
        Adapter kind;
        uint8_t mode;
        int16_t rows, result, mode_after, rows_after;
    } cases[] = {
        {Adapter::vga_colour, 3, 25, 3, 3, 25}, {Adapter::vga_colour, 2, 25, 2, 2, 25},
        {Adapter::vga_colour, 1, 25, 3, 3, 25}, {Adapter::mda, 7, 25, 7, 7, 25},
        {Adapter::vga_colour, 3, 50, 3, 3, 50}, {Adapter::vga_mono, 7, 50, 7, 2, 50},
        {Adapter::ega_colour, 0, 50, 3, 3, 25}, {Adapter::vga_colour, 3, 43, 3, 3, 25},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << pc::adapter_name(c.kind) << " mode " << int(c.mode) << " rows " << c.rows);
        power(c.kind, c.mode);
        v_putch('x', 1);
        EXPECT_EQ(v_setup(c.rows), c.result);
        EXPECT_EQ(v_getmode(), c.mode_after);
        EXPECT_EQ(v_getrows(), c.rows_after);
        EXPECT_EQ(pc::screen().rows, c.rows_after);
        // The screen is cleared even for 43 rows, a count that v_setrows alone refuses without
        // touching the screen.
        EXPECT_EQ(char_at(1, 1), ' ');
    }
}

TEST_F(Video, CleanupGivesTheStandardScreen) {
    v_setup(50);
    v_setattr(0x70);
    v_cursor(video::cursor::hide);
    // Row 40 exists only in the 50-row screen, so the clean-up starts from a cursor and text below
    // row 25.
    v_gotoxy(30, 40);
    v_cputs("left over");
    v_cleanup();
    EXPECT_EQ(v_getrows(), 25);
    EXPECT_EQ(pc::screen().rows, 25);
    EXPECT_EQ(v_getattr(), 7);
    for (uint16_t c : cells()) ASSERT_EQ(c, 0x0720);
    EXPECT_EQ(v_wherex(), 1);
    EXPECT_EQ(v_wherey(), 1);
    EXPECT_EQ(v_getshape(), 0x0607);

    // Monochrome has to be checked apart, since clean-up must keep mode 7 there and give the
    // cursor that belongs to the MDA.
    power(Adapter::mda, 7);
    v_cleanup();
    EXPECT_EQ(v_getmode(), 7);
    EXPECT_EQ(v_getshape(), 0x0C0D);
}

} // namespace
