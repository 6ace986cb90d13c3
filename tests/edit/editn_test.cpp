// The numeric field editor: drawing, line editing, accept and revert, and
// the refusal of keys that would make the field's number wider than it;
// a field of no cells.
#include "tests/edit/harness.h"

namespace {

using namespace harness;

class Numeric : public Editor {};

// One call of the editor and what it must leave behind. A showonly of 1 only draws, while 2 edits
// just as 0 does. stored is the caller's value after the call, which Esc must leave alone.
struct Case {
    const char *what;
    double value;
    int16_t width, decimals, showonly;
    const char *keys;
    int16_t result;
    double stored;
    const char *shown; // the field afterwards
};

TEST_F(Numeric, KeySequences) {
    // Keys are judged by the finished number. In width 3 with one decimal, 1 becomes "1.0", but 12
    // would need the four cells of "12.0", so the 2 is refused. Editing works on the right-aligned
    // text: a 1 inserted at the front of "  2.5" pushes the 5 out and leaves "1  2.", and with the
    // spaces dropped that is 12.0.
    const Case cases[] = {
        // Drawing only.
        {"zero, width 5", 0, 5, 0, 1, "", 0, 0, "    0"},
        {"zero, width 3, one decimal", 0, 3, 1, 1, "", 0, 0, "0.0"},
        {"a caller's value too wide is shown cut", 12.5, 3, 1, 1, "", 0, 12.5, "2.5"},
        {"a negative value", -2.5, 5, 1, 1, "", 0, -2.5, " -2.5"},
        {"a value longer than the work buffer", 1e200, 6, 2, 1, "", 0, 1e200, "448.00"},
        // Nothing typed is cut away: keys that would widen the number are refused.
        {"1 then 2 leaves 1", 0, 3, 1, 0, "12<enter>", 0x0D, 1.0, "1.0"},
        {"999 leaves 9", 0, 3, 1, 0, "999<enter>", 0x0D, 9.0, "9.0"},
        {"9.9 fits", 0, 3, 1, 0, "9.9<enter>", 0x0D, 9.9, "9.9"},
        {"Del of the point in 9.9", 9.9, 3, 1, 0, "<right><del><enter>", 0x0D, 9.9, "9.9"},
        {"Backspace of the point in 9.9", 9.9, 3, 1, 0, "<end><bs><enter>", 0x0D, 9.9, "9.9"},
        {"insert in front of 9.9", 9.9, 3, 1, 0, "<home>5<enter>", 0x0D, 9.9, "9.9"},
        {"overwrite in front of 9.9", 9.9, 3, 1, 0, "<home><ins>5<enter>", 0x0D, 5.9, "5.9"},
        {"a space inside joins the digits", 0, 3, 1, 0, "1<right>5<enter>", 0x0D, 1.0, "1.0"},
        // Entry as it was.
        {"2.5", 0, 3, 1, 0, "2.5<enter>", 0x0D, 2.5, "2.5"},
        {"25 in width 2", 0, 2, 0, 0, "25<enter>", 0x0D, 25, "25"},
        {"spaces are dropped", 0, 5, 0, 0, "1<right>5<enter>", 0x0D, 15, "   15"},
        {"emptied with Del", 2.5, 3, 1, 0, "<del><del><del><enter>", 0x0D, 0, "0.0"},
        {"no point without decimals", 0, 5, 0, 0, "1.5<enter>", 0x0D, 15, "   15"},
        {"a second point ends the number", 0, 5, 1, 0, "1.2.3<enter>", 0x0D, 1.2, "  1.2"},
        {"rounded to the decimals", 0, 5, 1, 0, "9.96<enter>", 0x0D, 10.0, " 10.0"},
        {"negative kept when accepted", -2.5, 5, 1, 0, "<enter>", 0x0D, -2.5, " -2.5"},
        {"Home, then a digit edits in place", 2.5, 5, 1, 0, "<home>1<enter>", 0x0D, 12.0, " 12.0"},
        {"after Del the first digit still clears", 2.5, 5, 1, 0, "<del>7<enter>", 0x0D, 7.0, "  7.0"},
        {"after Ins, Backspace too", 2.5, 5, 1, 0, "<ins><ins><bs>7<enter>", 0x0D, 7.0, "  7.0"},
        {"insert in a full field pushes the last out", 1234, 4, 0, 0, "<right>9<enter>", 0x0D, 1923, "1923"},
        {"overwrite replaces", 1234, 4, 0, 0, "<ins><right>9<enter>", 0x0D, 1934, "1934"},
        {"the last cell is replaced", 1234, 4, 0, 0, "<end>56<enter>", 0x0D, 1236, "1236"},
        {"Left and Right stay in the field", 12, 2, 0, 0, "<left><left>3<right><right><right>4<enter>", 0x0D,
         34, "34"},
        {"showonly 2 edits", 0, 3, 1, 2, "5<enter>", 0x0D, 5.0, "5.0"},
        {"Up stores", 0, 3, 0, 0, "7<up>", 0x4800, 7, "  7"},
        {"Down stores", 0, 3, 0, 0, "7<down>", 0x5000, 7, "  7"},
        // Leaving.
        {"Backspace on the first cell changes nothing", 2.5, 5, 1, 0, "<bs><esc>", 0x1B, 2.5, "  2.5"},
        {"Esc reverts, the next one leaves", 2.5, 5, 1, 0, "<ins>5<esc><esc>", 0x1B, 2.5, "  2.5"},
        {"a revert is back in insert mode", 2.5, 5, 1, 0, "<ins>1<esc><right>9<enter>", 0x0D, 92.0, " 92.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // The editor writes through the pointer, so it gets a copy and the case keeps its starting
        // value.
        double v = c.value;
        int16_t result = -1;
        const Ran r = run(c.keys, [&] { result = edit::_editn(&v, c.width, c.decimals, c.showonly); });
        expect_done(r, c.keys);
        EXPECT_EQ(result, c.result);
        EXPECT_DOUBLE_EQ(v, c.stored);
        // One cell more than the width is read, to show that a number cut to fit does not spill
        // past the field.
        EXPECT_EQ(field(c.width + 1), std::string(c.shown) + ' ');
        for (int x = fx; x < fx + c.width; x++) EXPECT_EQ(host::attr_at(x, fy), fattr);
        EXPECT_EQ(r.y, fy);
        // A drawing call puts the cursor back on the first cell, and an accepted entry leaves it
        // after the last. After Esc no column is checked.
        if (c.showonly == 1) {
            EXPECT_EQ(r.x, fx);
        } else if (c.result != 0x1B) {
            EXPECT_EQ(r.x, fx + c.width); // just after the field
        }
    }
}

TEST_F(Numeric, CursorShowsTheModeAndStaysOnARefusal) {
    double v = 0;
    const Ran r = run("<ins>1<ins>2<end>.<enter>", [&] { edit::_editn(&v, 3, 1, 0); });
    // Seven keys give seven waits, because Enter ends the call without asking again.
    ASSERT_EQ(r.waits.size(), 7u);
    const struct {
        int x;
        uint16_t shape;
    } want[] = {
        {fx, normal},     // at entry, on the first cell
        {fx, block},      // Ins
        {fx + 1, block},  // 1
        {fx + 1, normal}, // Ins
        {fx + 1, normal}, // 2 refused
        {fx + 2, normal}, // End
        {fx + 2, normal}, // . on the last cell: the cursor stays
    };
    for (size_t i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.waits[i].x, want[i].x);
        EXPECT_EQ(r.waits[i].shape, want[i].shape);
    }
    EXPECT_DOUBLE_EQ(v, 1.0);
    EXPECT_EQ(field(3), "1.0");
    // The editor switches between two shapes while it runs, and must give back the one the caller
    // had.
    EXPECT_EQ(r.shape, caller_shape);
}

TEST_F(Numeric, ShowonlyReadsNoKey) {
    double v = 7;
    // A key stands ready in the script, so an editor that did read would be noticed by the count
    // of typed keys.
    const Ran r = run("5", [&] { EXPECT_EQ(edit::_editn(&v, 4, 0, 1), 0); });
    EXPECT_TRUE(r.returned);
    EXPECT_EQ(r.typed, 0u);
    EXPECT_EQ(r.shape, caller_shape);
    EXPECT_EQ(field(4), "   7");
}

TEST_F(Numeric, KeysComeThroughTheTranslationTable) {
    // The table is set before the run because the editor reads its keys through it. Up and Esc
    // become 0 and are ignored, so neither ends the entry.
    k_xtins(0x4800, 0);      // Up disabled
    k_xtins(0x001B, 0);      // Esc disabled
    // The translated code is not looked up again: ALT-R arrives as 0x4800 and works as Up,
    // although a real Up is disabled.
    k_xtins(0x1300, 0x4800); // ALT-R arrives as Up
    double v = 0;
    int16_t result = 0;
    const Ran r = run("<up><esc>5<alt-r>", [&] { result = edit::_editn(&v, 3, 0, 0); });
    expect_done(r, "<up><esc>5<alt-r>");
    // The caller is told the translated code and not the 0x1300 that was pressed.
    EXPECT_EQ(result, 0x4800);
    EXPECT_DOUBLE_EQ(v, 5);
}

// A width of 0 or less is a field of no cells, which holds no number:
// accepting stores 0, and Esc keeps the value.
TEST_F(Numeric, FieldOfNoCellsStoresZero) {
    // Both cases start from 7. Enter replaces it with 0 although a 5 was typed, as there is no
    // cell to hold the digit. The other case tries the deleting keys on the empty field before it
    // leaves by Esc.
    const struct {
        const char *keys;
        int16_t result;
        double stored;
    } cases[] = {{"5<enter>", 0x0D, 0}, {"5<bs><del><esc><esc>", 0x1B, 7}};
    // The lowest int16_t value is included because sums with the width are most likely to go wrong
    // there.
    for (int16_t width : {0, -1, -32768}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(width) + " " + c.keys);
            SetUp();
            double v = 7;
            int16_t result = -1;
            const Ran r = run(c.keys, [&] { result = edit::_editn(&v, width, 2, 0); });
            expect_done(r, c.keys);
            EXPECT_EQ(result, c.result);
            EXPECT_DOUBLE_EQ(v, c.stored);
        }
    }
}

} // namespace
