// The weighing loop: the main screen, the prompts and questions in their
// order, the limits and refusals, the arithmetic, and ALT-R.
#include "app/app.h"
#include "tests/app/digits.h"
#include "tests/app/harness.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using Panels = std::array<int, 5>; // previous head, head, previous weight, weight, average

Panels panels() {
    return {digits::read_panel(31, 2), digits::read_panel(31, 10), digits::read_panel(71, 2),
            digits::read_panel(71, 10), digits::read_panel(71, 18)};
}

// Which window is on the screen, told by its own text; what its entry
// field shows ("" for the questions); the attributes of its frame and of
// its field (0 for the questions).
struct Shown {
    std::string window, field;
    int frame_attr = -1, field_attr = 0;
};

Shown shown() {
    using harness::text_at;
    struct Known {
        const char *name;
        int x, y;         // top-left corner
        int line;         // the line that tells it: 0 top, 1 middle
        const char *text; // that line
        int width;        // of the field, 0 for a question
    } const known[] = {
        {"rate", 11, 20, 0, "╔═ SHRINKAGE RATE ═╗", 3},
        {"head", 11, 20, 0, "╔═ NUMBER OF HEAD ═╗", 2},
        {"scale", 10, 20, 0, "╔═ SCALE WEIGHT ═╗", 5},
        {"calves", 10, 20, 0, "╔═ NUMBER OF CALVES ═╗", 2},
        {"calf", 12, 20, 0, "╔═ CALF WEIGHT ═╗", 4},
        {"add", 6, 20, 1, "║ ADD TO SCALE WEIGHT (Y|N) ║", 0},
        {"shrink", 9, 20, 1, "║ TAKE SHRINKAGE (Y|N) ║", 0},
        {"continue", 7, 20, 1, "║ PRESS ANY KEY TO CONTINUE ║", 0},
    };
    for (const Known &k : known) {
        const std::string text = k.text;
        int n = 0;
        for (unsigned char c : text) n += (c & 0xC0) != 0x80;
        if (text_at(k.x, k.y + k.line, n) != text) continue;
        Shown s{k.name, "", host::attr_at(k.x, k.y), 0};
        if (k.width) {
            s.field = text_at(k.x + 2, k.y + 1, k.width);
            s.field_attr = host::attr_at(k.x + 2, k.y + 1);
            for (int x = k.x + 2; x < k.x + 2 + k.width; x++)
                if (host::attr_at(x, k.y + 1) != s.field_attr) s.field_attr = -1;
        }
        return s;
    }
    return {"none", "", -1, 0};
}

class Loop : public ::testing::Test {
protected:
    void SetUp() override { harness::power_on(); }
    void TearDown() override {
        // The one window open where the script ran out is given back.
        app::reset_state();
        EXPECT_EQ(rt::allocations_live(), 0);
    }
};

TEST_F(Loop, MainScreenTitleAndRatePrompt) {
    const harness::Run r = harness::run("");
    ASSERT_EQ(r.frames.size(), 2u);

    // The title for one second, over the blank bottom of the left box.
    const harness::Frame &title = r.frames[0];
    EXPECT_EQ(title.what, "sleep");
    EXPECT_EQ(title.seconds, 1u);
    EXPECT_TRUE(harness::matches_main_screen(title, 7, 19, 29, 5));
    const char *lines[] = {"╔═══════════════════════════╗", "║          Kestavo          ║", "║                           ║",
                           "║        Version 1.1        ║", "╚═══════════════════════════╝"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(title.text(7, 19 + i, 29), lines[i]);
        for (int x = 7; x <= 35; x++) EXPECT_EQ(title.at(x, 19 + i), app::revattr);
    }
    EXPECT_EQ(title.screen.shape, 0x2000); // hidden

    // Then the rate prompt; the title's place is blank again around it.
    const harness::Frame &rate = r.frames[1];
    EXPECT_EQ(rate.what, "key");
    EXPECT_TRUE(harness::matches_main_screen(rate, 11, 20, 20, 3));
    EXPECT_EQ(rate.text(11, 20, 20), "╔═ SHRINKAGE RATE ═╗");
    EXPECT_EQ(rate.text(11, 21, 20), "║ 0.0              ║");
    EXPECT_EQ(rate.text(11, 22, 20), "╚══════════════════╝");
    for (int x = 11; x <= 30; x++)
        EXPECT_EQ(rate.at(x, 21), x >= 13 && x <= 15 ? app::revattr : app::attr) << "column " << x;
    EXPECT_EQ(rate.screen.cursor_x + 1, 13);
    EXPECT_EQ(rate.screen.cursor_y + 1, 21);
    EXPECT_EQ(rate.screen.shape, 0x0607);
}

struct State {
    const char *name;
    const char *keys;
    const char *window;
    const char *field;
    Panels panels;
};

// Where a script leaves the program, and what the panels show then. The
// rate is entered first; a plain Enter there leaves it at 0.
const State states[] = {
    {"start", "", "rate", "0.0", {0, 0, 0, 0, 0}},
    {"head asked", "<enter>", "head", " 0", {0, 0, 0, 0, 0}},
    {"head 0 asked again", "<enter>0<enter>", "head", " 0", {0, 0, 0, 0, 0}},
    {"scale weight after head", "<enter>2<enter>", "scale", "    0", {0, 2, 0, 0, 0}},
    {"scale weight above 50000 asked again", "<enter>2<enter>50001<enter>", "scale", "50001", {0, 2, 0, 0, 0}},
    {"scale weight 50000 taken", "<enter>2<enter>50000<enter>", "add", "", {0, 2, 0, 50000, 25000}},
    {"lot reaches 99999", "<enter>2<enter>50000<enter>y49999<enter>", "add", "", {0, 2, 0, 99999, 50000}},
    {"weight past 99999 asked again", "<enter>2<enter>50000<enter>y49999<enter>y1<enter>", "scale", "    1",
     {0, 2, 0, 99999, 50000}},
    {"then 0 passes", "<enter>2<enter>50000<enter>y49999<enter>y1<enter>0<enter>", "add", "", {0, 2, 0, 99999, 50000}},
    {"Y shows the last weight", "<enter>2<enter>700<enter>y", "scale", "  700", {0, 2, 0, 700, 350}},
    {"Enter adds it again", "<enter>2<enter>700<enter>y<enter>", "add", "", {0, 2, 0, 1400, 700}},
    {"N with the lot at 0 asks for a weight", "<enter>2<enter><enter>n", "scale", "    0", {0, 2, 0, 0, 0}},
    {"one head: no calves, no shrinkage at rate 0", "<enter>1<enter>500<enter>n", "continue", "", {0, 1, 0, 500, 500}},
    {"calves asked", "<enter>3<enter>900<enter>n", "calves", " 0", {0, 3, 0, 900, 300}},
    {"as many calves as head asked again", "<enter>3<enter>900<enter>n3<enter>", "calves", " 3", {0, 3, 0, 900, 300}},
    {"fewer calves taken", "<enter>3<enter>900<enter>n2<enter>", "calf", "   0", {0, 3, 0, 900, 300}},
    {"no calves: no calf weight", "<enter>3<enter>900<enter>n0<enter>", "continue", "", {0, 3, 0, 900, 300}},
    {"calf weight above 5000 asked again", "<enter>3<enter>6000<enter>n2<enter>5001<enter>", "calf", "5001",
     {0, 3, 0, 6000, 2000}},
    {"calf weight 5000 taken", "<enter>3<enter>6000<enter>n2<enter>5000<enter>", "continue", "", {0, 1, 0, 1000, 1000}},
    {"calf weight equal to the lot asked again", "<enter>3<enter>900<enter>n1<enter>900<enter>", "calf", " 900",
     {0, 3, 0, 900, 300}},
    {"calf weight 0 takes off the head only", "<enter>3<enter>900<enter>n1<enter>0<enter>", "continue", "",
     {0, 2, 0, 900, 450}},
    {"1001 for 2 head averages 501", "<enter>2<enter>1001<enter>n0<enter>", "continue", "", {0, 2, 0, 1001, 501}},
    {"1000 for 3 head averages 333", "<enter>3<enter>1000<enter>n0<enter>", "continue", "", {0, 3, 0, 1000, 333}},
    {"shrinkage asked at a rate", "0.5<enter>2<enter>1001<enter>n0<enter>", "shrink", "", {0, 2, 0, 1001, 501}},
    {"shrinkage taken", "0.5<enter>2<enter>1001<enter>n0<enter>y", "continue", "", {0, 2, 0, 996, 498}},
    {"shrinkage not taken", "0.5<enter>2<enter>1001<enter>n0<enter>n", "continue", "", {0, 2, 0, 1001, 501}},
    {"next lot shows the previous one", "0.5<enter>2<enter>1001<enter>n0<enter>y<space>", "head", " 0",
     {2, 0, 996, 0, 0}},
    {"next lot starts its figures at 0", "<enter>3<enter>900<enter>n2<enter>100<enter><space>3<enter>900<enter>n",
     "calves", " 0", {1, 3, 800, 900, 300}},
    {"Esc continues", "<enter>1<enter>500<enter>n<esc>", "head", " 0", {1, 0, 500, 0, 0}},
    {"upper-case Y", "<enter>2<enter>5<enter>Y", "scale", "    5", {0, 2, 0, 5, 3}},
    {"upper-case N", "<enter>2<enter>5<enter>N", "calves", " 0", {0, 2, 0, 5, 3}},
    {"questions ignore other keys", "<enter>2<enter>5<enter>x<esc><up><down><enter>1<space><alt-x>", "add", "",
     {0, 2, 0, 5, 3}},
    {"Up, Down and Esc do nothing in a prompt", "<enter>2<up><down><esc>", "head", "2 ", {0, 0, 0, 0, 0}},
    // The editor refuses a key that would make the number too wide for its
    // field: 12 cannot be typed as the rate, which stays 1 percent.
    {"12 typed as the rate shows 1", "12", "rate", "1  ", {0, 0, 0, 0, 0}},
    {"rate 12 stays 1", "12<enter>1<enter>1000<enter>ny", "continue", "", {0, 1, 0, 990, 990}},
};

TEST_F(Loop, StateTable) {
    for (const State &s : states) {
        SCOPED_TRACE(s.name);
        harness::power_on();
        const harness::Run r = harness::run(s.keys);
        EXPECT_FALSE(r.outcome.exited);
        const Shown now = shown();
        EXPECT_EQ(now.window, s.window);
        EXPECT_EQ(now.field, s.field);
        // Number prompts stand in the normal attribute with the field in
        // reverse, the questions wholly in reverse.
        EXPECT_EQ(now.frame_attr, *s.field ? app::attr : app::revattr);
        EXPECT_EQ(now.field_attr, *s.field ? app::revattr : 0);
        EXPECT_EQ(panels(), s.panels);
    }
}

TEST_F(Loop, RateIsAskedOnlyOnce) {
    // Three lots at a rate of 1 percent: each asks for the shrinkage.
    harness::run("1<enter>1<enter>100<enter>ny<space>1<enter>200<enter>ny<space>1<enter>300<enter>n");
    EXPECT_EQ(shown().window, "shrink");
    EXPECT_EQ(panels(), (Panels{1, 1, 198, 300, 300}));
}

// Each prompt and question, reached by its script; ALT-R there ends the run.
const State prompts[] = {
    {"rate", "", "rate", "0.0", {}},
    {"head", "<enter>", "head", " 0", {}},
    {"scale", "<enter>2<enter>", "scale", "    0", {}},
    {"add", "<enter>2<enter>5<enter>", "add", "", {}},
    {"calves", "<enter>3<enter>5<enter>n", "calves", " 0", {}},
    {"calf", "<enter>3<enter>5<enter>n1<enter>", "calf", "   0", {}},
    {"shrink", "1<enter>1<enter>5<enter>n", "shrink", "", {}},
    {"continue", "<enter>1<enter>5<enter>n", "continue", "", {}},
    {"typing in a prompt", "<enter>2<enter>12", "scale", "12   ", {}},
};

TEST_F(Loop, AltREndsTheRunAtEveryPrompt) {
    for (const State &p : prompts) {
        SCOPED_TRACE(p.name);
        harness::power_on();
        harness::run(p.keys);
        ASSERT_EQ(shown().window, p.window);
        EXPECT_EQ(shown().field, p.field);

        harness::power_on();
        const harness::Run r = harness::run(std::string(p.keys) + "<alt-r>");
        ASSERT_GE(r.frames.size(), 4u);
        // ALT-R, then the about box for a second, then the next run's title
        // and its rate prompt, on a fresh main screen.
        const size_t n = r.frames.size();
        EXPECT_EQ(r.frames[n - 4].what, "key");
        EXPECT_EQ(r.frames[n - 3].what, "sleep");
        EXPECT_EQ(r.frames[n - 3].seconds, 1u);
        EXPECT_EQ(r.frames[n - 3].text(19, 9, 43), "╔═════════════════════════════════════════╗");
        EXPECT_EQ(r.frames[n - 2].what, "sleep");
        EXPECT_TRUE(harness::matches_main_screen(r.frames[n - 2], 7, 19, 29, 5));
        EXPECT_EQ(shown().window, "rate");
        EXPECT_EQ(panels(), (Panels{0, 0, 0, 0, 0}));
    }
}

std::string boxed(const std::string &text, size_t left) {
    std::string s = "║" + std::string(left, ' ') + text;
    return s + std::string(41 - left - text.size(), ' ') + "║";
}

TEST_F(Loop, AboutBoxBetweenRuns) {
    const harness::Run r = harness::run("<alt-r>");
    ASSERT_EQ(r.frames.size(), 5u); // title, rate, about, title, rate
    const harness::Frame &about = r.frames[2];
    EXPECT_EQ(about.what, "sleep");
    EXPECT_EQ(about.seconds, 1u);
    const std::string lines[] = {"╔═════════════════════════════════════════╗",
                                 boxed("Kestavo", 17),
                                 boxed("", 0),
                                 boxed("Version 1.1", 15),
                                 boxed("", 0),
                                 boxed("Copyright (c) the Kestavo developers", 1),
                                 boxed("Free software under the MIT licence", 1),
                                 "╚═════════════════════════════════════════╝"};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(about.text(19, 9 + i, 43), lines[i]);
        EXPECT_TRUE(about.blank(1, 9 + i, 18, 1, 7));
        EXPECT_TRUE(about.blank(62, 9 + i, 19, 1, 7));
        for (int x = 19; x <= 61; x++) EXPECT_EQ(about.at(x, 9 + i), app::attr);
    }
    EXPECT_TRUE(about.blank(1, 1, 80, 8, 7));
    EXPECT_TRUE(about.blank(1, 17, 80, 9, 7));
    EXPECT_EQ(about.screen.shape, 0x2000);
    // The next run starts on a cleared screen with its own frame.
    EXPECT_TRUE(harness::matches_main_screen(r.frames[3], 7, 19, 29, 5));
}

} // namespace
