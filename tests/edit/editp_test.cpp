// The picture field editor and format: placeholders, literals, typing over,
// Backspace, accept and revert; short values and long pictures.
#include "tests/edit/harness.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace harness;

// Replays scripted keys against the picture editor on the headless host and compares the stored
// value, the screen, the cursor and the returned key with tables of expected results. A value
// holds the placeholder characters alone, while literals come from the picture, so stored and
// shown text are checked separately. run() puts the cursor at the field, calls _editp and records
// the cursor at each wait for a key; field() and run_of() then read the cells back. Table tests
// call SetUp() again for each row, so no row inherits the screen or keyboard state of the one
// before.
class Picture : public Editor {};

TEST(Format, MergesRawIntoThePicture) {
    struct Case {
        const char *raw, *picture, *text;
    };
    const Case cases[] = {
        {"", "99/99/9999", "00/00/0000"},
        {"12312024", "99/99/9999", "12/31/2024"},
        {"", "aa-9999", "  -0000"},
        {"xy1234", "aa-9999", "xy-1234"},
        {"", "(A9)", "(A0)"}, // upper-case A is a literal
        {"", "", ""},
        // Shorter than the placeholders: the rest blank.
        {"12", "99/99/9999", "12/00/0000"},
        {"x", "aa-99", "x -00"},
        {"xy1", "aa-9999", "xy-1000"},
    };
    // Raw characters fill placeholders from left to right and a literal uses none up. With "xy1"
    // in "aa-9999", x and y fill the letters, the dash comes from the picture, 1 takes the first 9
    // and the three missing digits show as 0; a missing letter shows as a space.
    for (const Case &c : cases) {
        char out[32];
        // The raw text in a buffer of its own size: the sanitizers watch its end.
        const std::vector<char> raw(c.raw, c.raw + std::strlen(c.raw) + 1);
        edit::format(out, raw.data(), c.picture);
        EXPECT_STREQ(out, c.text) << c.picture << " " << c.raw;
    }
}

TEST_F(Picture, KeySequences) {
    struct Case {
        const char *what;
        const char *picture, *raw;
        const char *keys;
        int16_t result;
        const char *stored;
        const char *shown;
        int cursor_x;
    };
    // An accepting key is returned as its character, or as scan code times 256 when it has none,
    // so Down gives 0x5000. Backspace clears a filled last cell in place, and elsewhere steps back
    // first: after Home and 987 the date reads 98/71/2024, the first Backspace zeroes the 7, and
    // the second crosses the slash and zeroes the 8, giving 90/01/2024.
    const Case cases[] = {
        {"empty, Enter at once: the blanks", "aa-9999", "", "<enter>", 0x0D, "  0000", "  -0000", fx + 6},
        {"eight digits jump the slashes", "99/99/9999", "", "12312024<enter>", 0x0D, "12312024", "12/31/2024",
         fx + 9},
        {"a ninth digit replaces the last", "99/99/9999", "", "123120245<enter>", 0x0D, "12312025",
         "12/31/2025", fx + 9},
        {"letters under 9, digits under a ignored", "aa-9999", "", "1ab<left><right><ins><del>2c3<down>",
         0x5000, "ab2300", "ab-2300", fx + 6},
        {"letters kept as typed", "aa", "", "xY<up>", 0x4800, "xY", "xY", fx + 1},
        {"typing without Home clears", "99/99/9999", "12312024", "05<enter>", 0x0D, "05000000", "05/00/0000",
         fx + 9},
        {"Home types over the shown value", "99/99/9999", "12312024", "<end><home>05<enter>", 0x0D,
         "05312024", "05/31/2024", fx + 9},
        {"Backspace on a filled last cell", "99/99/9999", "12312024", "<end><bs><enter>", 0x0D, "12312020",
         "12/31/2020", fx + 9},
        {"then the one before it", "99/99/9999", "12312024", "<end><bs><bs><enter>", 0x0D, "12312000",
         "12/31/2000", fx + 9},
        {"Backspace over a literal", "99/99/9999", "12312024", "<home>987<bs><bs><enter>", 0x0D, "90012024",
         "90/01/2024", fx + 9},
        {"leading literals", "(999)", "", "7<enter>", 0x0D, "700", "(700)", fx + 3},
        {"one placeholder: Backspace does nothing", "9", "5", "<bs><esc>", 0x1B, "5", "5", fx},
        {"Esc reverts, the next leaves", "99/99/9999", "12312024", "0<esc><esc>", 0x1B, "12312024",
         "12/31/2024", fx},
        {"no placeholder", "--/--", "", "", 0x0D, "", "--/--", fx},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Accepting stores one character for each placeholder, so raw needs room for the full
        // length even when the value starts empty.
        char picture[32], raw[32];
        std::strcpy(picture, c.picture);
        std::strcpy(raw, c.raw);
        // No row expects -1, so it shows that the editor never returned.
        int16_t result = -1;
        const Ran r = run(c.keys, [&] { result = edit::_editp(raw, picture, 0); });
        expect_done(r, c.keys);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(raw, c.stored);
        EXPECT_EQ(field(int(std::strlen(c.picture))), c.shown);
        // The cursor column is compared only for rows that do not end in Esc; there it is the last
        // placeholder, or the field's start when the picture has none.
        if (c.result != 0x1B) {
            EXPECT_EQ(r.x, c.cursor_x);
        }
    }
}

TEST_F(Picture, CursorRestsOnPlaceholdersInTheNormalShape) {
    char picture[] = "(99) a", raw[] = "12x";
    const Ran r = run("34<bs><bs><home><end><esc><esc>", [&] { edit::_editp(raw, picture, 0); });
    // One column for each wait, the first before any key. Typing 4 jumps from fx + 2 over the
    // bracket and space to fx + 5; that cell is still empty, so Backspace goes straight back to fx
    // + 2. The first Esc reverts and returns to fx + 1, the second leaves.
    const int want[] = {fx + 1, fx + 2, fx + 5, fx + 2, fx + 1, fx + 1, fx + 5, fx + 1};
    // Must stop the test on a mismatch, since the loop below indexes waits by the size of want.
    ASSERT_EQ(r.waits.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.waits[i].x, want[i]);
        EXPECT_EQ(r.waits[i].shape, normal);
    }
    EXPECT_STREQ(raw, "12x");
    EXPECT_EQ(r.shape, caller_shape);
}

TEST_F(Picture, ShowonlyDrawsAndReadsNoKey) {
    char picture[] = "99/99/9999", raw[] = "12312024";
    // The script holds a key on purpose: had the editor read it, typed would be 1.
    const Ran r = run("1", [&] { EXPECT_EQ(edit::_editp(raw, picture, 1), 0); });
    EXPECT_EQ(r.typed, 0u);
    EXPECT_EQ(field(10), "12/31/2024");
    EXPECT_EQ(r.x, fx);
    EXPECT_EQ(r.shape, caller_shape);
}

// A value shorter than the placeholders is taken as padded with blanks; Esc
// hands it back untouched.
TEST_F(Picture, ShortValueIsTakenAsPaddedWithBlanks) {
    struct Case {
        const char *picture, *raw, *keys;
        int16_t result;
        const char *stored, *shown;
    };
    const Case cases[] = {
        {"99/99/9999", "12", "<enter>", 0x0D, "12000000", "12/00/0000"},
        {"aa-99", "x", "<end>5<enter>", 0x0D, "x 05", "x -05"},
        {"99/99/9999", "1", "3<esc><esc>", 0x1B, "1", "10/00/0000"},
        {"99/99/9999", "1", "", 0, "1", "10/00/0000"}, // shown only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + c.raw + " " + c.keys);
        SetUp();
        char picture[32];
        std::strcpy(picture, c.picture);
        // Room to store into on acceptance; else exactly the value.
        std::vector<char> raw(c.result == 0x0D ? 32 : std::strlen(c.raw) + 1);
        std::strcpy(raw.data(), c.raw);
        int16_t result = -1;
        // An empty script selects the show-only call, because an editing call would wait for a key
        // that never comes.
        const int16_t showonly = c.keys[0] ? 0 : 1;
        const Ran r = run(c.keys, [&] { result = edit::_editp(raw.data(), picture, showonly); });
        expect_done(r, c.keys);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(raw.data(), c.stored);
        EXPECT_EQ(field(int(std::strlen(c.picture))), c.shown);
    }
}

// `n` characters from column x of the field's row on, running on into the
// rows below as the screen memory does.
std::string run_of(int x, int n) {
    std::string s;
    // i counts columns from 0 at the start of the field's row, so column 80 is i = 79 and i = 80
    // is column 1 of the next row.
    for (int i = x - 1; i < x - 1 + n; i++) s += char(host::char_at(1 + i % 80, fy + i / 80));
    return s;
}

TEST_F(Picture, PictureLongerThanTheWorkBufferIsCutToIt) {
    const std::string long_picture(200, '9');
    std::vector<char> picture(long_picture.begin(), long_picture.end());
    picture.push_back('\0');
    // Sized for all 200 placeholders and the terminator, more than the cut picture stores.
    std::vector<char> raw(201, '\0');
    const Ran r = run("7<end>8<enter>", [&] { edit::_editp(raw.data(), picture.data(), 0); });
    expect_done(r, "7<end>8<enter>");
    // 159 cells remain of the 200: the 7, 157 untouched digits stored as 0, and the 8 that End
    // placed in the last one.
    const std::string stored = "7" + std::string(157, '0') + "8";
    EXPECT_STREQ(raw.data(), stored.c_str());
    EXPECT_EQ(run_of(fx, 160), stored + ' '); // the cell after the 159th is untouched
    EXPECT_EQ(r.x, fx + 158);
}

TEST_F(Picture, PictureIsCutToTheColumnsTheCursorReaches) {
    char picture[] = "99999999";
    char raw[9] = {};
    const Ran r = run("1234<enter>", [&] {
        // Overrides the position run() has just set.
        v_gotoxy(253, fy); // four columns left to reach, up to 256
        edit::_editp(raw, picture, 0);
    });
    expect_done(r, "1234<enter>");
    EXPECT_STREQ(raw, "1234");
    // Column 253 lies on screen three rows down, at column 13. The fifth cell must stay blank, as
    // the picture was cut to four.
    EXPECT_EQ(run_of(253, 5), "1234 ");
}

// A help function for F1 that leaves the cursor on its own line: the
// editor goes on from where its cursor was.
void help_elsewhere(int16_t) {
    v_gotoxy(1, 25);
    v_cputs("HELP");
}

TEST_F(Picture, HelpThatMovesTheCursorLeavesTheFieldAsItWas) {
    k_setctxfunc(help_elsewhere);
    char picture[] = "99/99", raw[6] = {};
    // The 2 must land in the second cell although help moved the cursor; after the second F1,
    // Backspace crosses the slash to clear that 2, and 3 replaces it.
    const Ran r = run("1<f1>2<f1><bs>3<enter>", [&] { edit::_editp(raw, picture, 0); });
    expect_done(r, "1<f1>2<f1><bs>3<enter>");
    EXPECT_STREQ(raw, "1300");
    EXPECT_EQ(field(5), "13/00");
}

} // namespace
