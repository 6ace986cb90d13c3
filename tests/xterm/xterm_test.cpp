// The programs in a real xterm (Debian's, on a virtual X server): keys are
// pressed through the X server as a person's would be (xdotool, XTEST), the
// screen is read back with xterm's print action (bound to F12, so F12 is not
// a key here), and xterm's own Alt and Meta modes are asked for (DECRQM)
// before the program starts and after it ends.
//
// xterm starts with its defaults for those modes (Alt+R then sends the
// bytes of ò); the wrapper sets mode 1039 first, so that the state before is
// one the program neither asks for nor leaves by chance.
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testshell::quote;
using testshell::read_file;
using testshell::shell;

bool have(const char *tool) {
    int status = 0;
    shell(std::string("command -v ") + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

#define NEED_XTERM()                                                                                    \
    do {                                                                                                \
        for (const char *tool : {"Xvfb", "xterm", "xdotool", "setxkbmap"})                              \
            if (!have(tool)) GTEST_SKIP() << tool << " is not installed (Debian: xvfb, xterm, xdotool)"; \
    } while (0)

// Wait until `ok`, polling; false after `limit`.
bool until(const std::function<bool()> &ok, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// xterm's answer to DECRQM for 1036 (metaSendsEscape) then 1039
// (altSendsEscape): 1 set, 2 reset.
std::string modes(int meta, int alt) {
    return "\x1b[?1036;" + std::to_string(meta) + "$y\x1b[?1039;" + std::to_string(alt) + "$y";
}

class XTerm {
public:
    explicit XTerm(const std::string &program) {
        static int count = 0;
        dir_ = fs::temp_directory_path() / ("kestavo-xterm-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "run.sh") << "D=\"$1\"; shift\n"
                                          "modes() {\n"
                                          "  saved=$(stty -g); stty raw -echo min 0 time 5\n"
                                          "  printf '\\033[?1036$p\\033[?1039$p'; cat > \"$D/$1.tmp\"\n"
                                          "  stty \"$saved\"; mv \"$D/$1.tmp\" \"$D/$1\"\n"
                                          "}\n"
                                          "printf '\\033[?1039h'\n"
                                          "modes before\n"
                                          "echo $WINDOWID > \"$D/wid\"\n"
                                          "\"$@\"; echo $? > \"$D/rc\"\n"
                                          "modes after\n"
                                          "exec sleep 600\n";
        xvfb_ = std::atoi(shell("Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp 5>" + file("display") +
                                " >/dev/null 2>&1 & echo $!")
                              .c_str());
        if (!until([&] { return read_file(path("display")).find('\n') != std::string::npos; })) return;
        display_ = ":" + std::to_string(std::atoi(read_file(path("display")).c_str()));
        // An Italian keyboard, which has ò and é keys of its own. Where the
        // map does not reach the keyboard that xdotool types on (Xvfb keeps
        // that one's own), xdotool still binds a spare key to the character
        // for as long as the press lasts, so presses are held long enough
        // for a loaded xterm to look the key up (see press()).
        shell("DISPLAY=" + display_ + " setxkbmap it >/dev/null 2>&1");
        const std::string print = "cat > " + file("screen.tmp") + " && mv " + file("screen.tmp") + " " + file("screen");
        xterm_ = std::atoi(shell("DISPLAY=" + display_ +
                                 " LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 xterm -geometry 80x25 -xrm 'XTerm*metaSendsEscape: false'"
                                 " -xrm 'XTerm*altSendsEscape: false' -xrm 'XTerm*printAttributes: 0'"
                                 " -xrm " + quote("XTerm*printerCommand: " + print) +
                                 " -xrm 'XTerm.VT100.translations: #override <Key>F12: print()'"
                                 " -e sh " + file("run.sh") + " " + quote(dir_.string()) + " " + program +
                                 " >/dev/null 2>&1 & echo $!")
                               .c_str());
        if (until([&] { return !read_file(path("wid")).empty(); }))
            ready_ = run_xdotool("windowfocus --sync " + read_file(path("wid")));
    }
    ~XTerm() {
        if (xterm_ > 0) kill(xterm_, SIGTERM);
        if (xvfb_ > 0) kill(xvfb_, SIGTERM);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool ready() const { return ready_; }
    // Press keys with xdotool: `args` is key NAMES or type TEXT. Each press
    // lasts 250 ms: a key that xdotool binds for the press and unbinds
    // after it must still be bound when xterm, slowed by a loaded machine,
    // looks it up; a shorter press (12 ms by default) lost ò or é now and
    // then, with xterm sending nothing at all for it.
    bool xdotool(const std::string &args) {
        const size_t word = args.find(' ');
        return run_xdotool(args.substr(0, word) + " --delay 250" + args.substr(word));
    }
    // The screen as xterm prints it, one line a row.
    std::string screen() {
        fs::remove(dir_ / "screen");
        if (!run_xdotool("key F12") || !until([&] { return fs::exists(dir_ / "screen"); }, 5s)) return "";
        return read_file(path("screen"));
    }
    // Row y (1-based) of the screen, without trailing blanks.
    std::string row(int y) {
        std::stringstream lines(screen());
        std::string r;
        for (int i = 0; i < y; i++)
            if (!std::getline(lines, r)) return "";
        while (!r.empty() && r.back() == ' ') r.pop_back();
        return r;
    }
    bool wait_for(const std::string &text, bool present = true) {
        return until([&] { return (screen().find(text) != std::string::npos) == present; });
    }
    // The program has ended and the modes after it are in.
    bool ended() {
        return until([&] { return fs::exists(dir_ / "after"); });
    }
    int status() { return std::atoi(read_file(path("rc")).c_str()); }
    std::string modes_before() { return read_file(path("before")); }
    std::string modes_after() { return read_file(path("after")); }

private:
    bool run_xdotool(const std::string &args) {
        int status = 0;
        shell("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1", &status);
        return status == 0;
    }
    std::string path(const char *name) const { return (dir_ / name).string(); }
    std::string file(const char *name) const { return quote(path(name)); }

    fs::path dir_;
    std::string display_;
    pid_t xvfb_ = 0, xterm_ = 0;
    bool ready_ = false;
};

TEST(XTerm, EachKeyIsTheKeyPressed) {
    NEED_XTERM();
    XTerm x(KESTAVO_PROBE);
    ASSERT_TRUE(x.ready());
    ASSERT_TRUE(x.wait_for("PROBE READY"));
    EXPECT_EQ(x.modes_before(), modes(2, 1));
    const struct {
        const char *press, *want;
    } keys[] = {
        {"key alt+r", "KEY 1300 SHIFT 08"},   {"key ograve", "KEY 0095 SHIFT 00"},  {"key eacute", "KEY 0082 SHIFT 00"},
        {"key Home", "KEY 4700 SHIFT 00"},    {"key End", "KEY 4F00 SHIFT 00"},    {"key F1", "KEY 3B00 SHIFT 00"},
        {"key ctrl+Left", "KEY 7300 SHIFT 04"}, {"key Delete", "KEY 5300 SHIFT 00"}, {"key alt+shift+r", "KEY 1300 SHIFT 0A"},
    };
    int n = 0;
    for (const auto &k : keys) {
        ASSERT_TRUE(x.xdotool(k.press)) << k.press;
        const std::string count = "PROBE READY " + std::to_string(++n);
        ASSERT_TRUE(until([&] { return x.row(1) == count; })) << k.press << "\n" << x.screen();
        EXPECT_EQ(x.row(10), k.want) << k.press;
    }
    ASSERT_TRUE(x.xdotool("key F5")); // the probe's own exit
    ASSERT_TRUE(x.ended());
    EXPECT_EQ(x.status(), 3);
    EXPECT_EQ(x.modes_after(), x.modes_before());
}

TEST(XTerm, AltRRestartsTheRunAndAnOGraveDoesNot) {
    NEED_XTERM();
    XTerm x(KESTAVO);
    ASSERT_TRUE(x.ready());
    ASSERT_TRUE(x.wait_for("SHRINKAGE RATE"));
    ASSERT_TRUE(x.wait_for("Version 1.1", false));
    ASSERT_TRUE(x.xdotool("key Return"));
    ASSERT_TRUE(x.wait_for("NUMBER OF HEAD"));
    // 12, Home, Del, End, 3: 23; ò, é, F1 and Ctrl-Left change nothing.
    for (const char *press : {"type 12", "key Home Delete End", "type 3", "key ograve eacute", "key F1 ctrl+Left"})
        ASSERT_TRUE(x.xdotool(press)) << press;
    ASSERT_TRUE(x.xdotool("key Return"));
    ASSERT_TRUE(x.wait_for("SCALE WEIGHT"));
    const std::string want = shell(std::string(KESTAVO_REPLAY) + " " + quote("<enter>23<enter>"));
    std::string got = x.screen();
    EXPECT_EQ(got.substr(0, got.find("\n", got.find("PRESS ALT-R"))), want.substr(0, want.find("\n", want.find("PRESS ALT-R"))));
    // Alt+R: the about box, then a new run.
    ASSERT_TRUE(x.xdotool("key alt+r"));
    ASSERT_TRUE(x.wait_for("Version 1.1")) << x.screen();
    ASSERT_TRUE(x.wait_for("SHRINKAGE RATE"));
    ASSERT_TRUE(x.wait_for("Version 1.1", false));
    ASSERT_TRUE(x.xdotool("key ctrl+c"));
    ASSERT_TRUE(x.ended());
    EXPECT_EQ(x.status(), 130);
    EXPECT_EQ(x.modes_after(), modes(2, 1));
}

} // namespace
