// Start-up in each display mode, the key translations it enters, and the
// out-of-memory stop.
#include "app/app.h"
#include "kbd/kbd.h"
#include "tests/app/harness.h"

#include <gtest/gtest.h>

namespace {

using pc::Adapter;

// One row of the table: the machine as it is switched on, and the mode every frame of the program
// should then show.
struct Start {
    Adapter adapter;
    uint8_t mode;    // at power-on
    uint8_t running; // the mode the program runs in
};

TEST(Startup, KeepsModes7And2AndSetsMode3OtherwiseOnAClearedScreen) {
    const Start starts[] = {
        {Adapter::mda, 7, 7},       {Adapter::vga_mono, 7, 7}, {Adapter::cga, 2, 2},  {Adapter::vga_colour, 3, 3},
        {Adapter::cga, 1, 3},       {Adapter::cga, 0, 3},      {Adapter::cga, 4, 3},  {Adapter::vga_colour, 0x13, 3},
        {Adapter::ega_colour, 3, 3},
    };
    for (const Start &s : starts) {
        SCOPED_TRACE(std::string(pc::adapter_name(s.adapter)) + " mode " + std::to_string(s.mode));
        harness::power_on(s.adapter, s.mode);
        // Something on the screen beforehand, which the start-up clears.
        const pc::Screen before = pc::screen();
        // Shifting the linear base right by 4 gives its segment, so 0xB8000 becomes 0xB800. The
        // 2000 words are 80 x 25 cells, each with its character in the low byte and its attribute
        // in the high one. A graphics mode has no cells to fill and is skipped.
        if (before.text) pc::fillw(uint16_t(before.base >> 4), 0, 0x4E5A, 2000);
        const harness::Run r = harness::run("");
        ASSERT_EQ(r.frames.size(), 2u);
        EXPECT_EQ(r.frames[0].screen.mode, s.running);
        EXPECT_EQ(r.frames[0].screen.shape, 0x2000);
        // The four numbers are the title window's column, row, width and height, the same place
        // window_test.cpp opens it at.
        EXPECT_TRUE(harness::matches_main_screen(r.frames[0], 7, 19, 29, 5));
        app::reset_state();
    }
}

TEST(Startup, UpDownAndEscArriveAsZero) {
    harness::power_on();
    // The run stops when its keys are used up, and state is not reset until the end of the test,
    // so the translations made at start-up still apply to the direct k_fetch calls below.
    harness::run("<enter>2<enter>5<enter>"); // at the first question
    // Each word has the scan code in its high byte and the character in its low one: Esc is scan
    // code 1 with character 27, while the arrows have no character.
    for (uint16_t word : {0x4800, 0x5000, 0x011B}) {
        pc::kb_push(word);
        EXPECT_EQ(k_fetch(), 0) << std::hex << word;
    }
    // Outside a number prompt ALT-R arrives as itself.
    pc::kb_push(0x1300);
    EXPECT_EQ(k_fetch(), 0x1300);
    app::reset_state();
}

struct Stop {
    const char *name;
    Adapter adapter;
    uint8_t mode;
    // With 0 the title window's buffer already fails; with 3 the title, rate and head windows get
    // theirs and the scale window does not.
    long allocations; // that succeed
    uint8_t attr;     // current at the failed window
    uint16_t shape;   // the normal cursor
};

TEST(Startup, OutOfMemoryStop) {
    const Stop stops[] = {
        {"title window, colour", Adapter::vga_colour, 3, 0, 0x70, 0x0607},
        {"rate window, colour", Adapter::vga_colour, 3, 1, 0x07, 0x0607},
        {"title window, monochrome", Adapter::mda, 7, 0, 0x70, 0x0C0D},
        {"fourth window", Adapter::cga, 3, 3, 0x07, 0x0607},
    };
    for (const Stop &s : stops) {
        SCOPED_TRACE(s.name);
        harness::power_on(s.adapter, s.mode);
        rt::fail_alloc_after(s.allocations);
        const harness::Run r = harness::run("<enter>2<enter>5<enter>n<enter>");
        // Lifted before the first ASSERT, which returns from the test on failure and would
        // otherwise leave the limit on for the tests that follow.
        rt::fail_alloc_after(-1);
        ASSERT_TRUE(r.outcome.exited);
        EXPECT_EQ(r.outcome.status, 1);
        // The message takes 33 columns, so 47 spaces fill the row to 80.
        EXPECT_EQ(harness::text_at(1, 1, 80), "INSUFFICIENT MEMORY ■ TERMINATING" + std::string(47, ' '));
        for (int y = 1; y <= 25; y++)
            for (int x = 1; x <= 80; x++) ASSERT_EQ(host::attr_at(x, y), s.attr) << x << "," << y;
        EXPECT_TRUE(harness::blank_at(1, 2, 80, 24, s.attr));
        const pc::Screen sc = pc::screen();
        // The cursor counts from 0 and the text helpers from 1: this is the first column of the
        // second row, just under the message.
        EXPECT_EQ(sc.cursor_x, 0);
        EXPECT_EQ(sc.cursor_y, 1);
        EXPECT_EQ(sc.shape, s.shape);
        EXPECT_EQ(sc.mode, s.mode);
        app::reset_state();
        // Checked after the reset, which frees the buffers of windows still open when the program
        // stopped.
        EXPECT_EQ(rt::allocations_live(), 0);
    }
}

} // namespace
