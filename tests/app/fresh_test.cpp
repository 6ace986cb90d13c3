// fresh_test.cpp - one run, a fresh machine, then another run: the second
// behaves as on a new machine, whatever the first left behind.
#include "fresh/fresh.h"
#include "tests/app/harness.h"

#include "app/app.h"
#include "edit/edit.h"
#include "host/headless.h"
#include "kbd/kbd.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int16_t returned = -1; // what the number editor gave back
double number = 0;

void number_editor() {
    number = 12.5;
    v_gotoxy(10, 5);
    v_setattr(112);
    returned = edit::_editn(&number, 8, 2, 0);
}

struct Program {
    const char *name;
    void (*entry)();
    const char *keys;
};

// What a run showed at every wait and how it ended.
struct Seen {
    harness::Run run;
    int16_t returned;
    double number;
};

Seen run(const Program &p) {
    returned = -1;
    number = 0;
    Seen s{harness::run(p.keys, p.entry), 0, 0};
    s.returned = returned;
    s.number = number;
    return s;
}

::testing::AssertionResult same(const Seen &a, const Seen &b) {
    if (a.run.outcome.exited != b.run.outcome.exited || a.run.outcome.status != b.run.outcome.status)
        return ::testing::AssertionFailure() << "the run ended otherwise";
    if (a.returned != b.returned || a.number != b.number)
        return ::testing::AssertionFailure() << "the editor returned " << b.returned << " with " << b.number
                                             << ", not " << a.returned << " with " << a.number;
    if (a.run.frames.size() != b.run.frames.size())
        return ::testing::AssertionFailure() << b.run.frames.size() << " waits, not " << a.run.frames.size();
    for (size_t i = 0; i < a.run.frames.size(); i++) {
        const harness::Frame &f = a.run.frames[i], &g = b.run.frames[i];
        if (f.what != g.what || f.seconds != g.seconds || f.cells != g.cells || f.screen.mode != g.screen.mode ||
            f.screen.cursor_x != g.screen.cursor_x || f.screen.cursor_y != g.screen.cursor_y ||
            f.screen.shape != g.screen.shape)
            return ::testing::AssertionFailure() << "wait " << i << " (" << g.what << ") differs";
    }
    return ::testing::AssertionSuccess();
}

// Everything else a caller can change, on top of what the first run left.
void change_the_rest() {
    v_setattr(0x1F);
    v_setrows(50);
    v_cursor(video::cursor::hook, +[](int16_t, const CursorArgs &) {}, int16_t(0x3F)); // swallows every request
    k_xtins(0x1C0D, 0x011B);                                             // Enter as Esc
    k_setctx(5);
    k_setctxfunc(+[](int16_t) {});
    rt::fail_alloc_after(0);
    pc::kb_push(0x1E61); // a key left waiting
}

TEST(Fresh, TheSecondRunBehavesAsOnANewMachine) {
    // Each stops where the script runs out: the weighing program with its
    // keys translated and a window's save buffer taken, the editor in
    // overwrite mode in the middle of its field.
    const Program firsts[] = {
        {"the weighing program at the head prompt", app::main, "0.5<enter>"},
        {"the number editor in overwrite mode", number_editor, "1<ins>2"},
    };
    const Program seconds[] = {
        {"the weighing program", app::main, "0.5<enter>2<enter>1001<enter>"},
        {"the number editor", number_editor, "7<left>8<up>"},
    };
    for (const Program &second : seconds) {
        ASSERT_TRUE(fresh::machine());
        const Seen want = run(second);
        for (const Program &first : firsts) {
            SCOPED_TRACE(std::string(second.name) + " after " + first.name);
            ASSERT_TRUE(fresh::machine());
            run(first);
            change_the_rest();
            host::Headless plugged;
            pc::set_host(&plugged);
            ASSERT_TRUE(fresh::machine());
            EXPECT_EQ(rt::allocations_live(), 0);
            EXPECT_EQ(pc::host(), nullptr);
            EXPECT_TRUE(same(want, run(second)));
        }
    }
    EXPECT_EQ(returned, 0x4800); // Up ended the last run's entry
    ASSERT_TRUE(fresh::machine());
}

} // namespace
