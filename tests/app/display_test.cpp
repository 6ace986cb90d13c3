// The big digits: every glyph, their places in the panel, the attributes.
#include "app/app.h"
#include "tests/app/digits.h"
#include "tests/app/harness.h"
#include "video/video.h"

#include <gtest/gtest.h>

namespace {

class Display : public ::testing::Test {
protected:
    void SetUp() override { harness::power_on(); }
};

TEST_F(Display, EveryGlyphIsDrawnAsItsTableInBrightOnNormal) {
    for (int d = 0; d < 10; d++) {
        SCOPED_TRACE(d);
        app::display(71, 10, d);
        for (int r = 0; r < 7; r++)
            for (int c = 0; c < 5; c++)
                EXPECT_EQ(host::char_at(71 + c, 10 + r), digits::glyph(d)[r][c] == 'X' ? 0xDB : 0x20);
        EXPECT_EQ(digits::read_panel(71, 10), d);
        EXPECT_TRUE(digits::panel_attrs(71, 10, app::hiattr, app::attr));
    }
}

TEST_F(Display, NumbersAreRightAlignedOnTheUnitsDigit) {
    // Each value is drawn over the one before, so a shorter number must wipe
    // the higher digits of a longer one.
    for (int value : {99999, 7, 10, 0, 12345, 67890, 100, 5}) {
        SCOPED_TRACE(value);
        app::display(31, 2, value);
        EXPECT_EQ(digits::read_panel(31, 2), value);
        EXPECT_TRUE(digits::panel_attrs(31, 2, app::hiattr, app::attr));
    }
}

TEST_F(Display, PaintsTheGroundInTheCurrentAttributeAndLeavesNormalCurrent) {
    v_setattr(app::revattr);
    app::display(71, 18, 10);
    EXPECT_EQ(digits::read_panel(71, 18), 10);
    EXPECT_TRUE(digits::panel_attrs(71, 18, app::hiattr, app::revattr));
    EXPECT_EQ(v_getattr(), app::attr);
    // Nothing outside the panel (columns 47 to 75, rows 18 to 24) is touched.
    EXPECT_TRUE(harness::blank_at(46, 18, 1, 7, 7));
    EXPECT_TRUE(harness::blank_at(76, 18, 1, 7, 7));
    EXPECT_TRUE(harness::blank_at(47, 17, 29, 1, 7));
    EXPECT_TRUE(harness::blank_at(47, 25, 29, 1, 7));
}

TEST_F(Display, CursorEndsAfterTheBottomRowOfTheLeftmostDigit) {
    app::display(71, 10, 123);
    EXPECT_EQ(v_wherex(), 71 - 12 + 5);
    EXPECT_EQ(v_wherey(), 16);
}

} // namespace
