// The character field editor: what it accepts, what it stores, leaving;
// a field of no cells.
#include "tests/edit/harness.h"

#include <cstring>
#include <memory>

namespace {

using namespace harness;

class Character : public Editor {};

TEST_F(Character, KeySequences) {
    struct Case {
        const char *what;
        const char *text;
        int16_t width, showonly;
        const char *keys;
        int16_t result;
        const char *stored;
        const char *shown;
        int cursor_x;
    };
    const Case cases[] = {
        {"shown only", "Hello", 8, 1, "", 0, "Hello", "Hello   ", fx},
        {"padded to the width", "Hello", 8, 0, "<enter>", 0x0D, "Hello   ", "Hello   ", fx + 7},
        {"a space clears the field", "Hello", 8, 0, " <enter>", 0x0D, "        ", "        ", fx + 7},
        {"above 0x7E ignored", "Hello", 8, 0, "a<raw:0084>~b<enter>", 0x0D, "a~b     ", "a~b     ", fx + 7},
        {"keys without a character ignored", "Hi", 4, 0, "<f1><alt-r>x<enter>", 0x0D, "x   ", "x   ", fx + 3},
        {"insert", "Hello", 8, 0, "<right>X<enter>", 0x0D, "HXello  ", "HXello  ", fx + 7},
        {"insert pushes the last out", "Hello", 5, 0, "<right>X<enter>", 0x0D, "HXell", "HXell", fx + 4},
        {"overwrite", "Hello", 8, 0, "<ins><right>X<enter>", 0x0D, "HXllo   ", "HXllo   ", fx + 7},
        {"Del", "Hello", 8, 0, "<right><right><del><enter>", 0x0D, "Helo    ", "Helo    ", fx + 7},
        {"Backspace", "Hello", 8, 0, "<end><bs><bs><bs><bs><down>", 0x5000, "Hel     ", "Hel     ", fx + 7},
        {"the last cell is replaced", "abc", 3, 0, "<end>xy<up>", 0x4800, "aby", "aby", fx + 2},
        {"Esc at once", "Hello", 8, 0, "<esc>", 0x1B, "Hello", "Hello   ", fx},
        {"Esc reverts, the next leaves", "Hello", 8, 0, "X<esc><esc>", 0x1B, "Hello", "Hello   ", fx},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        char text[32];
        std::strcpy(text, c.text);
        int16_t result = -1;
        const Ran r = run(c.keys, [&] { result = edit::_editc(text, c.width, c.showonly); });
        expect_done(r, c.keys);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(text, c.stored);
        EXPECT_EQ(field(c.width), c.shown);
        EXPECT_EQ(r.x, c.cursor_x);
    }
}

TEST_F(Character, StateDoesNotCarryIntoTheNextCall) {
    // The first call ends in overwrite mode with the field changed...
    char a[8] = "abc";
    run("<ins>x<enter>", [&] { edit::_editc(a, 3, 0); });
    EXPECT_STREQ(a, "x  ");
    // ...the next starts unchanged (Esc leaves at once), fresh and in insert mode.
    char b[8] = "Hello";
    const Ran r = run("<esc>", [&] { EXPECT_EQ(edit::_editc(b, 5, 0), 0x1B); });
    ASSERT_EQ(r.waits.size(), 1u);
    EXPECT_EQ(r.waits[0].shape, normal);
    double v = 12;
    const Ran n = run("<right>3<enter>", [&] { edit::_editn(&v, 3, 0, 0); });
    EXPECT_EQ(n.waits[0].shape, normal);
    EXPECT_DOUBLE_EQ(v, 31); // insert mode: the 2 is pushed out
    run("5<enter>", [&] { edit::_editn(&v, 3, 0, 0); });
    EXPECT_DOUBLE_EQ(v, 5); // fresh: the first digit clears
}

// A width of 0 or less is a field of no cells: accepting stores the empty
// text into the one byte such a field needs.
TEST_F(Character, FieldOfNoCellsStoresTheEmptyText) {
    for (int16_t width : {0, -1, -32768}) {
        SCOPED_TRACE(width);
        SetUp();
        std::unique_ptr<char[]> text(new char[1]{'\0'});
        int16_t result = -1;
        const Ran r = run("<enter>", [&] { result = edit::_editc(text.get(), width, 0); });
        expect_done(r, "<enter>");
        EXPECT_EQ(result, 0x0D);
        EXPECT_EQ(text[0], '\0');
    }
}

TEST_F(Character, FieldPastTheLastColumnEndsThere) {
    std::unique_ptr<char[]> text(new char[32768]{'\0'});
    const Ran r = run("<enter>", [&] { edit::_editc(text.get(), 32767, 0); });
    expect_done(r, "<enter>");
    EXPECT_EQ(std::strlen(text.get()), size_t(32767 - fx + 1));
}

// A help function for F1 that leaves the cursor on its own line: the
// editor goes on from where its cursor was.
TEST_F(Character, HelpThatMovesTheCursorLeavesTheFieldAsItWas) {
    k_setctxfunc([](int16_t) {
        v_gotoxy(1, 25);
        v_cputs("HELP");
    });
    char text[8] = "abc";
    const Ran r = run("<end><f1>x<f1><left>y<enter>", [&] { edit::_editc(text, 5, 0); });
    expect_done(r, "<end><f1>x<f1><left>y<enter>");
    EXPECT_STREQ(text, "abcy "); // y inserted before the x, which is pushed out
}

} // namespace
