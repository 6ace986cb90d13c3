// The emulated PC: adapter kinds, mode sets, bounded memory, the keyboard queue.
#include "host/headless.h"
#include "pc/keyboard.h"
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using pc::Adapter;
using pc::Regs;

// Registers that are not given go in as zero, so a call naming only AX also asks for page 0. The
// service writes its answer into the same block, and the copy handed back is how the tests read
// results.
Regs call10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    pc::int10(r);
    return r;
}

TEST(Machine, ModeSetFillsDataAreaAndBlanksScreen) {
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3));
    // 0x4141 is a marker: a cleared screen holds 0x0720, so reading this cell afterwards tells
    // whether the mode set wiped memory.
    pc::pokew(0xB800, 0, 0x4141);
    call10(0x0002); // mode 2
    EXPECT_EQ(pc::peekb(0x40, 0x49), 2);
    EXPECT_EQ(pc::peekw(0x40, 0x4A), 80);
    // This byte holds the number of the last row, counted from 0, so 24 stands for 25 rows.
    EXPECT_EQ(pc::peekb(0x40, 0x84), 24);
    // A cell keeps its character in the low byte and its attribute in the high one: 0x0720 is a
    // space in attribute 07.
    EXPECT_EQ(pc::peekw(0xB800, 0), 0x0720);
    pc::pokew(0xB800, 0, 0x4141);
    // Bit 7 of AL asks for the mode set without the clearing: 0x83 is 0x80 + 3, so the marker must
    // still be there.
    call10(0x0083); // mode 3, keep memory
    EXPECT_EQ(pc::peekw(0xB800, 0), 0x4141);
    call10(0x0001);
    EXPECT_EQ(pc::peekw(0x40, 0x4A), 40);
    // AH=0Fh reports the mode in AL and the column count in AH, so after mode 1 the halves are 1
    // and 40.
    Regs r = call10(0x0F00);
    EXPECT_EQ(pc::lo(r.ax), 1);
    EXPECT_EQ(pc::hi(r.ax), 40);
}

TEST(Machine, AdapterKindsAnswerLikeTheirBios) {
    struct Case {
        Adapter kind;
        uint8_t mode;
        bool dcc;          // answers 1Ah
        uint8_t dcc_code;
        bool ega_bios;     // answers 12h/10h
        uint8_t egainfo_bit3;
        uint16_t crtport;
        uint16_t segment;  // where mode's text lives
    };
    const Case cases[] = {
        {Adapter::mda, 7, false, 0, false, 0, 0x3B4, 0xB000},
        {Adapter::cga, 3, false, 0, false, 0, 0x3D4, 0xB800},
        {Adapter::ega_mono, 7, false, 0, true, 0, 0x3B4, 0xB000},
        {Adapter::ega_colour, 3, false, 0, true, 0, 0x3D4, 0xB800},
        {Adapter::vga_mono, 7, true, 7, true, 0, 0x3B4, 0xB000},
        {Adapter::vga_colour, 3, true, 8, true, 0, 0x3D4, 0xB800},
        {Adapter::ega_inactive, 3, false, 0, true, 8, 0x3D4, 0xB800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(pc::adapter_name(c.kind));
        ASSERT_TRUE(pc::poweron(c.kind, c.mode));
        Regs r = call10(0x1A00);
        // AL comes back as 1Ah only where the service exists. Comparing that fact with a bool lets
        // one line check both the adapters that answer and those that do not.
        EXPECT_EQ(pc::lo(r.ax) == 0x1A, c.dcc);
        if (c.dcc) {
            EXPECT_EQ(pc::lo(r.bx), c.dcc_code);
        }
        r = call10(0x1200, 0x0010);
        // BL goes in as 10h, and a BIOS that knows the service replaces it with its own answer. BL
        // still at 10h therefore means that nobody answered.
        EXPECT_EQ(pc::lo(r.bx) != 0x10, c.ega_bios);
        // The mask leaves 0 or 8, never 1, which is why the table gives 8 for the inactive EGA.
        EXPECT_EQ(pc::peekb(0x40, 0x87) & 8, c.egainfo_bit3);
        EXPECT_EQ(pc::peekw(0x40, 0x63), c.crtport);
        // Written by segment and read back through screen(): the cell matches only if the screen
        // view looks at the same text memory, B000 or B800, that the mode uses.
        pc::pokew(c.segment, 0, 0x1E41);
        EXPECT_EQ(pc::cell(pc::screen(), 0, 0), 0x1E41);
    }
}

TEST(Machine, ModesTheAdapterCannotShowAreRefused) {
    EXPECT_FALSE(pc::poweron(Adapter::mda, 3));
    EXPECT_FALSE(pc::poweron(Adapter::cga, 7));
    ASSERT_TRUE(pc::poweron(Adapter::mda, 7));
    // Power-on reports a refused mode by returning false. The BIOS call has no such result, so the
    // refusal shows only in the mode byte staying at 7.
    call10(0x0003);
    EXPECT_EQ(pc::peekb(0x40, 0x49), 7);
}

TEST(Machine, ModeSetsOfEachAdapter) {
    struct Case {
        Adapter kind;
        uint8_t mode;
        bool accepted;
        // The height is that of a character in scan lines. Graphics modes have these sizes too:
        // mode 12h is 30 rows of 16, which makes 480 lines.
        int columns, rows, height;
        uint16_t crtport;
    };
    const Case cases[] = {
        {Adapter::mda, 7, true, 80, 25, 14, 0x3B4},         {Adapter::cga, 1, true, 40, 25, 8, 0x3D4},
        {Adapter::cga, 6, true, 80, 25, 8, 0x3D4},          {Adapter::ega_mono, 7, true, 80, 25, 14, 0x3B4},
        {Adapter::ega_mono, 0x0F, true, 80, 25, 14, 0x3B4}, {Adapter::ega_colour, 0x10, true, 80, 25, 14, 0x3D4},
        {Adapter::ega_mono, 3, false, 0, 0, 0, 0},          {Adapter::vga_colour, 0x13, true, 40, 25, 8, 0x3D4},
        {Adapter::vga_colour, 0x12, true, 80, 30, 16, 0x3D4}, {Adapter::vga_colour, 7, true, 80, 25, 16, 0x3B4},
        // A VGA sets every one of its modes whatever display it drives.
        {Adapter::vga_mono, 3, true, 80, 25, 16, 0x3D4},    {Adapter::vga_mono, 4, true, 40, 25, 8, 0x3D4},
        {Adapter::vga_mono, 0x13, true, 40, 25, 8, 0x3D4},  {Adapter::vga_mono, 0x0F, true, 80, 25, 14, 0x3B4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << pc::adapter_name(c.kind) << " mode " << int(c.mode));
        // The machine has to start in a mode its adapter can show, or power-on fails before the
        // mode under test is tried. The monochrome VGA can start in 3 like the colour adapters.
        ASSERT_TRUE(pc::poweron(c.kind, c.kind == Adapter::mda || c.kind == Adapter::ega_mono ? 7 : 3));
        const uint8_t before = pc::peekb(0x40, 0x49);
        call10(c.mode);
        // A refused row has zeros for its sizes. They are placeholders and are not compared; what
        // counts is that the mode byte did not move.
        if (!c.accepted) {
            EXPECT_EQ(pc::peekb(0x40, 0x49), before);
            continue;
        }
        EXPECT_EQ(pc::peekb(0x40, 0x49), c.mode);
        EXPECT_EQ(pc::peekw(0x40, 0x4A), c.columns);
        EXPECT_EQ(pc::peekb(0x40, 0x84) + 1, c.rows);
        EXPECT_EQ(pc::peekw(0x40, 0x85), c.height);
        EXPECT_EQ(pc::peekw(0x40, 0x63), c.crtport);
    }
}

TEST(Machine, EightByEightFontCountsTheScanLinesInForce) {
    // A scan-line selection waits for the next mode set; a font loaded
    // before it still divides the lines of the mode in force.
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3)); // 400 lines
    call10(0x1201, 0x0030);                            // 350 from the next mode set
    call10(0x1112, 0x0000);
    // 400 lines / 8 = 50 rows. Had the waiting selection been used already, 350 / 8 would have
    // given 43.
    EXPECT_EQ(pc::screen().rows, 50);
    call10(0x0003);
    EXPECT_EQ(pc::peekw(0x40, 0x85), 14);
    call10(0x1112, 0x0000);
    // 350 / 8 is 43.75, and the part row is dropped.
    EXPECT_EQ(pc::screen().rows, 43);
}

TEST(Machine, FiftyRowsOnVgaOnly) {
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3));
    Regs r = call10(0x1202, 0x0030);
    // AL = 12h is the sign that the scan-line selection was accepted; the EGA below must not give
    // it.
    EXPECT_EQ(pc::lo(r.ax), 0x12);
    call10(0x0003);
    call10(0x1112, 0x0000);
    EXPECT_EQ(pc::screen().rows, 50);
    // AH=11h with AL=30h returns the character height in CX: 8 after the small font is loaded, 14
    // on an EGA at its usual 350 lines.
    r = call10(0x1130);
    EXPECT_EQ(r.cx, 8);

    ASSERT_TRUE(pc::poweron(Adapter::ega_colour, 3));
    r = call10(0x1202, 0x0030);
    EXPECT_NE(pc::lo(r.ax), 0x12);
    r = call10(0x1130);
    EXPECT_EQ(r.cx, 14);
}

TEST(Machine, MemoryOutsideTheAdapterIsNotThere) {
    ASSERT_TRUE(pc::poweron(Adapter::cga, 3)); // 16K at B8000
    std::vector<uint8_t> big(100000, 0x55);
    // The copy begins at the last cell, so 2 of the 100000 bytes land and the rest are dropped
    // instead of wrapping to the start.
    pc::store(0xB800, 0x3FFE, big.data(), big.size()); // runs far past the end
    EXPECT_EQ(pc::peekw(0xB800, 0x3FFE), 0x5555);
    EXPECT_EQ(pc::peekb(0xBC00, 0), 0xFF);              // nothing beyond 16K
    // Offset 0xFFF0 is past the 16K, and only 8 words short of the segment's end. A fill that
    // wrapped would overwrite the cell at 0, and one that stepped through the whole count would
    // hardly finish.
    pc::fillw(0xB800, 0xFFF0, 0x0741, size_t(1) << 40); // a huge count
    EXPECT_EQ(pc::peekw(0xB800, 0), 0x0720);
    pc::pokeb(0x1000, 0, 1);                            // conventional memory: not there
    EXPECT_EQ(pc::peekb(0x1000, 0), 0xFF);
}

TEST(Machine, ScrollUpAndDownWithinWindow) {
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3));
    // Row y starts with the letter 'A' + y, so the first cell of a line tells which row it came
    // from. A row is 80 cells of 2 bytes, 160 in all.
    for (int y = 0; y < 25; y++) pc::pokew(0xB800, uint16_t(y * 160), uint16_t(0x0700 | ('A' + y)));
    // AL is the number of lines, BH the attribute for the emptied row, CX the top left corner and
    // DX the bottom right: row 0Ah, column 4Fh.
    call10(0x0601, 0x7000, 0x0000, 0x0A4F); // rows 0-10 up one
    EXPECT_EQ(pc::peekw(0xB800, 0), 0x0742);
    EXPECT_EQ(pc::peekw(0xB800, 10 * 160), 0x7020);
    // Row 11 lies just below the window, so its 'L' (0x4C) must not move.
    EXPECT_EQ(pc::peekw(0xB800, 11 * 160), 0x074C);
    call10(0x0701, 0x1F00, 0x0000, 0x0A4F);
    EXPECT_EQ(pc::peekw(0xB800, 0), 0x1F20);
    // The 'B' that the first scroll brought to row 0 goes back to row 1, while row 0 is blanked in
    // the new attribute 1F.
    EXPECT_EQ(pc::peekw(0xB800, 160), 0x0742);
}

TEST(Machine, CursorServices) {
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3));
    call10(0x0200, 0x0000, 0, 0x0409); // row 4, column 9
    EXPECT_EQ(pc::peekb(0x40, 0x50), 9);
    EXPECT_EQ(pc::peekb(0x40, 0x51), 4);
    call10(0x0100, 0, 0x2000);
    Regs r = call10(0x0300);
    EXPECT_EQ(r.cx, 0x2000);
    EXPECT_EQ(r.dx, 0x0409);
    // The read service takes the cell under the cursor, so the test writes at the position set
    // above: (4 * 80 + 9) * 2 = 658.
    pc::pokew(0xB800, (4 * 80 + 9) * 2, 0x1F5A);
    r = call10(0x0800);
    EXPECT_EQ(r.ax, 0x1F5A);
}

TEST(Keyboard, QueueKeepsEveryKeystrokeAndTheirShiftFlags) {
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3));
    // Keys count from 1, so that no word is 0, and the flags run through 0 to 15 again and again.
    // Losing or swapping an entry breaks one of the two sequences.
    for (int i = 0; i < 10000; i++) pc::kb_push(uint16_t(i + 1), uint8_t(i & 0x0F));
    Regs r;
    // AH=01h only looks: the zero flag is clear while a key waits, and the key stays queued, so
    // the loop below still gets 1 first.
    r.ax = 0x0100;
    pc::int16(r);
    EXPECT_FALSE(r.zf);
    EXPECT_EQ(r.ax, 1);
    for (int i = 0; i < 10000; i++) {
        r.ax = 0;
        pc::int16(r);
        ASSERT_EQ(r.ax, i + 1);
        // The flags asked for are those of the key just taken, so this call must follow the read.
        // At i = 17 the key is 18 and the flags are 1.
        r.ax = 0x0200;
        pc::int16(r);
        ASSERT_EQ(pc::lo(r.ax), i & 0x0F);
    }
    r.ax = 0x0100;
    pc::int16(r);
    EXPECT_TRUE(r.zf);
}

void read_one_key() {
    Regs r;
    pc::int16(r);
    pc::pokew(0xB800, 0, r.ax);
    // AX holds the first key now. Without this the next call would take its scan code, 1E, as the
    // function number.
    r.ax = 0;
    pc::int16(r); // the script is used up here
}

TEST(Headless, StopsTheProgramWhenTheScriptRunsOut) {
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3));
    host::Headless h;
    h.script = {{0x1E61, 0}};
    host::Outcome o = host::run(h, read_one_key);
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(pc::peekw(0xB800, 0), 0x1E61);
    // Both waits count: the one the script answered and the one that stopped the program.
    EXPECT_EQ(h.waits, 2u);
}

void sleep_and_exit() {
    rt::sleep(3);
    rt::exit(1);
}

TEST(Headless, VirtualClockAndExit) {
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3));
    host::Headless h;
    host::Outcome o = host::run(h, sleep_and_exit);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    // The clock moves by the sleep's own argument, and the exit status comes back in the outcome
    // while the test process goes on.
    EXPECT_EQ(h.clock, 3u);
}

TEST(Runtime, AllocationFailsAfterN) {
    rt::fail_alloc_after(2);
    void *a = rt::malloc(10), *b = rt::malloc(10), *c = rt::malloc(10);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    rt::free(a);
    rt::free(b);
    // -1 lifts the limit, which otherwise would still hold for later tests in this process. The
    // refused third request has left nothing to count.
    rt::fail_alloc_after(-1);
    EXPECT_EQ(rt::allocations_live(), 0);
}

// Power-on leaves nothing of the machine before: keys waiting, the host
// plugged in, the heap's limit and its count of blocks.
TEST(Runtime, PowerOnStartsEverythingAfresh) {
    ASSERT_TRUE(pc::poweron(Adapter::vga_colour, 3));
    host::Headless h;
    pc::set_host(&h);
    pc::kb_push(0x1C0D);
    void *before = rt::malloc(10);
    // With a limit of 0 the next request would fail, so the allocation that succeeds after the
    // second power-on proves the limit is gone.
    rt::fail_alloc_after(0);
    ASSERT_TRUE(pc::poweron(Adapter::cga, 3));
    EXPECT_EQ(pc::kb_pending(), 0u);
    EXPECT_EQ(pc::host(), nullptr);
    EXPECT_EQ(rt::allocations_live(), 0);
    void *after = rt::malloc(10);
    EXPECT_NE(after, nullptr);
    EXPECT_EQ(rt::allocations_live(), 1);
    rt::free(after);
    std::free(before); // a block of the machine before, which the new one does not count
}

} // namespace

namespace {
TEST(Machine, StoreTextInterleavesCharactersWithOneAttribute) {
    ASSERT_TRUE(pc::poweron(Adapter::cga, 3));
    pc::store_text(0xB800, 0x3FFC, "abcdef", 6, 0x1F); // two cells fit, the rest is dropped
    EXPECT_EQ(pc::peekw(0xB800, 0x3FFC), 0x1F61);
    EXPECT_EQ(pc::peekw(0xB800, 0x3FFE), 0x1F62);
    // The four characters that did not fit must not reappear at the start of the memory.
    EXPECT_EQ(pc::peekw(0xB800, 0), 0x0720);
}
TEST(Keyboard, UsTableCoversControlCharacters) {
    EXPECT_EQ(pc::us_key(0x0D).scan, 0x1C);
    EXPECT_EQ(pc::us_key(0x1B).scan, 0x01);
    EXPECT_EQ(pc::us_key(0x01).scan, 0x1E);
    // Control characters are typed as Ctrl with a letter: 0x01 is Ctrl-A, on the A key. Backspace,
    // 0x08, has a key of its own and needs no shift.
    EXPECT_EQ(pc::us_key(0x01).shift, pc::shift_ctrl);
    EXPECT_EQ(pc::us_key(0x08).shift, 0);
    EXPECT_EQ(pc::us_key(0x80).scan, 0);
    // A key word has the scan code in the high byte and the character in the low: 2E for the C
    // key, then 03. A character with no key gives 0.
    EXPECT_EQ(pc::us_word(0x03), 0x2E03); // Ctrl-C
    EXPECT_EQ(pc::us_word(0x80), 0);
    for (int c = 0x20; c < 0x7F; c++) EXPECT_NE(pc::us_key(uint8_t(c)).scan, 0) << c;
}

} // namespace
