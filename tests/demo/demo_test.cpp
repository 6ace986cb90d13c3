// The sample form: its screen, the status line after each entry, moving
// between the fields, and the F1 help line.
#include "demo/demo.h"
#include "edit/edit.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "kbd/kbd.h"
#include "keyscript/keyscript.h"
#include "pc/pc.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A snapshot of the screen taken at the moment the form asks for a key. The position counts from
// 1, as the checks do, and the help text is kept here because the line is blank again by the end
// of the run.
struct Wait {
    int x, y;
    uint16_t shape;
    std::string help; // row 24
};

// There is one wait before each key and one more when the script runs out, so eight keys leave
// nine waits. The last entry is therefore the state after the whole script, and typed is how many
// keys were read.
struct Form {
    std::vector<Wait> waits;
    size_t typed = 0;
};

// Only blanks at the end go, so the leading space of each screen line stays part of the expected
// text.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string row(int y) { return trimmed(host::row_text(y)); }

class Demo : public ::testing::Test {
protected:
    void SetUp() override { power(pc::Adapter::vga_colour, 3); }
    // Returns void because ASSERT_TRUE needs that. A failure leaves only this function, so a test
    // that calls it directly goes on to its next line.
    static void power(pc::Adapter kind, uint8_t mode) {
        ASSERT_TRUE(fresh::machine(kind, mode));
    }
    // Run the form until the script is used up.
    static Form run(const std::string &script) {
        host::Headless h;
        h.script = keyscript::keys_of(script);
        Form f;
        // The callback fills f by reference, which holds because host::run has finished before f
        // is returned.
        h.on_wait = [&f](const char *, unsigned) {
            const pc::Screen s = pc::screen();
            // The machine counts the cursor from 0. The added 1 turns it into the columns and rows
            // that row and expect_attr use.
            f.waits.push_back({s.cursor_x + 1, s.cursor_y + 1, s.shape, row(24)});
        };
        const host::Outcome o = host::run(h, [] { demo::main(); });
        EXPECT_FALSE(o.exited);
        f.typed = h.next;
        return f;
    }
    // Cells x..x+n-1 of row y all in attribute a.
    static void expect_attr(int x, int y, int n, uint8_t a) {
        for (int i = x; i < x + n; i++) EXPECT_EQ(host::attr_at(i, y), a) << i << "," << y;
    }
};

TEST_F(Demo, ScreenAtStart) {
    const Form f = run("");
    ASSERT_EQ(f.waits.size(), 1u);
    EXPECT_EQ(pc::screen().mode, 3);
    EXPECT_EQ(row(1), " FIELD EDITORS");
    EXPECT_EQ(row(25), " F1 HELP   ENTER/DOWN NEXT   UP PREVIOUS   ESC UNDO/LEAVE");
    EXPECT_EQ(row(3), " Text        Hello");
    EXPECT_EQ(row(5), " Choice      North");
    EXPECT_EQ(row(7), " Code          -0000");
    EXPECT_EQ(row(9), " Date        02/29/2024");
    EXPECT_EQ(row(11), " Number         12.50");
    for (int y : {2, 4, 6, 8, 10, 12, 23, 24}) EXPECT_EQ(row(y), "") << y;
    // Fields are drawn in attribute 112, reverse video, over exactly their width, and all around
    // them stays 7. Text takes columns 14 to 33, so the plain part starts at 34 and runs for 47
    // cells to column 80.
    expect_attr(14, 3, 20, 112);
    expect_attr(14, 5, 5, 112);
    expect_attr(14, 7, 7, 112);
    expect_attr(14, 9, 10, 112);
    expect_attr(14, 11, 8, 112);
    expect_attr(1, 3, 13, 7);
    expect_attr(34, 3, 47, 7);
    expect_attr(19, 5, 62, 7);
    expect_attr(1, 1, 80, 7);
    expect_attr(1, 25, 80, 7);
    // The Text field is being edited, in insert mode.
    EXPECT_EQ(f.waits[0].x, 14);
    EXPECT_EQ(f.waits[0].y, 3);
    EXPECT_EQ(f.waits[0].shape, 0x0607);
}

TEST_F(Demo, KeepsMonochromeModeSevenAndSetsThree) {
    power(pc::Adapter::mda, 7);
    run("");
    EXPECT_EQ(pc::screen().mode, 7);
    EXPECT_EQ(row(1), " FIELD EDITORS");
    // A second machine, started in the 40-column mode 1, shows that the form sets mode 3 itself
    // where it left mode 7 alone.
    power(pc::Adapter::vga_colour, 1);
    run("");
    EXPECT_EQ(pc::screen().mode, 3);
    EXPECT_EQ(row(11), " Number         12.50");
}

TEST_F(Demo, StatusLineAndNextField) {
    struct Case {
        const char *keys;
        const char *status;
        // For most fields this is the first cell, column 14. Choice leaves its cursor after the
        // shown entry: 14 plus the five letters of North gives 19.
        int x, y; // the cursor in the field edited next
    };
    // Enter and Down go on a field, Up goes back, and both ends wrap. "<up><up>" goes from Text to
    // Number and then to Date on row 9, while the status still tells of Number, the field just
    // left. Esc stays in the same field.
    const Case cases[] = {
        {"<enter>", " Text: key 0x000D value \"Hello               \"", 19, 5},
        {"<down><enter>", " Choice: key 0x000D value 0", 14, 7},
        {"<down>  <down>", " Choice: key 0x5000 value 2", 14, 7},
        {"<down><down>ab1234<enter>", " Code: key 0x000D value \"ab1234\"", 14, 9},
        {"<up><up><enter>", " Date: key 0x000D value \"20240229\"", 14, 11},
        {"<up>", " Text: key 0x4800 value \"Hello               \"", 14, 11},
        {"<up>3<enter>", " Number: key 0x000D value 3.00", 14, 3},
        {"<up><up>", " Number: key 0x4800 value 12.50", 14, 9},
        {"X<esc><esc>", " Text: key 0x001B value \"Hello\"", 14, 3},
        {"<down> <esc>", " Choice: key 0x001B value 0", 19, 5},
        {"<enter><enter><enter><enter><enter>", " Number: key 0x000D value 12.50", 14, 3},
        {"<enter><down><enter>02302024<enter>x<esc>", " Date: key 0x001B value \"20240229\"", 14, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case needs a fresh machine, or the status and field contents of the one before
        // would still be on the screen.
        SetUp();
        const Form f = run(c.keys);
        // Every key has to be read. A form that stopped early could otherwise show the right
        // status by chance.
        EXPECT_EQ(f.typed, keyscript::keys_of(c.keys).size());
        EXPECT_EQ(row(23), c.status);
        expect_attr(1, 23, 80, 7);
        ASSERT_FALSE(f.waits.empty());
        EXPECT_EQ(f.waits.back().x, c.x);
        EXPECT_EQ(f.waits.back().y, c.y);
    }
}

TEST_F(Demo, StatusLineIsBlankedEachTime) {
    run("<enter><up>"); // the long Text line, then the short Choice one
    EXPECT_EQ(row(23), " Choice: key 0x4800 value 0");
}

TEST_F(Demo, HelpLineUntilAKeyThenAllAsItWas) {
    // In the Number field, two cells in: the help, a key, then typing goes on there.
    const Form f = run("<up><right><right><ins><f1>x5<enter>");
    ASSERT_EQ(f.waits.size(), 9u);
    EXPECT_EQ(f.waits[5].help, " DIGITS AND THE DECIMAL POINT, 2 DECIMALS   INS INSERT/OVERWRITE");
    EXPECT_EQ(f.waits[5].shape, 0x2000);
    EXPECT_EQ(f.waits[6].help, "");
    EXPECT_EQ(f.waits[6].x, 16);
    EXPECT_EQ(f.waits[6].y, 11);
    EXPECT_EQ(f.waits[6].shape, 0x0007); // still the overwrite block
    EXPECT_EQ(row(23), " Number: key 0x000D value 512.50");
    expect_attr(14, 11, 8, 112);
    expect_attr(1, 24, 80, 7);
}

TEST_F(Demo, HelpForEachFieldAndF1InsideItDismisses) {
    const struct {
        const char *keys, *help;
        // Choice is edited with the cursor hidden, so 0x2000 has to come back there and not the
        // insert shape.
        uint16_t shape; // given back after the help
    } cases[] = {
        {"<f1>", " TYPE ANY TEXT   INS INSERT/OVERWRITE   DEL, BACKSPACE DELETE", 0x0607},
        {"<down><f1>", " SPACE NEXT CHOICE   ALT+SPACE PREVIOUS CHOICE", 0x2000},
        {"<down><down><f1>", " TWO LETTERS, THEN FOUR DIGITS   BACKSPACE CLEARS A POSITION", 0x0607},
        {"<up><up><f1>", " MONTH/DAY/YEAR   AN INVALID DATE IS REFUSED", 0x0607},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        SetUp();
        const Form f = run(std::string(c.keys) + "<f1>");
        ASSERT_GE(f.waits.size(), 2u);
        // The second F1 is the last key, so the wait before it shows the help and the final one
        // shows the field again.
        const Wait &during = f.waits[f.waits.size() - 2], &after = f.waits.back();
        EXPECT_EQ(during.help, c.help);
        EXPECT_EQ(after.help, "");
        EXPECT_EQ(after.shape, c.shape);
    }
}

} // namespace
