// The follower in this process, on a key log the test writes as kestavo
// does: after every key its view is the screen a fresh run of the same keys
// shows, with the figures of that screen's panels and the run and lot as
// lots.csv numbers them (the keys of the journal's crash test among the
// scripts). A torn last line waits, a new run starts afresh, a
// log that goes missing or is not a key log leaves the last view standing.
#include "board/follow.h"
#include "board/notices.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "journal/keylog.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"
#include "journal/rerun.h"
#include "keyscript/keyscript.h"
#include "tests/app/digits.h"
#include "tests/journal/random_keys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

class Follow : public ::testing::Test {
public:
    fs::path dir;
    fs::path log() const { return dir / journal::keylog_name; }

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kestavo-follow-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        board::follow::stop();
        fs::remove_all(dir);
    }
    void start() {
        std::string error;
        ASSERT_TRUE(board::follow::start(dir.string(), &error)) << error;
    }
    // Append `text` in one write, as kestavo writes each line.
    void append(const std::string &text, const fs::path &to = {}) {
        const int fd = open((to.empty() ? log() : to).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        close(fd);
    }
    // Wait for the follower's news and take it; whether the view changed.
    bool news() {
        bool changed = false;
        // Every change the test makes is news; wait for it, then take what else has come.
        for (int wait = 2000; ; wait = 0) {
            pollfd p{board::follow::fd(), POLLIN, 0};
            if (poll(&p, 1, wait) <= 0) break;
            changed = board::follow::ready() || changed;
        }
        return changed;
    }
};

std::vector<host::Key> keys(const std::string &names) {
    return keyscript::keys_of(names);
}

journal::LoggedKey logged(const host::Key &k) { return {k.word, k.shift, 1797940000}; }

// What a fresh headless run of the first `n` keys of `log` shows, read with
// the tests' own panel reader; run and lot from the journal's own rerun.
board::View expected(journal::KeyLog log, size_t n) {
    log.keys.resize(n);
    host::Headless h;
    const journal::Rerun r = journal::rerun(log, h);
    board::View v;
    v.waiting = false;
    const pc::Screen s = pc::screen();
    for (int y = 0; y < s.rows; y++)
        for (int x = 0; x < s.cols; x++) v.screen.cells.push_back(pc::cell(s, x, y));
    v.figures.previous_head = digits::read_panel(31, 2);
    v.figures.head = digits::read_panel(31, 10);
    v.figures.previous_weight = digits::read_panel(71, 2);
    v.figures.weight = digits::read_panel(71, 10);
    v.figures.average = digits::read_panel(71, 18);
    v.figures.run = r.run;
    long final_in_run = 0;
    for (const journal::LotRecord &l : r.lots) final_in_run += l.run == r.run;
    const bool continuing = host::screen_text().find("PRESS ANY KEY TO CONTINUE") != std::string::npos;
    v.figures.lot = continuing ? final_in_run : final_in_run + 1;
    return v;
}

// Type `typed` into a log of run `run` key by key, the follower's view kept
// after each; then check each against a fresh run of the same keys.
void follow_key_by_key(Follow &t, int run, const std::vector<host::Key> &typed, const std::string &what) {
    journal::KeyLog log;
    log.run = run;
    t.append(journal::header_line(run, log.adapter, log.mode));
    EXPECT_TRUE(t.news()) << "the header alone: the run's first screen";
    std::vector<board::View> seen{board::follow::view()};
    for (const host::Key &k : typed) {
        log.keys.push_back(logged(k));
        t.append(journal::key_line(log.keys.back()));
        t.news();
        seen.push_back(board::follow::view());
    }
    EXPECT_EQ(board::follow::typed(), typed.size());
    board::follow::stop();
    for (size_t n = 0; n < seen.size(); n++) {
        const board::View want = expected(log, n);
        EXPECT_EQ(seen[n].figures, want.figures) << what << ", after " << n << " keys";
        EXPECT_EQ(seen[n].screen.cells, want.screen.cells) << what << ", after " << n << " keys";
        EXPECT_FALSE(seen[n].waiting);
        if (seen[n].figures != want.figures) break;
    }
}

TEST_F(Follow, AnEmptyFolderWaitsThenAWholeRunIsFollowedKeyByKey) {
    start();
    EXPECT_TRUE(board::follow::view().waiting);
    EXPECT_EQ(board::follow::view().figures, board::Figures{});
    follow_key_by_key(*this, 3,
                      keys("0.5<enter>2<enter>1001<enter>n1<enter>100<enter>y "
                           "3<enter>50000<enter>y49999<enter>y1<enter>n2<enter>5000<enter>n<esc>"
                           "<alt-r>1<enter>4<enter>1000<enter>n0<enter>y<alt-r><enter>"),
                      "a scripted run");
}

TEST_F(Follow, TheCrashTestsRandomSessionsAreFollowedKeyByKey) {
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    for (int n = 1; n <= 30; n++) {
        fs::remove(log());
        start();
        follow_key_by_key(*this, 1, crashkeys::random_keys(rng),
                          "session " + std::to_string(n) + " of seed " + std::to_string(seed));
    }
}

TEST_F(Follow, ATornLineWaitsUntilWholeAndOtherLogsLeaveTheLastView) {
    start();
    journal::KeyLog first;
    append(journal::header_line(1, first.adapter, first.mode));
    append(journal::key_line(logged(keys("0")[0])) + journal::key_line(logged(keys("<enter>")[0])));
    news();
    const std::string line = journal::key_line(logged(keys("7")[0]));
    append(line.substr(0, 5));
    EXPECT_FALSE(news()) << "a torn line is not a key yet";
    EXPECT_EQ(board::follow::typed(), 2u);
    append(line.substr(5));
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::typed(), 3u);
    append(journal::key_line(logged(keys("<enter>")[0])));
    news();
    const board::View at_head = board::follow::view();
    EXPECT_EQ(at_head.figures.head, 7);

    // Gone (kestavo replacing it): the last view stands. Garbage, a later
    // format: the last figures and screen stand, marked lost.
    fs::remove(log());
    EXPECT_FALSE(news());
    for (const char *text : {"not a key log\n0231 00 1\n", "kestavo-keys 9 run 1 adapter vga mode 3\n"}) {
        fs::remove(log());
        append(text);
        news();
        EXPECT_TRUE(board::follow::view().lost) << text;
        EXPECT_EQ(board::follow::view().figures, at_head.figures) << text;
        EXPECT_EQ(board::follow::view().screen, at_head.screen) << text;
    }

    // A new run in a new log (written aside and moved in): followed afresh.
    const fs::path aside = dir / "keys.log.new";
    append(journal::header_line(2, pc::Adapter::mda, 7) + journal::key_line(logged(keys("<enter>")[0])) +
               journal::key_line(logged(keys("4")[0])) + journal::key_line(logged(keys("<enter>")[0])),
           aside);
    fs::rename(aside, log());
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().figures.run, 2);
    EXPECT_EQ(board::follow::view().figures.lot, 1);
    EXPECT_EQ(board::follow::view().figures.head, 4);
    EXPECT_TRUE(board::follow::view().screen.mono);
    EXPECT_FALSE(board::follow::view().lost);
}

} // namespace

namespace {

// The notices from the facts, from a table: a zero check due after 15
// drafts (those of the lot on the scale too) or 15 minutes, or at once with
// none; tickets not printed counted; nothing where the files are not there.
TEST(Notices, FromTheFacts) {
    using board::notices::Facts;
    const std::time_t now = 1797944631;
    auto facts = [&](bool zero, std::time_t last, long drafts, bool tickets, long unprinted) {
        Facts f;
        f.zero_checked = zero;
        f.last_zero = last;
        f.drafts_since = drafts;
        f.tickets = tickets;
        f.unprinted = unprinted;
        return f;
    };
    const struct {
        const char *what;
        Facts f;
        long drafts;
        std::vector<std::string> notices;
        std::time_t next;
    } rows[] = {
        {"no zero.csv, no tickets.log", facts(false, -1, 99, false, 5), 3, {}, -1},
        {"checked a minute ago", facts(true, now - 60, 10, false, 0), 4, {}, now - 60 + 900},
        {"the 15th draft on the scale", facts(true, now - 60, 10, false, 0), 5, {"ZERO CHECK DUE"}, -1},
        {"15 drafts in lots", facts(true, now - 60, 15, false, 0), 0, {"ZERO CHECK DUE"}, -1},
        {"15 minutes", facts(true, now - 900, 0, false, 0), 0, {"ZERO CHECK DUE"}, -1},
        {"never checked", facts(true, -1, 0, false, 0), 0, {"ZERO CHECK DUE"}, -1},
        {"every ticket printed", facts(false, -1, 0, true, 0), 0, {}, -1},
        {"one waiting", facts(false, -1, 0, true, 1), 0, {"PRINTER WAITING: 1 TICKET"}, -1},
        {"both", facts(true, -1, 0, true, 12), 0, {"ZERO CHECK DUE", "PRINTER WAITING: 12 TICKETS"}, -1},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(board::notices::at(row.f, row.drafts, now), row.notices) << row.what;
        EXPECT_EQ(board::notices::next_change(row.f, row.drafts, now), row.next) << row.what;
    }
}

// The follower reads the folder's zero.csv, lots.csv and tickets.log again
// at each change, and wakes when a zero check falls due by the clock alone.
TEST_F(Follow, NoticesFromTheJournalsOtherFiles) {
    journal::KeyLog log;
    append(journal::header_line(1, log.adapter, log.mode));
    for (const host::Key &k : keys("0<enter>2<enter>500<enter>")) append(journal::key_line(logged(k))); // a draft
    append(journal::zero_header(), dir / journal::zero_name);
    ASSERT_EQ(mkfifo((dir / journal::tickets_name).c_str(), 0644), 0); // never read: it would hold the board
    start();
    using Notices = std::vector<std::string>;
    EXPECT_EQ(board::follow::view().notices, Notices{"ZERO CHECK DUE"}); // none yet
    fs::remove(dir / journal::tickets_name);
    const std::time_t now = std::time(nullptr);
    append(journal::zero_line({1, journal::local_time(now), 0, "lb"}), dir / journal::zero_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().notices, Notices{});

    // Two lots since, of 7 and 7 drafts: with the one on the scale, 15.
    journal::LotRecord lot;
    lot.time = journal::local_time(now);
    lot.head = 1;
    lot.scale_weights.assign(7, 100);
    lot.from_indicator = 0;
    lot.draft_sources = "KKKKKKK";
    std::string lots = journal::lots_header();
    for (int t : {1, 2}) {
        lot.ticket = t;
        lots += journal::lot_line(lot);
    }
    append(lots, dir / journal::lots_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().notices, Notices{"ZERO CHECK DUE"});

    // Fourteen minutes and 58 seconds ago: due by the clock, with no news.
    fs::remove(dir / journal::lots_name);
    fs::remove(dir / journal::zero_name);
    append(journal::zero_header() + journal::zero_line({1, journal::local_time(now - 898), 0, "lb"}),
           dir / journal::zero_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().notices, Notices{});
    pollfd p{board::follow::timer(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    EXPECT_TRUE(board::follow::tick());
    EXPECT_EQ(board::follow::view().notices, Notices{"ZERO CHECK DUE"});
    fs::remove(dir / journal::zero_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().notices, Notices{}); // no zero.csv: a journal without a scale

    // kestavo-ticket's log: the lots whose ticket is not printed yet.
    append(lots, dir / journal::lots_name);
    journal::TicketEvent printed;
    printed.serial = 1;
    printed.time = journal::local_time(now);
    printed.event = "printed";
    printed.ticket = 1;
    printed.detail = "original";
    append(journal::tickets_header() + journal::ticket_event_line(printed), dir / journal::tickets_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().notices, Notices{"PRINTER WAITING: 1 TICKET"});
    printed.serial = 2;
    printed.ticket = 2;
    append(journal::ticket_event_line(printed), dir / journal::tickets_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().notices, Notices{});
}

} // namespace
