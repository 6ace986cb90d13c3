// The pop-up windows: each record's place, text and attribute, the cells
// saved beneath it, and the save buffers.
#include "app/app.h"
#include "tests/app/harness.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one window should look like. The place and attribute are the test's to set before opening,
// since showwindow takes them from the current cursor and attribute.
struct Case {
    const char *name;
    // Points at the program's own global record, not a copy, so a window left open here would
    // still be open in the next test.
    app::WINDOW *w;
    int x, y;
    int16_t attr;
    std::vector<std::string> lines;
};

// Shared by the three windows that are 29 columns wide: title, add and continue.
const std::string title_top = "╔═══════════════════════════╗", title_bottom = "╚═══════════════════════════╝";

std::vector<Case> cases() {
    return {
        {"title", &app::titlewindow, 7, 19, app::revattr,
         {title_top, "║          Kestavo          ║", "║                           ║", "║        Version 1.1        ║",
          title_bottom}},
        {"rate", &app::ratewindow, 11, 20, app::attr,
         {"╔═ SHRINKAGE RATE ═╗", "║                  ║", "╚══════════════════╝"}},
        {"head", &app::headwindow, 11, 20, app::attr,
         {"╔═ NUMBER OF HEAD ═╗", "║                  ║", "╚══════════════════╝"}},
        {"scale", &app::scalewindow, 10, 20, app::attr,
         {"╔═ SCALE WEIGHT ═╗", "║                ║", "╚════════════════╝"}},
        {"add", &app::addwindow, 6, 20, app::revattr, {title_top, "║ ADD TO SCALE WEIGHT (Y|N) ║", title_bottom}},
        {"calves", &app::calveswindow, 10, 20, app::attr,
         {"╔═ NUMBER OF CALVES ═╗", "║                    ║", "╚════════════════════╝"}},
        {"calf", &app::calfwindow, 12, 20, app::attr,
         {"╔═ CALF WEIGHT ═╗", "║               ║", "╚═══════════════╝"}},
        {"shrink", &app::shrinkwindow, 9, 20, app::revattr,
         {"╔══════════════════════╗", "║ TAKE SHRINKAGE (Y|N) ║", "╚══════════════════════╝"}},
        {"continue", &app::continuewindow, 7, 20, app::revattr,
         {title_top, "║ PRESS ANY KEY TO CONTINUE ║", title_bottom}},
    };
}

// Counts screen columns by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. The top
// line of the rate window is 28 bytes, because its four frame characters take three each, but 20
// columns. This holds while each character fills one cell.
int columns(const std::string &utf8) {
    int n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// A screen of dots in yellow on blue, so that restored cells can be told
// from drawn ones.
void fill_pattern() {
    // No window in the table uses this attribute, so a cell that was not restored shows even if
    // its character is a dot. It stays current afterwards, and callers set their own before
    // drawing.
    v_setattr(0x1E);
    v_paint('.', 1, 1, 80, 25);
}

bool pattern_intact() {
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++)
            if (host::char_at(x, y) != '.' || host::attr_at(x, y) != 0x1E) return false;
    return true;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override { harness::power_on(); }
};

TEST_F(Windows, EachWindowDrawsItsLinesAtItsPlaceAndRestoresTheScreen) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        fill_pattern();
        const int w = columns(c.lines[0]), h = int(c.lines.size());
        // The height is part of the record before it is ever opened; the width is checked only
        // after showwindow, as a reset record has it at 0.
        ASSERT_EQ(c.w->height, h);
        v_gotoxy(int16_t(c.x), int16_t(c.y));
        v_setattr(c.attr);
        app::showwindow(c.w);
        // The one live allocation is the buffer holding the cells beneath the window.
        EXPECT_EQ(rt::allocations_live(), 1);
        EXPECT_EQ(c.w->width, w);
        // Opening leaves the cursor at the window's top left corner, not after the last text
        // drawn.
        EXPECT_EQ(v_wherex(), c.x);
        EXPECT_EQ(v_wherey(), c.y);
        for (int i = 0; i < h; i++) {
            EXPECT_EQ(harness::text_at(c.x, c.y + i, w), c.lines[size_t(i)]);
            for (int col = c.x; col < c.x + w; col++) EXPECT_EQ(host::attr_at(col, c.y + i), c.attr);
        }
        // Only the window's own area is drawn on.
        EXPECT_EQ(host::char_at(c.x - 1, c.y), '.');
        // One cell to the right of the bottom right corner, which a line drawn too long would
        // overwrite.
        EXPECT_EQ(host::char_at(c.x + w, c.y + h - 1), '.');
        EXPECT_EQ(host::char_at(c.x, c.y + h), '.');

        // Writes inside the window go with it.
        v_setattr(app::revattr);
        // One row down and two columns in, so inside the frame: for the title window at 7, 19 this
        // is 9, 20.
        v_gotoxy(int16_t(c.x + 2), int16_t(c.y + 1));
        v_cputs("42");
        app::hidewindow(c.w);
        EXPECT_EQ(rt::allocations_live(), 0);
        // Compares character and attribute in all 2000 cells, so it also catches a change outside
        // the window and a trace of the 42.
        EXPECT_TRUE(pattern_intact());
    }
}

TEST_F(Windows, ReopeningTakesAFreshBufferAndGivesItBack) {
    for (int i = 0; i < 1000; i++) {
        // Set again in each round, so the place does not depend on where the last round left the
        // cursor.
        v_gotoxy(10, 20);
        app::showwindow(&app::scalewindow);
        app::hidewindow(&app::scalewindow);
    }
    // A buffer lost in each round would leave 1000 live here.
    EXPECT_EQ(rt::allocations_live(), 0);
}

TEST_F(Windows, ResetGivesBackTheBufferOfAWindowLeftOpen) {
    v_gotoxy(7, 19);
    app::showwindow(&app::titlewindow);
    // Makes sure there is a buffer to give back; without one the zero after the reset would prove
    // nothing.
    ASSERT_EQ(rt::allocations_live(), 1);
    app::reset_state();
    EXPECT_EQ(rt::allocations_live(), 0);
    EXPECT_EQ(app::titlewindow.buffer, nullptr);
    EXPECT_EQ(app::titlewindow.width, 0);
    EXPECT_EQ(app::titlewindow.x, 0);
    // The reset clears what opening filled in but keeps the height, which belongs to the window's
    // fixed text and is needed to open it again.
    EXPECT_EQ(app::titlewindow.height, 5);
}

} // namespace
