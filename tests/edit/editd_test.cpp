// The date editor: stored YYYYMMDD, shown MM/DD/YYYY, refused dates with
// the message on the bottom row, short dates, and its helpers.
#include "tests/edit/harness.h"

#include <cstring>

namespace {

using namespace harness;

class Date : public Editor {};

// The years cover each part of the Gregorian rule: 2000 and 1600 divide by 400 and are leap, 1900
// and 2100 divide only by 100 and are not. Year 0 counts as leap, which lets 02/29/0000 through in
// the test below.
TEST(DateHelpers, LeapYearsMonthsAndSwap) {
    const struct {
        int16_t year, leap;
    } years[] = {{2024, 1}, {2023, 0}, {2000, 1}, {1900, 0}, {2100, 0}, {1600, 1}, {0, 1}, {4, 1}, {9999, 0}};
    for (const auto &y : years) EXPECT_EQ(edit::isleap(y.year), y.leap) << y.year;
    const int16_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // ndays is given no year, so February is 28 here and the leap day is not included.
    for (int16_t m = 1; m <= 12; m++) EXPECT_EQ(edit::ndays(m), days[m - 1]) << m;
    char a[] = "20240229";
    // Swapping the two halves turns the stored YYYYMMDD into the MMDDYYYY that is shown and typed:
    // 2024 and 0229 change places. A length of 0 must leave the text alone.
    edit::memswap(a, a + 4, 4);
    EXPECT_STREQ(a, "02292024");
    edit::memswap(a, a + 4, 0);
    EXPECT_STREQ(a, "02292024");
}

TEST_F(Date, AcceptsOnlyRealDates) {
    struct Case {
        const char *start, *typed;
        bool valid;
        const char *stored; // when valid
    };
    // The typed digits are in screen order, the stored ones year first. Each part is tried just
    // outside its range: months 00 and 13, day 00, and April 31. Year 0000 is accepted.
    const Case cases[] = {
        {"20240101", "02292024", true, "20240229"},  {"20240101", "02292023", false, ""},
        {"20240101", "02291900", false, ""},         {"20240101", "02292000", true, "20000229"},
        {"20240101", "02290000", true, "00000229"},  {"20240101", "02282023", true, "20230228"},
        {"20240101", "04312024", false, ""},         {"20240101", "12312024", true, "20241231"},
        {"20240101", "00102024", false, ""},         {"20240101", "13012024", false, ""},
        {"20240101", "01002024", false, ""},         {"20240101", "01010000", true, "00000101"},
        {"", "", false, ""}, // 00/00/0000: month 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.typed);
        SetUp();
        // Eight digits and the terminator.
        char date[9];
        std::strcpy(date, c.start);
        // A refused date: the message, any key, then Esc leaves at once.
        const std::string script = std::string(c.typed) + (c.valid ? "<enter>" : "<enter>x<esc>");
        int16_t result = -1;
        const Ran r = run(script, [&] { result = edit::_editd(date, 0); });
        expect_done(r, script);
        EXPECT_EQ(result, c.valid ? 0x0D : 0x1B);
        // A refusal must not reach the caller's buffer, so the starting text is expected back.
        EXPECT_STREQ(date, c.valid ? c.stored : c.start);
    }
}

TEST_F(Date, MessageOnTheBottomRowThenTheRowAsItWas) {
    // Every cell of the bottom row its own character and attribute.
    for (int x = 1; x <= 80; x++) {
        // A cell is a character followed by its attribute. The attribute is the column number, so
        // no two cells are alike and one put back in the wrong place would show.
        const uint8_t cell[2] = {uint8_t('A' + x % 26), uint8_t(x)};
        v_gotoxy(int16_t(x), 25);
        v_putcha(cell, 1);
    }
    const std::vector<uint16_t> before = row_cells(25);
    char date[9] = "20240101";
    int16_t result = -1, attr_after = -1;
    const Ran r = run("02302024<enter>x<esc>", [&] {
        result = edit::_editd(date, 0);
        // Read before the run ends, straight after the editor returns, to show that drawing the
        // message did not change the caller's current attribute.
        attr_after = v_getattr();
    });
    // The first wait and the eight digits make waits 0 to 8. Enter brings up the message at 9, x
    // dismisses it at 10, and Esc ends the call without another wait.
    ASSERT_EQ(r.waits.size(), 11u);
    const Wait &msg = r.waits[9]; // waiting for the key that dismisses it
    const std::string text = "INVALID DATE - PRESS ANY KEY TO CONTINUE";
    for (int x = 1; x <= 80; x++) {
        // The message has 40 characters, so centring it in 80 columns leaves 20 blanks on each
        // side and puts it in columns 21 to 60.
        const char want = x >= 21 && x < 61 ? text[size_t(x - 21)] : ' ';
        // The high byte is the attribute: 0x87 is the normal 0x07 with the blink bit set. The
        // blanks carry it too, so the whole row is covered.
        EXPECT_EQ(msg.bottom[size_t(x - 1)], uint16_t(0x8700 | uint8_t(want))) << "column " << x;
    }
    const Wait &after = r.waits[10];
    EXPECT_EQ(after.bottom, before);
    EXPECT_EQ(after.x, fx);
    EXPECT_EQ(after.y, fy);
    EXPECT_EQ(after.shape, normal);
    EXPECT_EQ(field(10), "02/30/2024"); // the refused date as typed
    EXPECT_EQ(row_cells(25), before);
    EXPECT_EQ(attr_after, fattr);
    EXPECT_EQ(result, 0x1B);
    EXPECT_STREQ(date, "20240101");
}

TEST_F(Date, AnyKeyDismissesTheMessageAndIsOnlyConsumed) {
    // The context function captures nothing, so its count has to live in a static variable, which
    // each round sets back to 0.
    static int contexts = 0;
    for (const char *key : {"x", "<esc>", "<f1>", "<up>", "<enter>"}) {
        SCOPED_TRACE(key);
        SetUp();
        contexts = 0;
        // Up is translated to nothing for the editors, yet it must still dismiss the message.
        k_xtins(0x4800, 0); // Up disabled
        k_setctxfunc([](int16_t) { contexts++; });
        char date[9] = "20240101";
        int16_t result = -1;
        // After the message the first digit clears the refused date again.
        const std::string script = std::string("13012024<enter>") + key + "03012024<enter>";
        const Ran r = run(script, [&] { result = edit::_editd(date, 0); });
        expect_done(r, script);
        EXPECT_EQ(result, 0x0D);
        EXPECT_STREQ(date, "20240301");
        // F1 pressed at the message must not call the context function.
        EXPECT_EQ(contexts, 0);
    }
}

TEST_F(Date, MessageOnTheLastOfFiftyRows) {
    v_setrows(50);
    ASSERT_EQ(pc::screen().rows, 50);
    char date[9] = "";
    const Ran r = run("<enter>x<esc>", [&] { edit::_editd(date, 0); });
    ASSERT_EQ(r.waits.size(), 3u);
    // Index 20 is column 21, where the centred message begins.
    EXPECT_EQ(r.waits[1].bottom[20], 0x8700 | 'I');
    EXPECT_EQ(r.waits[2].bottom, std::vector<uint16_t>(80, 0x0720));
    EXPECT_STREQ(date, "");
}

TEST_F(Date, EscRevertsThenLeavesWithTheDateAsItWas) {
    char date[9] = "20240101";
    int16_t result = -1;
    const Ran r = run("05<esc><esc>", [&] { result = edit::_editd(date, 0); });
    expect_done(r, "05<esc><esc>");
    EXPECT_EQ(result, 0x1B);
    EXPECT_EQ(field(10), "01/01/2024");
    EXPECT_STREQ(date, "20240101");
}

TEST_F(Date, ShowonlyShowsMonthFirstAndKeepsTheStoredOrder) {
    // The date is shown with the month first, but the caller's buffer must keep the year first
    // after the call.
    for (const auto &[stored, shown] : {std::pair{"20240229", "02/29/2024"}, std::pair{"", "00/00/0000"}}) {
        SetUp();
        char date[9];
        std::strcpy(date, stored);
        int16_t result = -1;
        const Ran r = run("1", [&] { result = edit::_editd(date, 1); });
        EXPECT_EQ(r.typed, 0u);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(field(10), shown);
        EXPECT_STREQ(date, stored);
        EXPECT_EQ(r.shape, caller_shape);
    }
}

// A date of 1 to 7 characters is outside the caller's limits: it shows as
// if padded with 0s to eight, and every way out by Esc leaves all nine bytes
// of the caller's buffer as they were, what lies past the end included.
TEST_F(Date, ShortDateComesBackAsItWasOnEsc) {
    const char *scripts[] = {"<esc>", "5<esc><esc>", "<enter>x<esc>", ""}; // "" shown only
    for (const char *start : {"2", "2024", "2024133"}) {
        // The filler is what lies after the terminator. With 7s there, a stray zero written past
        // the short text changes a byte and is found.
        for (const char filler : {'\0', '7'}) {
            for (const char *script : scripts) {
                SCOPED_TRACE(std::string(start) + " then " + script + (filler ? " over 7s" : ""));
                SetUp();
                char date[9];
                std::memset(date, filler, sizeof date);
                std::memcpy(date, start, std::strlen(start) + 1);
                char before[9];
                std::memcpy(before, date, sizeof date);
                int16_t result = -1;
                // The empty script stands for the shown only call, which needs no key to return.
                const int16_t showonly = script[0] ? 0 : 1;
                const Ran r = run(script, [&] { result = edit::_editd(date, showonly); });
                expect_done(r, script);
                EXPECT_EQ(result, showonly ? 0 : 0x1B);
                // All nine bytes are compared, since a string comparison would stop at the
                // terminator and miss the filler.
                EXPECT_EQ(std::memcmp(date, before, sizeof date), 0);
                // Seven zeros are enough for the shortest start. "2024133" becomes "20241330" and
                // is shown as 13/30/2024, although that is no real date.
                const std::string padded = (std::string(start) + "0000000").substr(0, 8);
                EXPECT_EQ(field(10), padded.substr(4, 2) + "/" + padded.substr(6, 2) + "/" + padded.substr(0, 4));
            }
        }
    }
}

TEST_F(Date, ShortDateAcceptedAsAWholeOne) {
    char date[9] = "2024";
    // Home comes first so that the 0 does not clear the field. The four digits then replace month
    // and day, and the year 2024 stays.
    const Ran r = run("<home>0229<enter>", [&] { edit::_editd(date, 0); });
    expect_done(r, "<home>0229<enter>");
    EXPECT_STREQ(date, "20240229");
}

} // namespace
