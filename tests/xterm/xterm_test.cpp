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

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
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

// The terminal's answers to DECRQM for 1036 (metaSendsEscape), 1039
// (altSendsEscape), 1 (cursor keys) and 66 (keypad): 1 set, 2 reset.
std::string modes(int meta, int alt, int cursor = 2, int keypad = 2) {
    auto one = [](int mode, int value) { return "\x1b[?" + std::to_string(mode) + ";" + std::to_string(value) + "$y"; };
    return one(1036, meta) + one(1039, alt) + one(1, cursor) + one(66, keypad);
}

enum class Kind { xterm, urxvt, pterm, st };

// The locale the emulator and the program run in: C.UTF-8, or Latin-1
// (it_IT.ISO-8859-1) made once with localedef into a folder of the test's
// own, given by LOCPATH (the system's locales are not touched). Empty when
// it cannot be made.
std::string latin1_locale_env() {
    static const struct Folder { // removed when the tests end
        fs::path dir = fs::temp_directory_path() / ("kestavo-locales-" + std::to_string(getpid()));
        ~Folder() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } folder;
    static const std::string env = [] {
        const fs::path &dir = folder.dir;
        fs::create_directories(dir);
        int status = 0;
        shell("localedef --no-archive -i it_IT -f ISO-8859-1 " + quote((dir / "it_IT.ISO-8859-1").string()) +
                  " >/dev/null 2>&1",
              &status);
        if (!fs::exists(dir / "it_IT.ISO-8859-1" / "LC_CTYPE")) return std::string();
        return "LOCPATH=" + quote(dir.string()) + " LANG=it_IT.ISO-8859-1 LC_ALL=it_IT.ISO-8859-1";
    }();
    return env;
}
const char *const utf8_locale_env = "LC_ALL=C.UTF-8";

// A terminal emulator on a virtual X server of its own, running `program`
// through a wrapper that asks for the terminal's modes (DECRQM) before the
// program starts and after it ends, and gives the window's id and the
// program's exit status.
class Emulator {
public:
    // `meta_sends_escape`: xterm's resource of that name, which its user may
    // set (false: xterm's default).
    Emulator(Kind kind, const std::string &program, const std::string &locale_env = utf8_locale_env,
             bool meta_sends_escape = false) {
        static int count = 0;
        dir_ = fs::temp_directory_path() / ("kestavo-xterm-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "run.sh") << "D=\"$1\"; shift\n"
                                          "modes() {\n"
                                          "  saved=$(stty -g); stty raw -echo min 0 time 5\n"
                                          "  printf '\\033[?1036$p\\033[?1039$p\\033[?1$p\\033[?66$p'; cat > \"$D/$1.tmp\"\n"
                                          "  stty \"$saved\"; mv \"$D/$1.tmp\" \"$D/$1\"\n"
                                          "}\n"
                                          "printf '\\033[?1039h'\n"
                                          "modes before\n"
                                          "echo $WINDOWID > \"$D/wid\"\n"
                                          "\"$@\"; echo $? > \"$D/rc\"\n"
                                          "modes after\n"
                                          "exec sleep 600\n";
        // -noreset: Xvfb keeps its Num Lock state when a client leaves.
        xvfb_ = std::atoi(shell("Xvfb -displayfd 5 -noreset -screen 0 1024x768x24 -nolisten tcp 5>" + file("display") +
                                " >/dev/null 2>&1 & echo $!")
                              .c_str());
        if (!until([&] { return read_file(path("display")).find('\n') != std::string::npos; })) return;
        display_ = ":" + std::to_string(std::atoi(read_file(path("display")).c_str()));
        // An Italian keyboard, which has ò and é keys of its own. Where the
        // map does not reach the keyboard that xdotool types on (Xvfb keeps
        // that one's own), xdotool still binds a spare key to the character
        // for as long as the press lasts, so presses are held long enough
        // for a loaded emulator to look the key up (see press()).
        shell("DISPLAY=" + display_ + " setxkbmap it >/dev/null 2>&1");
        const bool latin1 = locale_env != utf8_locale_env;
        std::string command;
        switch (kind) {
        case Kind::xterm: {
            const std::string print = "cat > " + file("screen.tmp") + " && mv " + file("screen.tmp") + " " + file("screen");
            command = std::string("xterm -geometry 80x25 -xrm 'XTerm*metaSendsEscape: ") +
                      (meta_sends_escape ? "true'" : "false'") + " -xrm 'XTerm*altSendsEscape: false'"
                      " -xrm 'XTerm*printAttributes: 0' -xrm " + quote("XTerm*printerCommand: " + print) +
                      " -xrm 'XTerm.VT100.translations: #override <Key>F12: print()'";
            break;
        }
        case Kind::urxvt:
            command = own_copy("urxvt") + " -geometry 80x25";
            break;
        case Kind::pterm: // it follows its font's character set, not the locale
            command = own_copy("pterm") + " -geometry 80x25" + (latin1 ? " -cs ISO-8859-1" : "");
            break;
        case Kind::st: command = "st -g 80x25"; break;
        }
        emulator_ = std::atoi(shell("DISPLAY=" + display_ + " " + locale_env + " ASAN_OPTIONS=detect_leaks=0 " + command +
                                    " -e sh " + file("run.sh") + " " + quote(dir_.string()) + " " + program +
                                    " >/dev/null 2>&1 & echo $!")
                                  .c_str());
        if (until([&] { return !read_file(path("wid")).empty(); }))
            ready_ = run_xdotool("windowfocus --sync " + read_file(path("wid")));
    }
    ~Emulator() {
        if (emulator_ > 0) kill(emulator_, SIGTERM);
        if (xvfb_ > 0) kill(xvfb_, SIGTERM);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    bool ready() const { return ready_; }
    const fs::path &dir() const { return dir_; }
    // Press keys with xdotool: `args` is key NAMES or type TEXT. Each press
    // lasts 250 ms: a key that xdotool binds for the press and unbinds
    // after it must still be bound when the emulator, slowed by a loaded
    // machine, looks it up; a shorter press (12 ms by default) lost ò or é
    // now and then, with xterm sending nothing at all for it.
    bool xdotool(const std::string &args) {
        const size_t word = args.find(' ');
        return run_xdotool(args.substr(0, word) + " --delay 250" + args.substr(word));
    }
    // Num Lock on or off, as `xset q` then tells.
    bool num_lock(bool on) {
        const auto is_on = [&] {
            return shell("DISPLAY=" + display_ + " xset q").find(on ? "Num Lock:    on" : "Num Lock:    off") !=
                   std::string::npos;
        };
        if (!is_on() && !run_xdotool("key Num_Lock")) return false;
        return until(is_on, 5s);
    }
    // The screen as xterm prints it, one line a row (xterm only).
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
    // A copy of /usr/bin/NAME without the set-group-id bit that Debian
    // installs urxvt and pterm with: glibc ignores LOCPATH for such a
    // program, and takes it out of the environment its children get.
    std::string own_copy(const char *name) const {
        const fs::path copy = dir_ / name;
        std::error_code ec;
        fs::copy_file(fs::path("/usr/bin") / name, copy, ec);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, ec);
        return quote(copy.string());
    }
    bool run_xdotool(const std::string &args) {
        int status = 0;
        shell("DISPLAY=" + display_ + " xdotool " + args + " >/dev/null 2>&1", &status);
        return status == 0;
    }
    std::string path(const char *name) const { return (dir_ / name).string(); }
    std::string file(const char *name) const { return quote(path(name)); }

    fs::path dir_;
    std::string display_;
    pid_t xvfb_ = 0, emulator_ = 0;
    bool ready_ = false;
};

TEST(XTerm, EachKeyIsTheKeyPressed) {
    NEED_XTERM();
    Emulator x(Kind::xterm, KESTAVO_PROBE);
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
    Emulator x(Kind::xterm, KESTAVO);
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

// ---- every key in each emulator, with kestavo's key log as the record ----

// The key lines of DIR/keys.log (word and shift, without the time), and
// its header.
std::vector<std::string> logged_keys(const fs::path &log) {
    std::stringstream lines(read_file(log.string()));
    std::vector<std::string> keys;
    std::string line;
    for (bool header = true; std::getline(lines, line); header = false)
        if (!header) keys.push_back(line.substr(0, 7));
    return keys;
}
std::string log_header(const fs::path &log) {
    std::stringstream lines(read_file(log.string()));
    std::string line;
    std::getline(lines, line);
    return line;
}

struct Press {
    const char *press; // xdotool key's name (the keypad by its key code, which Num Lock reads)
    const char *want;  // the key log's word and shift flags; nullptr: the emulator sends nothing
};

// The number pad by key code (7 8 9 4 5 6 1 2 3 0 . Enter), with Num Lock
// on and then off, and the keys around it; Alt+R last.
const Press pad_on[] = {{"79", "0837 00"}, {"80", "0938 00"}, {"81", "0a39 00"}, {"83", "0534 00"},
                        {"84", "0635 00"}, {"85", "0736 00"}, {"87", "0231 00"}, {"88", "0332 00"},
                        {"89", "0433 00"}, {"90", "0b30 00"}, {"91", "342e 00"}, {"104", "1c0d 00"}};
const Press pad_off[] = {{"79", "4700 00"}, {"80", "4800 00"}, {"81", "4900 00"}, {"83", "4b00 00"},
                         {"84", "4c00 00"}, {"85", "4d00 00"}, {"87", "4f00 00"}, {"88", "5000 00"},
                         {"89", "5100 00"}, {"90", "5200 00"}, {"91", "5300 00"}, {"104", "1c0d 00"}};
const Press others[] = {{"Home", "4700 00"},     {"End", "4f00 00"},       {"Delete", "5300 00"},
                        {"F1", "3b00 00"},       {"ctrl+Left", "7300 04"}, {"ctrl+Right", "7400 04"}, {"ograve", "0095 00"},
                        {"eacute", "0082 00"}};

// Runs kestavo --journal in the emulator, presses every key of the tables
// above (`exceptions` replacing what a key gives in this emulator), then
// Alt+R, which starts a new run (the log's header), and Ctrl-C; the
// emulator's modes are as before once it has ended (`answers`: what it
// answers to DECRQM before, nothing where it does not).
void every_key(Kind kind, const std::string &answers, std::initializer_list<Press> exceptions = {}) {
    if (!have("xset")) {
        GTEST_SKIP() << "xset is not installed (Debian: x11-xserver-utils)";
    }
    for (const bool latin1 : {false, true}) {
        SCOPED_TRACE(latin1 ? "Latin-1" : "UTF-8");
        const std::string locale = latin1 ? latin1_locale_env() : utf8_locale_env;
        if (locale.empty()) {
            GTEST_SKIP() << "localedef cannot make it_IT.ISO-8859-1 (Debian: locales)";
        }
        const fs::path journal = fs::temp_directory_path() / ("kestavo-keys-" + std::to_string(getpid()) +
                                                              (latin1 ? "-latin1" : "-utf8"));
        fs::remove_all(journal);
        Emulator x(kind, std::string(KESTAVO) + " --journal " + quote(journal.string()), locale);
        ASSERT_TRUE(x.ready());
        const fs::path log = journal / "keys.log";
        ASSERT_TRUE(until([&] { return log_header(log).find(" run 1 ") != std::string::npos; }, 30s)) << log_header(log);
        std::vector<std::string> want;
        static const char *const part_name[] = {" (Num Lock on)", " (Num Lock off)", ""};
        for (int part = 0; part < 3; part++) {
            if (part < 2) {
                ASSERT_TRUE(x.num_lock(part == 0)) << "Num Lock";
            }
            const auto &presses = part == 0 ? std::vector<Press>(std::begin(pad_on), std::end(pad_on))
                                  : part == 1 ? std::vector<Press>(std::begin(pad_off), std::end(pad_off))
                                              : std::vector<Press>(std::begin(others), std::end(others));
            for (Press p : presses) {
                for (const Press &e : exceptions)
                    if (std::string(e.press) == p.press && (part == 1 || !std::isdigit(static_cast<unsigned char>(e.press[0])))) p = e;
                ASSERT_TRUE(x.xdotool(std::string("key ") + p.press)) << p.press;
                if (!p.want) continue; // the next key's line shows that nothing came for it
                want.push_back(p.want);
                const bool came = until([&] { return logged_keys(log).size() >= want.size(); }, 30s);
                ASSERT_TRUE(came) << p.press << part_name[part] << ": nothing came\n" << read_file(log.string());
                EXPECT_EQ(logged_keys(log).back(), want.back()) << p.press << part_name[part];
            }
        }
        EXPECT_EQ(logged_keys(log), want);
        ASSERT_TRUE(x.xdotool("key alt+r"));
        EXPECT_TRUE(until([&] { return log_header(log).find(" run 2 ") != std::string::npos; })) << log_header(log);
        ASSERT_TRUE(x.xdotool("key ctrl+c"));
        ASSERT_TRUE(x.ended());
        EXPECT_EQ(x.status(), 130);
        EXPECT_EQ(x.modes_before(), answers);
        EXPECT_EQ(x.modes_after(), x.modes_before());
        fs::remove_all(journal);
    }
}

TEST(Emulators, EveryKeyInXterm) {
    NEED_XTERM();
    every_key(Kind::xterm, modes(2, 1));
}

TEST(Emulators, EveryKeyInUrxvt) {
    NEED_XTERM();
    if (!have("urxvt")) GTEST_SKIP() << "urxvt is not installed (Debian: rxvt-unicode)";
    // It knows no Alt modes (0), and its keypad 5 sends nothing with Num Lock off.
    every_key(Kind::urxvt, modes(0, 0), {{"84", nullptr}});
}

TEST(Emulators, EveryKeyInPterm) {
    NEED_XTERM();
    if (!have("pterm")) GTEST_SKIP() << "pterm is not installed (Debian: pterm)";
    // Its Ctrl-Left and Ctrl-Right are a plain ESC [ D and ESC [ C, which
    // other terminals send for the arrows alone: told by its answer.
    every_key(Kind::pterm, "");
}

TEST(Emulators, EveryKeyInSt) {
    NEED_XTERM();
    if (!have("st")) GTEST_SKIP() << "st is not installed (Debian: stterm)";
    every_key(Kind::st, "");
}

// Inside tmux or GNU screen the program's request for Alt as Esc reaches
// the multiplexer, never the xterm around it: with xterm's defaults Alt+R
// arrives as the character ò (and types it, as a typed ò does), with its
// metaSendsEscape set it is ESC r and starts a new run.
TEST(Emulators, AltRInTmuxAndScreenInsideXterm) {
    NEED_XTERM();
    const struct {
        const char *multiplexer;
        bool meta_sends_escape;
    } cases[] = {{"tmux", false}, {"tmux", true}, {"screen", true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.multiplexer) + (c.meta_sends_escape ? " with metaSendsEscape" : " with xterm's defaults"));
        if (!have(c.multiplexer)) {
            ADD_FAILURE() << c.multiplexer << " is not installed";
            continue;
        }
        const fs::path journal = fs::temp_directory_path() / ("kestavo-mux-" + std::to_string(getpid()) + "-" + std::to_string(++n));
        fs::remove_all(journal);
        const std::string kestavo = std::string(KESTAVO) + " --journal " + quote(journal.string());
        // A tmux of its own with no status line, so that the pane has the
        // window's 25 rows (screen shows none unless asked).
        const fs::path conf = journal.string() + ".conf";
        std::ofstream(conf) << "set -g status off\n";
        const std::string program = std::string(c.multiplexer) == "tmux"
                                        ? "tmux -L kestavo-mux-" + std::to_string(getpid()) + " -f " + quote(conf.string()) +
                                              " new-session " + quote(kestavo)
                                        : "screen -c /dev/null " + kestavo;
        Emulator x(Kind::xterm, program, utf8_locale_env, c.meta_sends_escape);
        ASSERT_TRUE(x.ready());
        const fs::path log = journal / "keys.log";
        ASSERT_TRUE(until([&] { return log_header(log).find(" run 1 ") != std::string::npos; }, 30s)) << log_header(log);
        ASSERT_TRUE(x.xdotool("key ograve"));
        ASSERT_TRUE(until([&] { return logged_keys(log).size() == 1; })) << read_file(log.string());
        EXPECT_EQ(logged_keys(log).back(), "0095 00");
        ASSERT_TRUE(x.xdotool("key alt+r"));
        if (c.meta_sends_escape) {
            EXPECT_TRUE(until([&] { return log_header(log).find(" run 2 ") != std::string::npos; })) << read_file(log.string());
        } else {
            ASSERT_TRUE(until([&] { return logged_keys(log).size() == 2; })) << read_file(log.string());
            EXPECT_EQ(logged_keys(log).back(), "0095 00");
        }
        ASSERT_TRUE(x.xdotool("key ctrl+c"));
        ASSERT_TRUE(x.ended());
        fs::remove_all(journal);
        fs::remove(conf);
    }
}

} // namespace
