// The weighing program kept at its key wait between keys: typed key by key
// (or in batches) it shows after every key the screen that the same keys
// give a fresh headless run, and the figures read from its panels are those
// the panels show.
#include "app/app.h"
#include "board/panels.h"
#include "board/program.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "keyscript/keyscript.h"
#include "tests/app/digits.h"

#include <gtest/gtest.h>

namespace {

std::vector<host::Key> keys(const std::string &text) {
    return keyscript::keys_of(text);
}

// The screen of a fresh headless run of `script`, and its panels as the
// tests' own reader sees them.
board::Screen fresh_run(const std::vector<host::Key> &script, board::Figures *panels) {
    EXPECT_TRUE(fresh::machine(pc::Adapter::vga_colour, 3));
    host::Headless h;
    h.script = script;
    host::run(h, app::main);
    panels->previous_head = digits::read_panel(31, 2);
    panels->head = digits::read_panel(31, 10);
    panels->previous_weight = digits::read_panel(71, 2);
    panels->weight = digits::read_panel(71, 10);
    panels->average = digits::read_panel(71, 18);
    return board::program::screen();
}

// Two lots (the second with calves and the shrinkage), a refused weight,
// ALT-R, and a lot of the next run.
const char *const script = "5<enter>3<enter>600<enter>y50001<enter>700<enter>n<enter>x"
                           "4<enter>1001<enter>n2<enter>100<enter>y<esc>q<alt-r>"
                           "0<enter>2<enter>99999<enter>n<enter>z";

TEST(Program, KeyByKeyItShowsWhatAFreshRunOfTheSameKeysShows) {
    const std::vector<host::Key> all = keys(script);
    std::vector<board::Screen> seen;
    std::vector<board::Figures> read;
    ASSERT_TRUE(board::program::start(pc::Adapter::vga_colour, 3));
    seen.push_back(board::program::screen());
    for (const host::Key &k : all) {
        board::program::type({k});
        seen.push_back(board::program::screen());
        board::Figures f;
        EXPECT_TRUE(board::read_panels(seen.back(), &f)) << "after key " << seen.size() - 1;
        read.push_back(f);
    }
    EXPECT_EQ(board::program::typed(), all.size());
    EXPECT_FALSE(board::program::ended());
    board::program::stop();

    for (size_t n = 0; n <= all.size(); n++) {
        board::Figures panels;
        const board::Screen want = fresh_run({all.begin(), all.begin() + long(n)}, &panels);
        EXPECT_EQ(seen[n].cells, want.cells) << "after " << n << " keys";
        EXPECT_EQ(seen[n].cursor_x, want.cursor_x);
        EXPECT_EQ(seen[n].cursor_shown, want.cursor_shown);
        if (n > 0) {
            EXPECT_EQ(read[n - 1], panels) << "after " << n << " keys";
        }
    }
}

TEST(Program, KeysInBatchesAndARestartOnAnotherAdapter) {
    const std::vector<host::Key> all = keys(script);
    ASSERT_TRUE(board::program::start(pc::Adapter::vga_colour, 3));
    board::program::type({all.begin(), all.begin() + 10});
    board::program::type({all.begin() + 10, all.end()});
    board::Figures panels, read;
    const board::Screen at_end = board::program::screen();
    EXPECT_EQ(at_end.cells, fresh_run(all, &panels).cells);

    ASSERT_TRUE(board::program::start(pc::Adapter::mda, 7));
    board::program::type(keys("5<enter>3<enter>600<enter>"));
    const board::Screen mono = board::program::screen();
    EXPECT_TRUE(mono.mono);
    ASSERT_TRUE(board::read_panels(mono, &read));
    EXPECT_EQ(read.head, 3);
    EXPECT_EQ(read.weight, 600);
    EXPECT_EQ(read.average, 200);
    board::program::stop();
    EXPECT_FALSE(board::program::start(pc::Adapter::cga, 7)) << "a mode the adapter cannot show";
}

} // namespace
