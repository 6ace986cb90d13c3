// The choice field editor: stepping with Space and Alt+Space, storing,
// leaving, the hidden cursor, and lists and indexes past the limits.
#include "tests/edit/harness.h"

namespace {

using namespace harness;

class Choice : public Editor {};

char north[] = "North", south[] = "South", east[] = "East", west[] = "West", end_[] = "";
// The list carries no count. end_ closes it and is not a choice: Space on West at index 3 goes to
// North at 0.
char *compass[] = {north, south, east, west, end_};

TEST_F(Choice, KeySequences) {
    struct Case {
        const char *what;
        int16_t start, showonly;
        const char *keys;
        // stored is the index in the caller's variable afterwards. After Esc it can differ from
        // the entry on the screen.
        int16_t result, stored;
        const char *shown;
    };
    // Stepping wraps both ways: Space takes 3 to 0, Alt+Space takes 0 to 3. Only plain Alt+Space
    // steps back, and with Shift added it steps forward. Shorter entries are expected with blanks
    // up to the five cells of North and South.
    const Case cases[] = {
        {"Enter without stepping", 2, 0, "<enter>", 0x0D, 2, "East "},
        {"Space steps forward", 0, 0, "  <enter>", 0x0D, 2, "East "},
        {"from the last to the first", 3, 0, " <down>", 0x5000, 0, "North"},
        {"Alt+Space from the first to the last", 0, 0, "<alt-space><up>", 0x4800, 3, "West "},
        {"Alt+Space steps back", 3, 0, "<alt-space><alt-space><enter>", 0x0D, 1, "South"},
        {"Shift+Space forward", 0, 0, "<shift-space><enter>", 0x0D, 1, "South"},
        {"Ctrl+Space forward", 0, 0, "<ctrl-space><enter>", 0x0D, 1, "South"},
        {"Alt+Shift+Space forward", 0, 0, "<alt-shift-space><enter>", 0x0D, 1, "South"},
        {"other keys ignored", 1, 0, "x<left><del><enter>", 0x0D, 1, "South"},
        {"Esc keeps the index, the field the entry", 0, 0, "  <esc>", 0x1B, 0, "East "},
        {"shown only", 1, 1, "", 0, 1, "South"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        int16_t choice = c.start, result = -1;
        const Ran r = run(c.keys, [&] { result = edit::_editl(compass, &choice, c.showonly); });
        expect_done(r, c.keys);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(choice, c.stored);
        // The added blank checks the cell just past the field, which no entry may reach.
        EXPECT_EQ(field(6), std::string(c.shown) + ' ');
        // The cursor must be hidden at every wait, not only at the first.
        for (const Wait &w : r.waits) EXPECT_EQ(w.shape, hidden);
    }
}

TEST_F(Choice, ShortEntryLeavesNoTraceAndCursorEndsAfterIt) {
    char longest[] = "Longest", ab[] = "ab", none[] = "";
    char *list[] = {longest, ab, none};
    int16_t choice = 0;
    Ran r = run("", [&] { edit::_editl(list, &choice, 1); });
    EXPECT_EQ(field(8), "Longest ");
    EXPECT_EQ(r.x, fx + 7);
    // This call starts on Longest and steps to ab, so five letters of the old entry have to be
    // blanked. The cursor follows the entry and not the field width: fx + 2 here, fx + 7 before.
    r = run(" <enter>", [&] { edit::_editl(list, &choice, 0); });
    EXPECT_EQ(field(8), "ab      ");
    EXPECT_EQ(r.x, fx + 2);
    EXPECT_EQ(choice, 1);
}

TEST_F(Choice, OneEntryStaysShown) {
    char only[] = "Only", none[] = "";
    char *list[] = {only, none};
    int16_t choice = 0;
    // With one entry, a step either way wraps to the same entry, so the index must stay 0.
    const Ran r = run(" <alt-space><enter>", [&] { edit::_editl(list, &choice, 0); });
    expect_done(r, " <alt-space><enter>");
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(field(5), "Only ");
}

} // namespace

// Outside the caller's limits: an empty list reads no key and keeps the
// choice; an index outside the list starts at the first entry.
TEST_F(Choice, EmptyListReturnsAtOnceWithTheChoiceUnchanged) {
    char none[] = "";
    char *empty[] = {none};
    for (const char *script : {" <enter>", "<alt-space><enter>"}) {
        for (int16_t showonly : {0, 1}) {
            SCOPED_TRACE(std::string(script) + (showonly ? " shown only" : ""));
            SetUp();
            // The 7 lies outside the list, so it would show if the editor put the index in range
            // before returning.
            int16_t choice = 7, result = -1;
            const Ran r = run(script, [&] { result = edit::_editl(empty, &choice, showonly); });
            EXPECT_TRUE(r.returned);
            // The script holds keys, but none may be taken. An editing call answers as if Esc had
            // been pressed, a shown only call answers 0, and neither moves the cursor or changes
            // its shape.
            EXPECT_EQ(r.typed, 0u);
            EXPECT_EQ(result, showonly ? 0 : 0x1B);
            EXPECT_EQ(choice, 7);
            EXPECT_EQ(r.shape, caller_shape);
            EXPECT_EQ(r.x, fx);
        }
    }
}

TEST_F(Choice, IndexOutsideTheListStartsAtTheFirstEntry) {
    struct Case {
        int16_t start;
        const char *keys;
        int16_t result, stored;
        const char *shown;
    };
    // Index 4 is just past West. Enter stores the 0 that editing began with, and a Space first
    // gives 1. From -1, Alt+Space goes from 0 back to 3. Esc and shown only calls write nothing,
    // so 32767 and -32768 come back.
    const Case cases[] = {
        {4, "<enter>", 0x0D, 0, "North"},      {4, " <enter>", 0x0D, 1, "South"},
        {-1, "<alt-space><enter>", 0x0D, 3, "West "}, {32767, "<esc>", 0x1B, 32767, "North"},
        {-32768, "", 0, -32768, "North"}, // shown only
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        SetUp();
        int16_t choice = c.start, result = -1;
        const int16_t showonly = c.keys[0] ? 0 : 1;
        const Ran r = run(c.keys, [&] { result = edit::_editl(compass, &choice, showonly); });
        expect_done(r, c.keys);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(choice, c.stored);
        EXPECT_EQ(field(5), c.shown);
    }
}
