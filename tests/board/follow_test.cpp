// The follower in this process, on a key log the test writes as kestavo
// does: after every key its view is the screen a fresh run of the same keys
// shows, with the figures of that screen's panels and the run and lot as
// lots.csv numbers them (the keys of the journal's crash test among the
// scripts). A torn last line waits, a new run starts afresh, a
// log that goes missing or is not a key log leaves the last view standing.
#include "board/follow.h"
#include "board/notices.h"
#include "board/pages.h"
#include "eid/tags.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "journal/keylog.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"
#include "journal/rerun.h"
#include "keyscript/keyscript.h"
#include "tests/app/digits.h"
#include "tests/journal/chained.h"
#include "tests/journal/random_keys.h"
#include "tests/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// What a board started afresh on `dir` shows, with the follower stopped and
// started again on it, then left following it as before.
board::View fresh_board(const fs::path &dir) {
    board::follow::stop();
    std::string error;
    EXPECT_TRUE(board::follow::start(dir.string(), &error)) << error;
    const board::View fresh = board::follow::view();
    EXPECT_TRUE(fresh.waiting);
    return fresh;
}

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

    // Garbage, a later format, put in its place: the last figures and
    // screen stand, marked lost.
    const fs::path aside = dir / "keys.log.new";
    for (const char *text : {"not a key log\n0231 00 1\n", "kestavo-keys 9 run 1 adapter vga mode 3\n"}) {
        fs::remove(aside);
        append(text, aside);
        fs::rename(aside, log());
        news();
        EXPECT_TRUE(board::follow::view().lost) << text;
        EXPECT_EQ(board::follow::view().figures, at_head.figures) << text;
        EXPECT_EQ(board::follow::view().screen, at_head.screen) << text;
    }

    // A new run in a new log (written aside and moved in): followed afresh.
    fs::remove(aside);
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

    // Removed: what a board started afresh on the folder shows.
    fs::remove(log());
    EXPECT_TRUE(news());
    const board::View got = board::follow::view();
    EXPECT_EQ(got.figures, board::Figures{});
    EXPECT_EQ(got, fresh_board(dir));
}

} // namespace

namespace {

// The notices from the facts, from a table: a zero check due after 15
// drafts (those of the lot on the scale too) or 15 minutes, or at once with
// none; tickets not printed counted; nothing where the files are not there.
TEST(Notices, FromTheFacts) {
    using board::notices::Facts;
    using namespace std::chrono_literals;
    const auto now = board::notices::Clock::now();
    const auto none = board::notices::Clock::time_point{};
    auto facts = [&](bool zero, bool seen, board::notices::Clock::time_point due, long drafts, bool tickets,
                     long unprinted) {
        Facts f;
        f.zero_checked = zero;
        f.zero_seen = seen;
        f.zero_due = due;
        f.drafts_since = drafts;
        f.tickets = tickets;
        f.unprinted = unprinted;
        return f;
    };
    Facts large = facts(false, false, none, 0, true, 0);
    large.too_large = {"lots.csv"};
    const struct {
        const char *what;
        Facts f;
        long drafts;
        std::vector<std::string> notices;
        board::notices::Clock::time_point next;
    } rows[] = {
        {"no zero.csv, no tickets.log", facts(false, false, none, 99, false, 5), 3, {}, none},
        {"checked a minute ago", facts(true, true, now + 840s, 10, false, 0), 4, {}, now + 840s},
        {"the 15th draft on the scale", facts(true, true, now + 840s, 10, false, 0), 5, {"ZERO CHECK DUE"}, none},
        {"15 drafts in lots", facts(true, true, now + 840s, 15, false, 0), 0, {"ZERO CHECK DUE"}, none},
        {"15 minutes", facts(true, true, now, 0, false, 0), 0, {"ZERO CHECK DUE"}, none},
        {"never checked", facts(true, false, none, 0, false, 0), 0, {"ZERO CHECK DUE"}, none},
        {"every ticket printed", facts(false, false, none, 0, true, 0), 0, {}, none},
        {"one waiting", facts(false, false, none, 0, true, 1), 0, {"PRINTER WAITING: 1 TICKET"}, none},
        {"both", facts(true, false, none, 0, true, 12), 0, {"ZERO CHECK DUE", "PRINTER WAITING: 12 TICKETS"}, none},
        {"a file past its limit", large, 0, {"LOTS.CSV TOO LARGE TO READ"}, none},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(board::notices::at(row.f, row.drafts, now), row.notices) << row.what;
        board::notices::Clock::time_point when = none;
        EXPECT_EQ(board::notices::next_change(row.f, row.drafts, now, &when), row.next != none) << row.what;
        EXPECT_EQ(when, row.next) << row.what;
    }
}

// Lines of lots.csv: the lots numbered `lots` of run 1, each of one head
// and `drafts` keyed scale weights, stamped `when`.
std::string lots_of(std::initializer_list<int> lots, int drafts, std::time_t when) {
    journal::LotRecord lot;
    lot.time = journal::local_time(when);
    lot.head = 1;
    lot.scale_weights.assign(size_t(drafts), 100);
    lot.from_indicator = 0;
    lot.draft_sources = std::string(size_t(drafts), 'K');
    std::string out;
    for (int n : lots) {
        lot.ticket = lot.lot = n;
        out += journal::lot_line(lot);
    }
    return out;
}

// The follower reads the folder's zero.csv, lots.csv and tickets.log again
// at each change, and wakes when a zero check falls due by the clock alone.
TEST_F(Follow, NoticesFromTheJournalsOtherFiles) {
    journal::KeyLog log;
    append(journal::header_line(2, log.adapter, log.mode)); // the lots below are of run 1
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
    const std::string lots = journal::lots_header() + lots_of({1, 2}, 7, now);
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

// The lot on the scale's EID tags beside its head, where kestavo --eid
// keeps them: each tag's first read in the lot counted, its lines once the
// lot is recorded not again; /figures and the board's page carry them.
TEST_F(Follow, TheTagsOfTheLotOnTheScale) {
    journal::KeyLog log;
    append(journal::header_line(1, log.adapter, log.mode));
    for (const host::Key &k : keys("0<enter>2<enter>")) append(journal::key_line(logged(k))); // lot 1 on the scale
    start();
    EXPECT_EQ(board::follow::view().figures.tags, -1); // no tags.csv: no reader
    EXPECT_EQ(board::figures_json(board::follow::view()).find("tags"), std::string::npos);
    const std::string t = journal::local_time(std::time(nullptr));
    const eid::Tag a{"840003123456789", eid::Kind::official}, b{"982000001088420", eid::Kind::unofficial};
    append(eid::tags_header() + eid::tag_line({t, 1, 1, 0, a, 1, false}), dir / eid::tags_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().figures.tags, 1);
    append(eid::tag_line({t, 1, 1, 0, b, 1, false}) + eid::tag_line({t, 1, 1, 7, a, 3, false}) +
               eid::tag_line({t, 1, 2, 0, b, 1, false}),
           dir / eid::tags_name);
    EXPECT_TRUE(news());
    const board::View v = board::follow::view();
    EXPECT_EQ(v.figures.tags, 2);
    EXPECT_NE(board::figures_json(v).find(",\"tags\":2}"), std::string::npos) << board::figures_json(v);
    EXPECT_NE(board::board_page(v, 5).find("<h2>TAGS</h2><output id=\"tags\">2</output>"), std::string::npos);
}

} // namespace

namespace {

using Notices = std::vector<std::string>;

// A key log of run `run` with the keys `names`, and its text.
journal::KeyLog key_log(int run, const std::string &names, std::string *text) {
    journal::KeyLog log;
    log.run = run;
    *text = journal::header_line(run, log.adapter, log.mode);
    for (const host::Key &k : keys(names)) {
        log.keys.push_back(logged(k));
        *text += journal::key_line(log.keys.back());
    }
    return log;
}

// A record of lots.csv changed after it was written: RECORDS CHANGED, as
// kestavo-ticket prints no ticket from it; the file put back, no notice.
TEST_F(Follow, RecordsChangedAfterTheFact) {
    std::string text;
    key_log(2, "", &text);
    append(text);
    journal::LotRecord r;
    r.time = journal::local_time(std::time(nullptr));
    r.scale_weights = {1000};
    r.weight_before_shrinkage = 1000;
    r.weight = 1000;
    r.average = 500;
    r.head = 2;
    r.from_indicator = 0;
    r.ticket = 1;
    r.draft_sources = "K";
    journal::LotRecord second = r;
    second.lot = second.ticket = 2;
    chained::write_lots(dir.string(), {r, second});
    start();
    EXPECT_EQ(board::follow::view().notices, Notices{});
    const std::string whole = testshell::read_file((dir / journal::lots_name).string());
    std::string changed = whole;
    changed.replace(changed.rfind(",1000,500,"), 10, ",1001,500,");
    std::ofstream(dir / journal::lots_name, std::ios::trunc) << changed;
    news();
    EXPECT_EQ(board::follow::view().notices, Notices{"RECORDS CHANGED"});
    std::ofstream(dir / journal::lots_name, std::ios::trunc) << whole;
    news();
    EXPECT_EQ(board::follow::view().notices, Notices{});
}

// A zero check seen as it comes counts what follows it by order and by the
// board's own clock: a check stamped an hour ahead (the clock set back
// after it) falls due 15 minutes after it was seen, and 15 drafts stamped
// before it bring the notice.
TEST_F(Follow, AZeroCheckThenTheClockSetBack) {
    std::string text;
    key_log(2, "", &text); // the lots below are of run 1
    append(text);
    append(journal::zero_header(), dir / journal::zero_name);
    start();
    const std::time_t now = std::time(nullptr);
    append(journal::zero_line({1, journal::local_time(now + 3600), 0, "lb"}), dir / journal::zero_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().notices, Notices{});
    itimerspec due{};
    ASSERT_EQ(timerfd_gettime(board::follow::timer(), &due), 0);
    EXPECT_GT(due.it_value.tv_sec, 14 * 60);
    EXPECT_LE(due.it_value.tv_sec, 15 * 60);

    append(journal::lots_header() + lots_of({1, 2}, 5, now), dir / journal::lots_name);
    news();
    EXPECT_EQ(board::follow::view().notices, Notices{}) << "10 drafts";
    append(lots_of({3}, 5, now), dir / journal::lots_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().notices, Notices{"ZERO CHECK DUE"}) << "15 drafts";
}

// A log that no longer holds what the board read of it is read again: a
// torn line cut off by kestavo's resume and the operator's keys after it,
// all while the board was held; a log written over in place. The figures
// are those of a fresh run of the log as it is.
TEST_F(Follow, ALogNoLongerHoldingWhatWasReadIsReadAgain) {
    const struct {
        const char *what;
        std::string before, torn; // read by the board
        std::string after;        // then the log, whole
    } cases[] = {
        {"a torn line cut off, then keys", "0<enter>2<enter>1", "1", "0<enter>2<enter>1000<enter>"},
        {"written over in place", "0<enter>3<enter>600<enter>", "", "0<enter>5<enter>9<enter>4<enter>"},
    };
    for (const auto &c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        start();
        std::string before, after, torn;
        key_log(1, c.before, &before);
        if (!c.torn.empty()) key_log(1, c.torn, &torn);
        append(before + torn.substr(torn.find('\n') + 1, 18)); // a key line without its end
        news();
        const journal::KeyLog kl = key_log(1, c.after, &after);
        ASSERT_GE(after.size(), before.size());
        const int fd = open(log().c_str(), O_WRONLY);
        ASSERT_EQ(ftruncate(fd, off_t(c.torn.empty() ? 0 : before.size())), 0);
        ASSERT_EQ(pwrite(fd, after.data(), after.size(), 0), ssize_t(after.size()));
        close(fd);
        news();
        const board::View want = expected(kl, kl.keys.size());
        EXPECT_EQ(board::follow::view().figures, want.figures) << c.what;
        EXPECT_FALSE(board::follow::view().lost) << c.what;
        board::follow::stop();
    }
}

// Each lot lots.csv records is checked against the figures: a log changed
// where the board cannot see it (early on, in place) is read again when the
// record disagrees, and a log that still does not give the record marks
// the board lost.
TEST_F(Follow, FiguresAreCheckedAgainstEachLotRecorded) {
    const std::string later = "<space>5<enter>" + std::string(30, '1') + "<enter>";
    std::string as_read, as_is;
    const std::string lot = "12<enter>7740<enter>n0<enter>y";
    key_log(1, "2<enter>" + lot + later, &as_read);
    const journal::KeyLog kl = key_log(1, "1<enter>" + lot + later, &as_is);
    ASSERT_EQ(as_read.size(), as_is.size());
    append(as_read);
    start();
    // The shrinkage rate's digit, written over in place.
    const int fd = open(log().c_str(), O_WRONLY);
    const size_t at = as_read.find('\n') + 1;
    ASSERT_EQ(pwrite(fd, as_is.data() + at, 4, off_t(at)), 4);
    close(fd);
    EXPECT_FALSE(news()) << "the last bytes read are still there";

    // The record kestavo wrote of lot 1 with the log as it is.
    const board::View lot1 = expected(kl, keys("1<enter>" + lot).size());
    journal::LotRecord r;
    r.time = journal::local_time(std::time(nullptr));
    r.lot = r.ticket = 1;
    r.head = double(lot1.figures.head);
    r.weight = int32_t(lot1.figures.weight);
    r.scale_weights = {7740};
    r.from_indicator = 0;
    r.draft_sources = "K";
    append(journal::lots_header() + journal::lot_line(r), dir / journal::lots_name);
    EXPECT_TRUE(news());
    EXPECT_EQ(board::follow::view().figures, expected(kl, kl.keys.size()).figures);
    EXPECT_FALSE(board::follow::view().lost);

    // A lot the log never reached.
    r.lot = r.ticket = 2;
    append(journal::lot_line(r), dir / journal::lots_name);
    EXPECT_TRUE(news());
    EXPECT_TRUE(board::follow::view().lost);
}

} // namespace
