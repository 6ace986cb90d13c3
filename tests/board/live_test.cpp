// The board beside the real kestavo: kestavo with a journal in a tmux pane,
// typed into key by key; after every key the board's figures are those the
// pane's panels show and its screen is the pane's text. Through a kill -9
// and the resume the board keeps the last figures; after ALT-R it follows
// the next run. And 64 streams open while a script types a whole run each
// end with the figures the panels show.
#include "board/panels.h"
#include "host/headless.h"
#include "journal/keylog.h"
#include "journal/rerun.h"
#include "keyscript/keyscript.h"
#include "tests/app/digits.h"
#include "tests/board/http.h"
#include "tests/board/process.h"
#include "tests/shell.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id keeps test programs that run at the same time apart, and the removal clears what
// an earlier process with the same id left. Within one process the same `what` gives the same path
// and empties it again, so two folders in use together need different names.
fs::path temp_dir(const char *what) {
    const fs::path d = fs::temp_directory_path() / (std::string("kestavo-live-") + what + "-" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// The result is compared as text, so the order of the members and the lack of spaces must match
// what the board sends. Status and notices are fixed, so a match also proves that the board is
// following and has no notices. No newline is added; callers comparing with a /figures body add
// it.
std::string figures_json(const board::Figures &f) {
    return "{\"run\":" + std::to_string(f.run) + ",\"lot\":" + std::to_string(f.lot) +
           ",\"head\":" + std::to_string(f.head) + ",\"weight\":" + std::to_string(f.weight) +
           ",\"average\":" + std::to_string(f.average) + ",\"previous_head\":" + std::to_string(f.previous_head) +
           ",\"previous_weight\":" + std::to_string(f.previous_weight) + ",\"status\":\"following\",\"notices\":[]}";
}

// The figures as /figures gives them, without the times (of the last key,
// since when they are stale), which the panels do not show.
std::string without_times(const std::string &json) {
    // Everything from last_key to the end is cut, so the times must be the last members. For
    // example {"lot":2,"last_key":9,"since":12} becomes {"lot":2}, and a newline at the end is
    // kept. Text without a last_key comes back as it is.
    const size_t at = json.find(",\"last_key\":");
    if (at == std::string::npos) return json;
    return json.substr(0, at) + "}" + (json.back() == '\n' ? "\n" : "");
}

std::string status_of(const std::string &json) {
    const size_t at = json.find("\"status\":\"");
    // The 10 is the length of the searched text "status":" with its quotes, so the copy starts at
    // the value and stops before its closing quote. A text without a status gives an empty string,
    // which matches no status the tests wait for.
    return at == std::string::npos ? std::string() : json.substr(at + 10, json.find('"', at + 10) - at - 10);
}

// ---- kestavo in tmux --------------------------------------------------------

class Live : public ::testing::Test {
protected:
    fs::path dir;
    std::string tmux;
    boardproc::Board board;

    void SetUp() override {
        int status = 0;
        testshell::shell("tmux -V >/dev/null 2>&1", &status);
        // The skip leaves SetUp while `tmux` is still empty, and TearDown takes that as the sign
        // that there is nothing to stop or remove.
        if (status != 0) GTEST_SKIP() << "tmux is not installed (CI installs it)";
        dir = temp_dir("tmux");
        // A socket name of its own gives the test its own tmux server, so kill-server cannot touch
        // a user's sessions, and /dev/null as the configuration keeps a user's settings out. The
        // commands are appended straight to this string, hence the space at its end.
        tmux = "tmux -L kestavo-live-" + std::to_string(getpid()) + " -f /dev/null ";
        start_kestavo(true);
        ASSERT_TRUE(wait_for("SHRINKAGE RATE"));
        ASSERT_TRUE(board.start(dir.string(), {"--listen", "127.0.0.1:0", "--heartbeat", std::to_string(heartbeat)}))
            << board.first;
    }
    void TearDown() override {
        if (tmux.empty()) return;
        // Both programs are ended before their folder is removed, so neither is still using the
        // journal when it goes.
        testshell::shell(tmux + "kill-server 2>/dev/null");
        board.stop();
        fs::remove_all(dir);
    }
    static constexpr int heartbeat = 2; // seconds
    void start_kestavo(bool first, const std::string &env = "") {
        // With exec the pane's process becomes kestavo itself, with no shell left around it, so
        // the pane ends when kestavo ends. The single quotes hand the whole command to tmux as one
        // argument, so `env` and the folder's path must not contain a single quote.
        const std::string command = "'exec env LC_ALL=C.UTF-8 TERM=tmux-256color " + env + " " +
                                    std::string(KESTAVO) + " --journal " + dir.string() + "'";
        // `first` means that no session named op exists, not that kestavo was never started: the
        // tests pass true again after the session has been killed or has ended. The 80 by 25 size
        // is the one pane_figures() counts on.
        if (first)
            testshell::shell(tmux + "new-session -d -s op -x 80 -y 25 " + command);
        else
            testshell::shell(tmux + "respawn-pane -k -t op " + command);
    }
    std::string pane() { return testshell::shell(tmux + "capture-pane -p -N -t op"); }
    bool wait_for(const std::string &text) {
        for (int i = 0; i < 500; i++) {
            if (pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    void send(const std::string &keys) { testshell::shell(tmux + "send-keys -t op " + keys); }
    // /figures until its status is `status`, for at most two heartbeats
    // (and a little for a loaded machine); what it said last.
    std::string figures_until(const std::string &status) {
        std::string got;
        // With a heartbeat of 2 seconds this allows 4.5 seconds. The loop asks at least once, and
        // on a timeout the last body is returned, so the caller must check its status.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2 * heartbeat) + 500ms;
        do {
            got = http::request(board.port, "GET", "/figures").body;
            if (status_of(got) == status) break;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return got;
    }
    size_t logged_keys() {
        journal::KeyLog log;
        std::string error;
        // A log that cannot be read counts as 0 keys, so type() just goes on waiting.
        return journal::read_keylog((dir / journal::keylog_name).string(), log, &error) ? log.keys.size() : 0;
    }

    // The pane as cells (the block and blanks are all the panels hold), and
    // its panels read back.
    bool pane_figures(board::Figures *f) {
        board::Screen s;
        std::string text = pane();
        size_t at = 0;
        for (int y = 0; y < 25; y++) {
            const size_t end = text.find('\n', at);
            // On the last line without a newline `end` is npos and substr takes what is left; `at`
            // then stays at the end of the text, so any further rows come out blank.
            const std::string line = text.substr(at, end - at);
            at = end == std::string::npos ? text.size() : end + 1;
            int x = 0;
            for (size_t i = 0; i < line.size() && x < 80; x++) {
                const unsigned char c = uint8_t(line[i]);
                // The first byte of a UTF-8 character tells its length, so each character fills
                // one cell however many bytes it has. The block U+2588 is E2 96 88: 0xE2 is below
                // 0xF0, so three bytes are taken and x moves by one.
                const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                const std::string glyph = line.substr(i, n);
                // Any glyph other than the block and the space becomes the same question mark
                // cell, so other text on the screen cannot pass for part of a digit. The pane's
                // colours are not carried over.
                s.cells.push_back(glyph == "\u2588" ? 0x07DB : glyph == " " ? 0x0720 : 0x073F);
                i += n;
            }
            // Short rows are filled with blanks to 80 cells; otherwise every later row would shift
            // and the panels would be read from the wrong place.
            for (; x < 80; x++) s.cells.push_back(0x0720);
        }
        return board::read_panels(s, f);
    }

    // After the key just typed: the board's figures, with the run and lot
    // given, are those of the pane's panels (waiting for both to settle).
    void expect_followed(long run, long lot, const std::string &what) {
        std::string got, want;
        for (int i = 0; i < 300; i++) {
            board::Figures f;
            f.run = run;
            f.lot = lot;
            // Run and lot are not on the panels, so they come from the caller. `want` keeps the
            // last panels that could be read, and while none could it stays empty and nothing is
            // accepted as a match.
            if (pane_figures(&f)) want = figures_json(f);
            got = without_times(http::request(board.port, "GET", "/figures").body);
            if (!want.empty() && got == want + "\n") return;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << what << ": the board has " << got << " the pane shows " << want;
    }
    // Type each key (tmux key names), waiting until kestavo has logged it,
    // and check the board after each.
    void type(const std::vector<std::string> &keys, long run, long lot) {
        for (const std::string &k : keys) {
            // The count is taken before the key is sent, so a key logged at once is not missed. If
            // the key is never logged the wait ends after 300 tries and expect_followed() still
            // judges the figures.
            const size_t before = logged_keys();
            send(k);
            for (int i = 0; i < 300 && logged_keys() == before; i++) std::this_thread::sleep_for(10ms);
            // `lot` is a local copy, so the next call must be given the number reached. A call
            // with lot 1 whose first key is Space expects lot 2 from that key on.
            if (k == "Space" && lot > 0) lot++; // PRESS ANY KEY TO CONTINUE: on to the next lot
            expect_followed(run, lot, "after " + k);
        }
    }
};

TEST_F(Live, TheBoardFollowsARunAKillAndResumeAndAltR) {
    type({"0", ".", "5", "Enter", "2", "Enter", "1", "0", "0", "1", "Enter", "n", "1", "Enter", "1", "0", "0",
          "Enter", "y"},
         1, 1);
    ASSERT_TRUE(wait_for("PRESS ANY KEY"));
    type({"Space", "3", "Enter", "6", "0"}, 1, 1);
    const std::string before_kill = without_times(http::request(board.port, "GET", "/figures").body);
    // The keys gave a rate of 0.5, 2 head weighing 1001, then 1 calf weighing 100. That leaves 2 -
    // 1 = 1 head, and 1001 less 100 and less the half per cent comes to 896.
    EXPECT_NE(before_kill.find("\"previous_head\":1,\"previous_weight\":896"), std::string::npos) << before_kill;
    EXPECT_EQ(status_of(before_kill), "following");

    // kill -9 with digits in the SCALE WEIGHT field: within two heartbeats
    // the board says no kestavo has the journal, with the figures it left
    // and the time it stopped; started again, it is followed as before.
    const std::time_t killed = std::time(nullptr);
    testshell::shell(tmux + "kill-session -t op 2>/dev/null; true");
    const std::string stopped = figures_until("stopped");
    EXPECT_EQ(status_of(stopped), "stopped") << stopped;
    const auto stamp = [](const std::string &json, const char *name) {
        // A missing time gives -1, which fails the checks on `since` and `last_key` below instead
        // of throwing.
        const size_t at = json.find("\"" + std::string(name) + "\":");
        return at == std::string::npos ? -1L : std::stol(json.substr(json.find(':', at) + 1));
    };
    // The times are whole seconds taken by two processes, so one second of slack is allowed.
    EXPECT_GE(stamp(stopped, "since"), killed - 1) << stopped;
    EXPECT_LE(stamp(stopped, "since"), std::time(nullptr)) << stopped;
    EXPECT_GT(stamp(stopped, "last_key"), 0) << stopped;
    EXPECT_LE(stamp(stopped, "last_key"), stamp(stopped, "since")) << stopped;
    // The status is cut from both texts so that the rest, notices included, can be compared across
    // a change of status. Both must contain one: replace() throws when find() gives npos.
    auto same_figures = [&](const std::string &json) {
        std::string a = without_times(json), b = before_kill;
        a.replace(a.find("\"status\":"), std::string("\"status\":\"" + status_of(a) + "\"").size(), "");
        b.replace(b.find("\"status\":"), std::string("\"status\":\"following\"").size(), "");
        return a == b;
    };
    EXPECT_TRUE(same_figures(stopped)) << stopped;
    start_kestavo(true);
    ASSERT_TRUE(wait_for("SCALE WEIGHT"));
    const std::string again = figures_until("following");
    EXPECT_EQ(status_of(again), "following") << again;
    EXPECT_TRUE(same_figures(again)) << again;
    // The 6 and 0 typed before the kill are still in the field, so this 0 makes the weight 600.
    // The lot is 2 from the start, as Space was typed before the kill.
    type({"0", "Enter", "n", "0", "Enter", "n"}, 1, 2);
    ASSERT_TRUE(wait_for("PRESS ANY KEY"));

    // ALT-R: the next run, with its panels at 0.
    type({"M-r"}, 2, 1);
    ASSERT_TRUE(wait_for("SHRINKAGE RATE"));
    expect_followed(2, 1, "the next run");
    type({"Enter", "4", "Enter"}, 2, 1);
}

TEST_F(Live, AKestavoThatEndsIsNotLiveAndOneStartedAgainIs) {
    type({"0", ".", "5", "Enter", "2", "Enter"}, 1, 1);
    // A write that fails ends kestavo with status 3.
    testshell::shell(tmux + "kill-session -t op 2>/dev/null; true");
    EXPECT_EQ(status_of(figures_until("stopped")), "stopped");
    start_kestavo(true, "KESTAVO_JOURNAL_FAULT=fail-after:1");
    EXPECT_EQ(status_of(figures_until("following")), "following");
    // Plain send() is used because type() would wait for the key to be logged and followed, while
    // here kestavo is expected to end.
    send("1");
    send("0");
    const std::string ended = figures_until("stopped");
    EXPECT_EQ(status_of(ended), "stopped") << ended;
    start_kestavo(true);
    EXPECT_EQ(status_of(figures_until("following")), "following");
}

// ---- 64 streams ---------------------------------------------------------------

TEST(LiveStreams, SixtyFourStreamsWhileAScriptTypesAWholeRunEachEndWithThePanels) {
    const fs::path dir = temp_dir("streams");
    // The lock is taken before the board starts and kept to the end of the test, because the
    // expected figures carry the status "following".
    boardproc::Holder kestavo(dir); // the test writes the journal as kestavo would
    boardproc::Board board;
    ASSERT_TRUE(board.start(dir.string())) << board.first;

    std::vector<host::Key> keys;
    std::string error;
    ASSERT_TRUE(keyscript::parse_keys("0.5<enter>2<enter>1001<enter>n1<enter>100<enter>y 12<enter>7740<enter>n0<enter>"
                                   "y 3<enter>50000<enter>y49999<enter>y1<enter>n2<enter>5000<enter>y 7<enter>",
                                   keys, &error))
        << error;
    struct Stream {
        int fd;
        std::string raw;
        http::Dechunk body;
        bool started = false;
    };
    std::vector<Stream> streams(64);
    for (Stream &s : streams) {
        s.fd = http::connect_to(board.port);
        ASSERT_GE(s.fd, 0);
        http::send_all(s.fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    auto drain = [&]() {
        for (Stream &s : streams) {
            std::string got = http::read_ready(s.fd);
            // The blank line that ends the headers may arrive split over two reads, so bytes
            // collect in `raw` until it is whole. What follows it is already body and goes to the
            // decoder, which each stream has for itself because reads can cut a chunk anywhere.
            if (!s.started) {
                s.raw += got;
                const size_t end = s.raw.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                got = s.raw.substr(end + 4);
                s.started = true;
            }
            s.body.feed(got);
        }
    };
    journal::KeyLog log;
    const fs::path path = dir / journal::keylog_name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string header = journal::header_line(1, log.adapter, log.mode);
    ASSERT_EQ(write(fd, header.data(), header.size()), ssize_t(header.size()));
    for (const host::Key &k : keys) {
        // Each key goes into `log` and into the file alike, so the rerun below replays just what
        // the board was given. Draining after every key keeps the 64 streams being read while the
        // keys arrive.
        log.keys.push_back({k.word, k.shift, 0});
        const std::string line = journal::key_line(log.keys.back());
        ASSERT_EQ(write(fd, line.data(), line.size()), ssize_t(line.size()));
        drain();
    }
    close(fd);

    // What a fresh run of the same keys shows.
    host::Headless h;
    // The rerun must come before the panels are read, since read_panel() reads the screen it
    // leaves behind.
    const journal::Rerun r = journal::rerun(log, h);
    board::Figures want;
    want.run = 1;
    // The rerun lists the finished lots, and the one being typed comes after them: with 3 finished
    // the board shows lot 4.
    want.lot = long(r.lots.size()) + 1;
    want.previous_head = digits::read_panel(31, 2);
    want.head = digits::read_panel(31, 10);
    want.previous_weight = digits::read_panel(71, 2);
    want.weight = digits::read_panel(71, 10);
    want.average = digits::read_panel(71, 18);
    EXPECT_GE(r.lots.size(), 2u) << "the script weighs lots";
    const std::string last = "event: figures\ndata: " + figures_json(want);
    auto last_figures = [](const std::string &b) {
        // Only the last figures event counts, however many came before it. If it has not fully
        // arrived there is no blank line after it, the rest of the text is taken, and the
        // comparison fails until more is drained.
        const size_t at = b.rfind("event: figures\n");
        return at == std::string::npos ? std::string() : b.substr(at, b.find("\n\n", at) - at);
    };
    for (int i = 0; i < 200; i++) {
        bool all = true;
        for (const Stream &s : streams) all = all && without_times(last_figures(s.body.body)) == last;
        if (all) break;
        drain();
        std::this_thread::sleep_for(5ms);
    }
    for (size_t i = 0; i < streams.size(); i++) {
        EXPECT_EQ(without_times(last_figures(streams[i].body.body)), last) << "stream " << i;
        close(streams[i].fd);
    }
    EXPECT_EQ(board.stop(), 0);
    fs::remove_all(dir);
}

// ---- read access alone -----------------------------------------------------------

TEST(LiveReadOnly, AsAnotherUserWithReadAccessAloneTheBoardFollowsAndChangesNothing) {
    // Only root can switch to another user through setpriv, so the test is skipped elsewhere.
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run the board as another user";
    const fs::path dir = temp_dir("readonly");
    journal::KeyLog log;
    std::string text = journal::header_line(1, log.adapter, log.mode);
    std::vector<host::Key> keys;
    std::string error;
    ASSERT_TRUE(keyscript::parse_keys("<enter>5<enter>600<enter>", keys, &error)) << error;
    for (const host::Key &k : keys) text += journal::key_line({k.word, k.shift, 0});
    const fs::path path = dir / journal::keylog_name;
    std::ofstream(path) << text;
    // User 65534 falls under the permissions for others: it may read the journal and list the
    // folder, but write to neither.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    // Names alone are compared, not contents, because the test itself adds a key to the journal.
    const auto listing = [&] {
        std::string out;
        for (const auto &e : fs::directory_iterator(dir))
            out += e.path().filename().string() + "\n";
        return out;
    };
    const std::string before = listing();

    boardproc::Board board;
    ASSERT_TRUE(board.start(dir.string(), {"--listen", "127.0.0.1:0"},
                            {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}))
        << board.first;
    // The first Enter passes the rate, then come 5 head weighing 600, and 600 / 5 = 120 is the
    // average.
    EXPECT_NE(http::request(board.port, "GET", "/figures").body.find("\"head\":5,\"weight\":600,\"average\":120"),
              std::string::npos);
    // A key kestavo adds is followed as well.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    std::vector<host::Key> more;
    ASSERT_TRUE(keyscript::parse_keys("n", more, &error));
    std::ofstream(path, std::ios::app) << journal::key_line({more[0].word, more[0].shift, 0});
    std::string got;
    for (int i = 0; i < 200; i++) {
        got = http::request(board.port, "GET", "/screen").body;
        if (got.find("NUMBER OF CALVES") != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(got.find("NUMBER OF CALVES"), std::string::npos);
    // The board is stopped before the folder is listed, so a file it made while ending would show
    // up too.
    EXPECT_EQ(board.stop(), 0);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(listing(), before) << "nothing added to the folder";

    // A folder that user cannot read: one line, status 2.
    fs::permissions(dir, fs::perms::owner_all);
    int status = 0;
    const std::string err = testshell::shell("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                                 std::string(KESTAVO_BOARD) + " " + dir.string() + " 2>&1",
                                             &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("cannot read it"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    fs::remove_all(dir);
}

// ---- the weighing program itself ---------------------------------------------

TEST(LiveProgram, TheWeighingProgramLinksNoneOfTheWebServer) {
    std::ifstream in(KESTAVO, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without this check a program file that could not be read would give no bytes, and both
    // searches below would pass.
    ASSERT_GT(bytes.size(), 10000u);
    EXPECT_EQ(bytes.find("libmicrohttpd"), std::string::npos);
    EXPECT_EQ(bytes.find("MHD_start_daemon"), std::string::npos);
    // ldd also lists libraries that other libraries bring in, which a search of the program's own
    // bytes would not show. grep -c prints 0 when no line matches.
    EXPECT_EQ(testshell::shell("ldd " + std::string(KESTAVO) + " 2>/dev/null | grep -c microhttpd"), "0\n");
}

} // namespace
