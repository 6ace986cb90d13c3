// The real programs on a terminal: each test runs one in a pane of a private
// tmux server, types into it as a person would (waiting for the screen to
// change, never for a fixed time), and reads the pane back with its colours.
//
// The program runs from a small shell wrapper that records the terminal's
// settings (stty -g) before and after it, its exit status and its process id.
#include "host/cp437.h"

#include "tests/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testshell::quote;
using testshell::shell;

bool have_tmux() {
    int status = 0;
    shell("tmux -V >/dev/null 2>&1", &status);
    return status == 0;
}

std::string read_file(const fs::path &p) { return testshell::read_file(p.string()); }

// ---- the pane as cells --------------------------------------------------------

struct Cell {
    std::string ch;
    int fg = -1, bg = -1; // colour numbers; -1 the terminal's default
    bool bold = false, underline = false, blink = false, reverse = false;
};
using Grid = std::vector<std::vector<Cell>>;

// Parse `capture-pane -p -e -N`: text and SGR codes as one stream, the
// state carried across lines.
Grid parse(const std::string &capture) {
    Grid grid(1);
    Cell pen;
    for (size_t i = 0; i < capture.size();) {
        const unsigned char c = capture[i];
        if (c == '\n') {
            grid.emplace_back();
            i++;
        } else if (c == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
            size_t j = i + 2;
            while (j < capture.size() && !(capture[j] >= 0x40 && capture[j] <= 0x7E)) j++;
            if (j < capture.size() && capture[j] == 'm') {
                std::vector<int> p;
                std::stringstream params(capture.substr(i + 2, j - i - 2));
                for (std::string n; std::getline(params, n, ';');) p.push_back(n.empty() ? 0 : std::atoi(n.c_str()));
                if (p.empty()) p.push_back(0);
                for (size_t k = 0; k < p.size(); k++) {
                    const int v = p[k];
                    if (v == 0) pen = Cell{};
                    else if (v == 1) pen.bold = true;
                    else if (v == 4) pen.underline = true;
                    else if (v == 5) pen.blink = true;
                    else if (v == 7) pen.reverse = true;
                    else if (v == 22) pen.bold = false;
                    else if (v == 24) pen.underline = false;
                    else if (v == 25) pen.blink = false;
                    else if (v == 27) pen.reverse = false;
                    else if (v >= 30 && v <= 37) pen.fg = v - 30;
                    else if (v >= 90 && v <= 97) pen.fg = v - 90 + 8;
                    else if (v == 39) pen.fg = -1;
                    else if (v >= 40 && v <= 47) pen.bg = v - 40;
                    else if (v >= 100 && v <= 107) pen.bg = v - 100 + 8;
                    else if (v == 49) pen.bg = -1;
                    else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                        (v == 38 ? pen.fg : pen.bg) = p[k + 2];
                        k += 2;
                    }
                }
            }
            i = j + 1;
        } else {
            size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            Cell cell = pen;
            cell.ch = capture.substr(i, len);
            grid.back().push_back(cell);
            i += len;
        }
    }
    return grid;
}

std::string utf8(const char *cp437, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) host::append_utf8(out, host::cp437_to_unicode(uint8_t(cp437[i])));
    return out;
}

// ---- a program in a pane ------------------------------------------------------------

class Pane {
public:
    // Start `program` (a command line, with `env` settings before it) in a
    // pane of cols x rows.
    Pane(const std::string &program, const std::string &env = "", int cols = 80, int rows = 25) {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        static int panes = 0;
        socket_ = std::string("kestavo-") + info->name() + "-" + std::to_string(getpid()) + "-" + std::to_string(++panes);
        std::replace(socket_.begin(), socket_.end(), '/', '-'); // a parameterised test's name
        dir_ = fs::temp_directory_path() / socket_;
        fs::create_directories(dir_);
        std::ofstream(dir_ / "run.sh") << "D=\"$1\"; shift\n"
                                          "stty -g > \"$D/before\"\n"
                                          "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' \"$D\" \"$@\"\n"
                                          "echo $? > \"$D/rc\"\n"
                                          "stty -g > \"$D/after\"\n"
                                          "exec sleep 600\n";
        // No leak check at the program's exit in sanitizer builds: under a
        // heavy load its stop-the-world scan takes seconds of CPU, which
        // would hide whether the program itself ends promptly.
        const std::string command = "env LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 " + env + " sh " + quote((dir_ / "run.sh").string()) + " " +
                                    quote(dir_.string()) + " " + program;
        tmux("new-session -d -s k -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " " + quote(command));
    }
    ~Pane() {
        tmux("kill-server");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string tmux(const std::string &args) {
        return shell("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    // Send keys; a send that tmux did not take is a failure of its own,
    // never a key the program lost.
    void keys(const std::string &args) {
        int status = 0;
        const std::string error = shell("tmux -L " + socket_ + " -f /dev/null send-keys -t k " + args + " 2>&1", &status);
        EXPECT_EQ(status, 0) << "send-keys " << args << ": " << error;
    }
    void resize(int cols, int rows) {
        tmux("resize-window -t k -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }
    std::string text() { return tmux("capture-pane -p -N -t k"); }
    Grid grid() { return parse(tmux("capture-pane -p -e -N -t k")); }
    // Row y (1-based) of the pane as text.
    std::string row(int y) { return tmux("capture-pane -p -N -t k -S " + std::to_string(y - 1) + " -E " + std::to_string(y - 1)); }

    // Wait until the pane's text satisfies `ok`; false after `limit`.
    bool wait(const std::function<bool(const std::string &)> &ok, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (ok(text())) return true;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    bool wait_for(const std::string &s, std::chrono::milliseconds limit = 10s) {
        return wait([&](const std::string &t) { return t.find(s) != std::string::npos; }, limit);
    }
    bool wait_gone(const std::string &s) {
        return wait([&](const std::string &t) { return t.find(s) == std::string::npos; });
    }

    // The wrapper's records: the program has ended when "after" is there.
    bool ended(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!fs::exists(dir_ / "after") || read_file(dir_ / "after").empty()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::string dir() const { return dir_.string(); }
    int status() { return std::atoi(read_file(dir_ / "rc").c_str()); }
    std::string stty_before() { return read_file(dir_ / "before"); }
    std::string stty_after() { return read_file(dir_ / "after"); }
    pid_t pid() {
        for (int i = 0; i < 500 && read_file(dir_ / "pid").empty(); i++) std::this_thread::sleep_for(10ms);
        return pid_t(std::atoi(read_file(dir_ / "pid").c_str()));
    }

private:
    std::string socket_;
    fs::path dir_;
};

// Process `pid` is gone (or only a zombie is left).
bool process_gone(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
}

// CPU time (clock ticks) that process `pid` has used.
long cpu_ticks(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::stringstream fields(stat.substr(paren + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> f; i++) {
        if (i == 14) utime = std::atol(f.c_str());
        if (i == 15) {
            stime = std::atol(f.c_str());
            break;
        }
    }
    return utime + stime;
}

#define NEED_TMUX()                                      \
    do {                                                 \
        if (!have_tmux()) GTEST_SKIP() << "tmux is not installed"; \
    } while (0)

// ---- the weighing program -------------------------------------------------------------

// What the headless replay tool shows after `keys`: the screen's 25 rows.
std::string replay(const std::string &keys, const std::string &options = "") {
    std::string out = shell(std::string(KESTAVO_REPLAY) + " " + options + " " + quote(keys));
    size_t end = 0;
    for (int i = 0; i < 25 && end != std::string::npos; i++) end = out.find('\n', end) + 1;
    return out.substr(0, end);
}

// A row without its trailing blanks and newline.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
    return s;
}

// Every cell of the pane looks as the headless replay's attributes say
// after `keys`: the background always given; the foreground where it shows,
// which is not on a blank, while a full block shows no background. With 8
// colours a bright foreground is bold. Blinking must match everywhere.
void expect_look(const Grid &g, const std::string &keys, bool eight = false) {
    std::stringstream out(shell(std::string(KESTAVO_REPLAY) + " --attrs " + quote(keys)));
    std::vector<std::string> lines;
    for (std::string l; std::getline(out, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 51u);
    ASSERT_GE(g.size(), 25u);
    int wrong = 0;
    for (size_t y = 0; y < 25; y++) {
        ASSERT_EQ(g[y].size(), 80u) << y;
        for (size_t x = 0; x < 80; x++) {
            const int a = std::stoi(lines[26 + y].substr(2 * x, 2), nullptr, 16);
            const Cell &c = g[y][x];
            const bool blank = c.ch == " " || c.ch == "\u00A0", block = c.ch == "\u2588";
            const bool fg_ok = eight ? c.fg == (a & 7) && c.bold == bool(a & 8) : c.fg == (a & 15) && !c.bold;
            const bool ok = (block || c.bg == ((a >> 4) & 7)) && (blank || fg_ok) && c.blink == bool(a & 0x80) &&
                            !c.reverse && !c.underline;
            if (!ok && ++wrong <= 5)
                ADD_FAILURE() << "row " << y + 1 << " column " << x + 1 << " '" << c.ch << "': fg " << c.fg << " bg "
                              << c.bg << ", attribute " << std::hex << a;
        }
    }
}

// The pane's text without the trailing newline tmux may add.
std::string screen(Pane &p) {
    std::string t = p.text();
    while (t.size() > 1 && t[t.size() - 1] == '\n' && t[t.size() - 2] == '\n') t.pop_back();
    return t;
}

TEST(TmuxKestavo, MainScreenAndItsColours) {
    NEED_TMUX();
    Pane p(KESTAVO);
    ASSERT_TRUE(p.wait_for("Version 1.1")) << p.text(); // the title window, for one second
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE")) << p.text();
    ASSERT_TRUE(p.wait_gone("Version 1.1")) << p.text();
    EXPECT_EQ(screen(p), replay(""));

    const Grid g = p.grid();
    ASSERT_GE(g.size(), 25u);
    ASSERT_EQ(g[0].size(), 80u);
    const char top[] = "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
                       "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB";
    EXPECT_EQ(p.row(1), utf8(top, 40) + utf8(top, 40) + "\n");
    // The frame in grey on black, always with the background given.
    EXPECT_EQ(g[0][0].fg, 7);
    EXPECT_EQ(g[0][0].bg, 0);
    // The restart hint on row 25 in bright white.
    std::string hint;
    for (int x = 3; x < 25; x++) {
        hint += g[24][size_t(x)].ch;
        EXPECT_EQ(g[24][size_t(x)].fg, 15) << x;
        EXPECT_EQ(g[24][size_t(x)].bg, 0) << x;
    }
    EXPECT_EQ(hint, "PRESS ALT-R TO RESTART");
    EXPECT_EQ(g[24][2].fg, 7);
    // The big digits (0) bright, the rate field at column 13 row 21 black on grey.
    EXPECT_EQ(g[1][31].ch, "\u2588");
    EXPECT_EQ(g[1][31].fg, 15);
    EXPECT_EQ(g[20][12].ch, "0");
    EXPECT_EQ(g[20][12].fg, 0);
    EXPECT_EQ(g[20][12].bg, 7);
    EXPECT_EQ(g[20][14].ch, "0");
    EXPECT_EQ(g[20][15].bg, 0);
    expect_look(g, "");
}

TEST(TmuxKestavo, AWholeLotTypedAsAPersonWould) {
    NEED_TMUX();
    Pane p(KESTAVO);
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    p.keys("0 . 5");
    ASSERT_TRUE(p.wait_for("0.5"));
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for("NUMBER OF HEAD"));
    p.keys("2 Enter");
    ASSERT_TRUE(p.wait_for("SCALE WEIGHT"));
    p.keys("1 0 0 1 Enter");
    ASSERT_TRUE(p.wait_for("ADD TO SCALE WEIGHT"));
    p.keys("n");
    ASSERT_TRUE(p.wait_for("NUMBER OF CALVES"));
    p.keys("0 Enter");
    ASSERT_TRUE(p.wait_for("TAKE SHRINKAGE"));
    p.keys("y");
    ASSERT_TRUE(p.wait_for("PRESS ANY KEY TO CONTINUE"));
    EXPECT_EQ(screen(p), replay("0.5<enter>2<enter>1001<enter>n0<enter>y")); // 996, average 498
    p.keys("Space");
    ASSERT_TRUE(p.wait_for("NUMBER OF HEAD"));
    EXPECT_EQ(screen(p), replay("0.5<enter>2<enter>1001<enter>n0<enter>y "));
    // The big digits redrawn in place, a cell at a time, look as they should.
    expect_look(p.grid(), "0.5<enter>2<enter>1001<enter>n0<enter>y ");
}

// With a trace the program shows what it shows without one, and the trace
// has each key from its bytes to the PC and the end, but no screen text.
TEST(TmuxKestavo, TheTraceChangesNothingShownAndHoldsNoScreen) {
    NEED_TMUX();
    const fs::path path = fs::temp_directory_path() / ("kestavo-trace-" + std::to_string(getpid()));
    Pane p(std::string(KESTAVO) + " --trace " + quote(path.string()));
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    p.keys("0 . 5 Enter");
    ASSERT_TRUE(p.wait_for("NUMBER OF HEAD"));
    p.keys("M-r");
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE")) << p.text();
    p.keys("0 . 7 Enter");
    ASSERT_TRUE(p.wait_for("NUMBER OF HEAD"));
    EXPECT_EQ(screen(p), replay("0.5<enter><alt-r>0.7<enter>"));
    p.keys("C-c");
    ASSERT_TRUE(p.ended());
    EXPECT_EQ(p.status(), 130);
    const std::string trace = read_file(path);
    fs::remove(path);
    for (const char *want : {" start TERM=", " event char U+000D\n", " pc 1c0d shift 00\n",
                             " read 2: 1b 72\n", " pc 1300 shift 08\n", " refresh ", " pc 2e03 shift 04\n", " end 130\n"})
        EXPECT_NE(trace.find(want), std::string::npos) << want << "\n" << trace;
    EXPECT_EQ(trace.find("SHRINKAGE"), std::string::npos);
}

// The terminal that erases in the background colour (xterm-256color) is
// cleared in grey on black; the one that does not (tmux-256color) in its own
// colours, with every cell then written in its colours. Either way every
// cell looks as it should, through a lot with a calf, whose end moves the
// big digits up (which ncurses may do by scrolling).
TEST(TmuxKestavo, EveryCellsColoursWithAndWithoutBackgroundColourErase) {
    NEED_TMUX();
    for (const char *term : {"TERM=tmux-256color", "TERM=xterm-256color"}) {
        SCOPED_TRACE(term);
        Pane p(KESTAVO, term);
        ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
        ASSERT_TRUE(p.wait_gone("Version 1.1"));
        expect_look(p.grid(), "");
        const std::pair<const char *, const char *> steps[] = {
            {"0 . 5 Enter", "NUMBER OF HEAD"},  {"2 Enter", "SCALE WEIGHT"}, {"1 0 0 1 Enter", "ADD TO SCALE WEIGHT"},
            {"n", "NUMBER OF CALVES"},          {"1 Enter", "CALF WEIGHT"}, {"1 0 0 Enter", "TAKE SHRINKAGE"},
            {"y", "PRESS ANY KEY TO CONTINUE"}, {"Space", "NUMBER OF HEAD"},
        };
        for (const auto &[keys, prompt] : steps) {
            p.keys(keys);
            ASSERT_TRUE(p.wait_for(prompt)) << keys << "\n" << p.text();
        }
        ASSERT_TRUE(p.wait_gone("PRESS ANY KEY"));
        const std::string lot = "0.5<enter>2<enter>1001<enter>n1<enter>100<enter>y ";
        // The digits moving up may come as a second refresh after the prompt.
        const std::string want = replay(lot);
        p.wait([&](const std::string &) { return screen(p) == want; });
        EXPECT_EQ(screen(p), want);
        expect_look(p.grid(), lot);
    }
}

TEST(TmuxKestavo, AltRStartsANewRun) {
    NEED_TMUX();
    Pane p(KESTAVO);
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for("NUMBER OF HEAD"));
    p.keys("4");
    ASSERT_TRUE(p.wait([](const std::string &t) { return t.find(" 4 ") != std::string::npos; }));
    p.keys("M-r");
    // The about box, alone on a cleared screen, then the new run's prompt.
    ASSERT_TRUE(p.wait([](const std::string &t) {
        return t.find("Version 1.1") != std::string::npos && t.find("PRESS ALT-R") == std::string::npos;
    })) << p.text();
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE")) << p.text();
    ASSERT_TRUE(p.wait_gone("Version 1.1"));
    EXPECT_EQ(screen(p), replay(""));
}

// Each terminal family's own bytes for Home, End, Del, F1, a modified arrow
// and an Alt key, sent raw under the TERM its users have, whether or not
// ncurses knows them for it.
struct Family {
    const char *name, *term;
    const char *home, *end, *del, *f1, *arrow, *alt; // hex bytes for send-keys -H
    const char *alt_key;                             // the Alt key as the replay tool names it
};
const Family families[] = {
    {"PuTTY", "TERM=xterm", "1b 5b 31 7e", "1b 5b 34 7e", "1b 5b 33 7e", "1b 5b 31 31 7e", "1b 5b 31 3b 35 44",
     "1b 1b 5b 31 31 7e", "raw:6800"}, // Alt-F1
    {"xterm", "TERM=xterm-256color", "1b 4f 48", "1b 4f 46", "1b 5b 33 7e", "1b 4f 50", "1b 5b 31 3b 35 44",
     "1b 5b 31 3b 33 48", "raw:9700"}, // Alt-Home
    {"vt220", "TERM=vt220", "1b 5b 31 7e", "1b 5b 34 7e", "1b 5b 33 7e", "1b 4f 50", "1b 5b 31 3b 35 44",
     "1b 1b 5b 34 7e", "raw:9F00"}, // Alt-End
    {"rxvt", "TERM=rxvt", "1b 5b 37 7e", "1b 5b 38 7e", "1b 5b 33 7e", "1b 5b 31 31 7e", "1b 4f 64",
     "1b 1b 5b 38 5e", "raw:9F00"}, // Ctrl-Alt-End
    {"screen", "TERM=screen", "1b 5b 31 7e", "1b 5b 34 7e", "1b 5b 33 7e", "1b 4f 50", "1b 5b 31 3b 35 44",
     "1b 5b 33 3b 33 7e", "raw:A300"}, // Alt-Del
    {"linux", "TERM=linux", "1b 5b 31 7e", "1b 5b 34 7e", "1b 5b 33 7e", "1b 5b 5b 41", "1b 5b 31 3b 35 44",
     "1b 1b 5b 5b 41", "raw:6800"}, // Alt-F1
};

void PrintTo(const Family &f, std::ostream *os) { *os << f.name; }

class TmuxFamily : public testing::TestWithParam<Family> {};

// At NUMBER OF HEAD and SCALE WEIGHT the keys edit the number as a PC's
// would, and ò and é (refused by the number field) neither restart the run
// nor type anything: the screen is the one the same PC keys give headless.
TEST_P(TmuxFamily, KeysEditTheFiguresAndKeepTheRun) {
    NEED_TMUX();
    const Family &f = GetParam();
    Pane p(KESTAVO, f.term);
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE")) << p.text();
    ASSERT_TRUE(p.wait_gone("Version 1.1"));
    p.keys("Enter");
    ASSERT_TRUE(p.wait_for("NUMBER OF HEAD")) << p.text();
    const std::string others = std::string(f.f1) + " " + f.arrow + " " + f.alt + " c3 b2 c3 a9";
    for (const std::string &hex : {std::string("31 32"), std::string(f.home), std::string(f.del), std::string(f.end),
                                   std::string("33"), others, std::string("0d")})
        p.keys("-H " + hex);
    ASSERT_TRUE(p.wait_for("SCALE WEIGHT")) << f.name << "\n" << p.text();
    for (const std::string &hex : {std::string("39 30 30"), std::string(f.home), std::string("31"), std::string(f.end),
                                   std::string("35"), std::string(f.del), std::string(f.home), std::string(f.del),
                                   others, std::string("0d")})
        p.keys("-H " + hex);
    ASSERT_TRUE(p.wait_for("ADD TO SCALE WEIGHT")) << f.name << "\n" << p.text();
    const std::string more = std::string("<f1><raw:7300><") + f.alt_key + "><raw:0095><raw:0082><enter>";
    const std::string pc = "<enter>12<home><del><end>3" + more + "900<home>1<end>5<del><home><del>" + more;
    EXPECT_EQ(screen(p), replay(pc)) << f.name; // 23 head, 9005 lb
    EXPECT_EQ(p.text().find("Version 1.1"), std::string::npos) << f.name;
}

INSTANTIATE_TEST_SUITE_P(EveryTerminal, TmuxFamily, testing::ValuesIn(families),
                         [](const testing::TestParamInfo<Family> &i) { return std::string(i.param.name); });

// PuTTY's keypad in the application mode that ncurses asks for sends
// ESC O and a letter for each key: its digits, point and Enter type the
// number as a PC's keypad would.
TEST(TmuxKestavo, TheApplicationKeypadTypesItsDigits) {
    NEED_TMUX();
    Pane p(KESTAVO, "TERM=xterm");
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    ASSERT_TRUE(p.wait_gone("Version 1.1"));
    p.keys("-H 1b 4f 70 1b 4f 6e 1b 4f 75"); // 0 . 5
    ASSERT_TRUE(p.wait_for("0.5")) << p.text();
    p.keys("-H 1b 4f 4d");
    ASSERT_TRUE(p.wait_for("NUMBER OF HEAD"));
    p.keys("-H 1b 4f 71 1b 4f 77 1b 4f 78 1b 4f 79 1b 4f 74 1b 4f 4d"); // 1 7 8 9 4, Enter
    ASSERT_TRUE(p.wait_for("SCALE WEIGHT")) << p.text();
    EXPECT_EQ(screen(p), replay("0.5<enter>17894<enter>"));
}

TEST(TmuxKestavo, ASmallTerminalShowsANoticeAndKeepsTheKeys) {
    NEED_TMUX();
    Pane p(KESTAVO);
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    p.resize(70, 20);
    ASSERT_TRUE(p.wait_for("80x25")) << p.text();
    EXPECT_EQ(p.text().find("SHRINKAGE"), std::string::npos);
    p.keys("1 2 Enter");
    p.resize(79, 25); // one column short is still too small
    ASSERT_TRUE(p.wait_for("79x25")) << p.text();
    p.resize(80, 25);
    ASSERT_TRUE(p.wait_for("NUMBER OF HEAD")) << p.text();
    EXPECT_EQ(screen(p), replay("12<enter>"));
    p.resize(100, 30); // larger: the screen at the top left, the rest blank
    ASSERT_TRUE(p.wait([](const std::string &t) { return std::count(t.begin(), t.end(), '\n') >= 30; }));
    EXPECT_NE(p.text().find("NUMBER OF HEAD"), std::string::npos);
    EXPECT_EQ(trimmed(p.row(1)), trimmed(replay("12<enter>").substr(0, replay("12<enter>").find('\n'))));
    EXPECT_EQ(trimmed(p.row(26)), "");
}

TEST(TmuxKestavo, CtrlCEndsWithTheTerminalAsItWas) {
    NEED_TMUX();
    Pane p(KESTAVO);
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    p.keys("C-c");
    ASSERT_TRUE(p.ended());
    EXPECT_EQ(p.status(), 130);
    EXPECT_EQ(p.stty_after(), p.stty_before());
    EXPECT_EQ(p.text().find("SHRINKAGE"), std::string::npos); // the full screen is left
}

TEST(TmuxKestavo, SigtermEndsWithTheTerminalAsItWas) {
    NEED_TMUX();
    Pane p(KESTAVO);
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    ASSERT_TRUE(p.ended());
    EXPECT_EQ(p.status(), 128 + SIGTERM);
    EXPECT_EQ(p.stty_after(), p.stty_before());
}

TEST(TmuxKestavo, WaitingTakesNoCpuAndAClosedTerminalEndsIt) {
    NEED_TMUX();
    // With the hang-up signal, and without it (started with hang-ups
    // ignored, the end of input alone must end it rather than spin).
    for (const char *program : {KESTAVO, "sh -c 'trap \"\" HUP; exec " KESTAVO "'"}) {
        Pane p(program);
        ASSERT_TRUE(p.wait_for("SHRINKAGE RATE")) << program << "\n" << p.text();
        const pid_t pid = p.pid();
        // The start-up's last work done, even on a loaded machine, before
        // the second that is counted.
        std::this_thread::sleep_for(500ms);
        const long before = cpu_ticks(pid);
        std::this_thread::sleep_for(1s);
        EXPECT_LE(cpu_ticks(pid) - before, 2) << program; // blocked, not polling
        p.tmux("kill-server");
        bool gone = false;
        for (int i = 0; i < 500 && !gone; i++) {
            gone = process_gone(pid);
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_TRUE(gone) << program << ": still running after its terminal closed, cpu " << cpu_ticks(pid);
        if (!gone) kill(pid, SIGKILL);
    }
}

// The main screen in the monochrome adapter's look: no colours, bright as
// bold, the entry field in reverse video.
void expect_monochrome(const Grid &g) {
    ASSERT_GE(g.size(), 25u);
    for (const auto &row : g)
        for (const Cell &c : row) {
            EXPECT_TRUE(c.fg == -1 || c.fg == 7) << c.ch << " fg " << c.fg; // no colours
            EXPECT_TRUE(c.bg == -1 || c.bg == 0) << c.ch << " bg " << c.bg;
        }
    EXPECT_TRUE(g[24][3].bold);          // PRESS ALT-R TO RESTART, bright
    EXPECT_FALSE(g[24][2].bold);
    EXPECT_TRUE(g[20][12].reverse);      // the entry field
    EXPECT_FALSE(g[20][10].reverse);
    EXPECT_TRUE(g[1][31].bold);          // the big digits
}

TEST(TmuxKestavo, MonochromeTerminal) {
    NEED_TMUX();
    Pane p(KESTAVO, "TERM=vt100");
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    ASSERT_TRUE(p.wait_gone("Version 1.1"));
    EXPECT_EQ(screen(p), replay(""));
    expect_monochrome(p.grid());
}

TEST(TmuxKestavo, TheMonochromeAdapterChosenOnAColourTerminal) {
    NEED_TMUX();
    Pane p(std::string(KESTAVO) + " --adapter mda");
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    ASSERT_TRUE(p.wait_gone("Version 1.1"));
    EXPECT_EQ(screen(p), replay("", "--adapter mda"));
    expect_monochrome(p.grid());
    // And a colour adapter on a terminal without colours.
    Pane ega(std::string(KESTAVO) + " --adapter ega --mode 3", "TERM=vt100");
    ASSERT_TRUE(ega.wait_for("SHRINKAGE RATE"));
    ASSERT_TRUE(ega.wait_gone("Version 1.1"));
    EXPECT_EQ(screen(ega), replay("", "--adapter ega"));
}

TEST(TmuxKestavo, EightColourTerminalShowsBrightAsBold) {
    NEED_TMUX();
    Pane p(KESTAVO, "TERM=screen");
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    ASSERT_TRUE(p.wait_gone("Version 1.1"));
    const Grid g = p.grid();
    ASSERT_GE(g.size(), 25u);
    EXPECT_TRUE(g[24][3].bold); // PRESS ALT-R TO RESTART
    EXPECT_EQ(g[24][3].fg, 7);
    EXPECT_EQ(g[24][3].bg, 0);
    EXPECT_FALSE(g[0][0].bold); // the frame
    EXPECT_EQ(g[0][0].fg, 7);
    EXPECT_EQ(g[0][0].bg, 0);
    EXPECT_EQ(g[20][12].fg, 0); // the field, black on grey
    EXPECT_EQ(g[20][12].bg, 7);
    expect_look(g, "", true);
}

TEST(TmuxKestavo, LocaleWithoutUtf8DrawsLinesAndStaysReadable) {
    NEED_TMUX();
    Pane p(KESTAVO, "LC_ALL=C");
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    ASSERT_TRUE(p.wait_gone("Version 1.1"));
    const std::string row1 = p.row(1);
    // The double lines become the terminal's single line-drawing ones.
    EXPECT_EQ(row1.find("\u2554"), std::string::npos) << row1;
    EXPECT_EQ(row1.find(' '), std::string::npos) << row1;
    EXPECT_NE(p.row(25).find("PRESS ALT-R TO RESTART"), std::string::npos);
}

TEST(TmuxKestavo, WithoutATerminalSaysSoAndEndsWithTwo) {
    int status = 0;
    const std::string err = shell(std::string(KESTAVO) + " </dev/null 2>&1 >/dev/null", &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("terminal"), std::string::npos) << err;
}

TEST(TmuxKestavo, TheSampleFormRunsOnTheTerminal) {
    NEED_TMUX();
    Pane p(KESTAVO_DEMO);
    ASSERT_TRUE(p.wait_for("FIELD EDITORS")) << p.text();
    EXPECT_EQ(screen(p), replay("", "--demo"));
    p.keys("End X");
    ASSERT_TRUE(p.wait_for("X ")) << p.text();
    EXPECT_EQ(screen(p), replay("<end>X", "--demo"));
}

// ---- the host's details, with the probe program ---------------------------------------------

class Probe {
public:
    explicit Probe(Pane &p) : p_(p) { EXPECT_TRUE(p_.wait_for("PROBE READY")) << p_.text(); }
    // Send keys and wait until the probe has taken `count` more keystrokes;
    // row 10 then reads "KEY wwww SHIFT ss" for the last.
    std::string send(const std::string &keys, int count = 1) {
        n_ += count;
        p_.keys(keys);
        const std::string want = "PROBE READY " + std::to_string(n_) + " ";
        if (!p_.wait_for(want, 5s)) return "timeout after " + keys;
        const std::string r = p_.row(10);
        return r.substr(0, r.find("  "));
    }

private:
    Pane &p_;
    int n_ = 0;
};

TEST(TmuxProbe, KeysThroughTheTerminal) {
    NEED_TMUX();
    Pane p(KESTAVO_PROBE);
    Probe probe(p);
    const struct {
        const char *keys, *want;
    } table[] = {
        {"a", "KEY 1E61 SHIFT 00"},         {"A", "KEY 1E41 SHIFT 02"},
        {"-l '?'", "KEY 353F SHIFT 02"},    {"Enter", "KEY 1C0D SHIFT 00"},
        {"-H 1b 4f 4d", "KEY 1C0D SHIFT 00"}, // keypad Enter
        {"BSpace", "KEY 0E08 SHIFT 00"},    {"C-h", "KEY 0E08 SHIFT 00"},
        {"Tab", "KEY 0F09 SHIFT 00"},       {"BTab", "KEY 0F00 SHIFT 02"},
        {"Escape", "KEY 011B SHIFT 00"},    {"M-r", "KEY 1300 SHIFT 08"},
        {"M-R", "KEY 1300 SHIFT 0A"},       {"M-1", "KEY 7800 SHIFT 08"},
        {"M-Space", "KEY 3920 SHIFT 08"},   {"F1", "KEY 3B00 SHIFT 00"},
        {"F10", "KEY 4400 SHIFT 00"},       {"F12", "KEY 8600 SHIFT 00"},
        {"Home", "KEY 4700 SHIFT 00"},      {"End", "KEY 4F00 SHIFT 00"},
        {"PPage", "KEY 4900 SHIFT 00"},     {"NPage", "KEY 5100 SHIFT 00"},
        {"IC", "KEY 5200 SHIFT 00"},        {"DC", "KEY 5300 SHIFT 00"},
        {"Up", "KEY 4800 SHIFT 00"},        {"Down", "KEY 5000 SHIFT 00"},
        {"Left", "KEY 4B00 SHIFT 00"},      {"Right", "KEY 4D00 SHIFT 00"},
        {"C-Left", "KEY 7300 SHIFT 04"},    {"C-Right", "KEY 7400 SHIFT 04"},
        {"C-Home", "KEY 7700 SHIFT 04"},    {"C-End", "KEY 7500 SHIFT 04"},
        {"C-PPage", "KEY 8400 SHIFT 04"},   {"C-NPage", "KEY 7600 SHIFT 04"},
        {"S-Up", "KEY 4800 SHIFT 02"},      {"S-Left", "KEY 4B00 SHIFT 02"},
        {"C-a", "KEY 1E01 SHIFT 04"},       {"C-s", "KEY 1F13 SHIFT 04"}, // no flow control
        {"C-q", "KEY 1011 SHIFT 04"},       {"C-z", "KEY 2C1A SHIFT 04"}, // no suspend
        {"C-\\\\", "KEY 2B1C SHIFT 04"},    // no SIGQUIT
        {"-l 'ü'", "KEY 0081 SHIFT 00"},
    };
    for (const auto &row : table) EXPECT_EQ(probe.send(row.keys), row.want) << row.keys;
}

// Keys that ncurses knows for the TERM, by terminfo's numbering of that
// family (rxvt's Ctrl-F1 is its F23), are the keys pressed.
TEST(TmuxProbe, KeysAsEachFamilysTerminfoNumbersThem) {
    NEED_TMUX();
    const struct {
        const char *term, *bytes, *want;
    } table[] = {
        {"TERM=rxvt", "1b 5b 31 31 5e", "KEY 5E00 SHIFT 04"}, // Ctrl-F1
        {"TERM=rxvt", "1b 5b 38 5e", "KEY 7500 SHIFT 04"},    // Ctrl-End
        {"TERM=rxvt", "1b 5b 32 33 24", "KEY 8700 SHIFT 02"}, // Shift-F11
        {"TERM=rxvt", "1b 5b 37 24", "KEY 4700 SHIFT 02"},    // Shift-Home
        {"TERM=rxvt", "1b 5b 32 35 7e", "KEY 5600 SHIFT 02"}, // Shift-F3
        {"TERM=rxvt", "1b 1b 5b 31 31 7e", "KEY 6800 SHIFT 08"}, // Alt-F1
        {"TERM=linux", "1b 5b 5a", "KEY 0F00 SHIFT 02"},      // back-tab
        {"TERM=linux", "1b 5b 5b 41", "KEY 3B00 SHIFT 00"},   // F1
        {"TERM=vt220", "1b 5b 31 7e", "KEY 4700 SHIFT 00"},   // Find as Home
    };
    for (const auto &row : table) {
        Pane p(KESTAVO_PROBE, row.term);
        ASSERT_TRUE(p.wait_for("PROBE READY")) << row.term;
        p.keys(std::string("-H ") + row.bytes);
        // Without colours the row's blanks are never written: no trailing blanks.
        ASSERT_TRUE(p.wait([](const std::string &t) { return t.find("PROBE READY 1") != std::string::npos; }))
            << row.term << " " << row.bytes;
        EXPECT_EQ(trimmed(p.row(10)), row.want) << row.term << " " << row.bytes;
    }
}

TEST(TmuxProbe, EscThenAKeyLaterIsTwoKeys) {
    NEED_TMUX();
    Pane p(KESTAVO_PROBE);
    Probe probe(p);
    EXPECT_EQ(probe.send("Escape"), "KEY 011B SHIFT 00"); // seen only once its wait is over
    EXPECT_EQ(probe.send("r"), "KEY 1372 SHIFT 00");
    EXPECT_EQ(probe.send("-H 1b 72"), "KEY 1300 SHIFT 08"); // Esc r at once is Alt-R
}

TEST(TmuxProbe, EveryCharacterAndAttribute) {
    NEED_TMUX();
    Pane p(KESTAVO_PROBE);
    Probe probe(p);
    char all[256];
    for (int c = 0; c < 256; c++) all[c] = char(c);
    const std::string shown = p.row(2) + p.row(3) + p.row(4) + p.row(5);
    std::string expect;
    for (int r = 0; r < 4; r++) {
        const int n = r < 3 ? 80 : 16;
        expect += utf8(all + r * 80, size_t(n)) + std::string(size_t(80 - n), ' ') + "\n";
    }
    EXPECT_EQ(shown, expect);
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);

    const Grid g = p.grid();
    ASSERT_GE(g.size(), 25u);
    const struct {
        int x, fg, bg;
        bool blink;
    } attrs[] = {
        {0, 0, 0, false},  {1, 4, 0, false},  {4, 1, 0, false},  {7, 7, 0, false},  {8, 8, 0, false},
        {9, 12, 0, false}, {14, 11, 0, false}, {15, 15, 0, false}, {16, 0, 4, false}, {22, 0, 7, false},
        {23, 7, 0, true},  {24, 0, 7, true},
    };
    for (const auto &a : attrs) {
        const Cell &c = g[5][size_t(a.x)];
        EXPECT_EQ(c.ch, "A") << a.x;
        EXPECT_EQ(c.fg, a.fg) << a.x;
        EXPECT_EQ(c.bg, a.bg) << a.x;
        EXPECT_EQ(c.blink, a.blink) << a.x;
    }
    // The bottom-right corner, yellow on blue.
    EXPECT_EQ(g[24][79].ch, "Z");
    EXPECT_EQ(g[24][79].fg, 11);
    EXPECT_EQ(g[24][79].bg, 4);
}

// A sleep of 8 seconds, so that under load both redraws still fall inside
// it: each is waited for 3 seconds at most, well before the sleep's end.
TEST(TmuxProbe, SleepKeepsKeysAndARedrawComesAtOnce) {
    NEED_TMUX();
    Pane p(std::string(KESTAVO_PROBE) + " 8");
    Probe probe(p);
    EXPECT_EQ(probe.send("F2"), "KEY 3C00 SHIFT 00");
    ASSERT_TRUE(p.wait_for("SLEEPING"));
    p.keys("x");
    p.resize(60, 20);
    ASSERT_TRUE(p.wait_for("80x25", 3s)) << p.text(); // during the sleep
    p.resize(80, 25);
    ASSERT_TRUE(p.wait_for("SLEEPING", 3s)) << p.text(); // still asleep: drawn afresh at once
    ASSERT_TRUE(p.wait_for("AWAKE 1"));
    EXPECT_EQ(probe.send("", 1), "KEY 2D78 SHIFT 00"); // the x typed while asleep
}

TEST(TmuxProbe, FiftyRowsNeedAFiftyRowTerminal) {
    NEED_TMUX();
    Pane p(KESTAVO_PROBE);
    Probe probe(p);
    p.keys("F4");
    ASSERT_TRUE(p.wait_for("80x50")) << p.text();
    p.resize(80, 50);
    ASSERT_TRUE(p.wait_for("FIFTY ROWS")) << p.text();
    EXPECT_EQ(p.row(50).substr(0, 10), "FIFTY ROWS");
}

TEST(TmuxProbe, FortyColumnsAtTheTopLeft) {
    NEED_TMUX();
    Pane p(KESTAVO_PROBE);
    Probe probe(p);
    p.keys("F6");
    ASSERT_TRUE(p.wait_for("FORTY COLUMNS")) << p.text();
    EXPECT_EQ(trimmed(p.row(1)), "FORTY COLUMNS");
    EXPECT_EQ(trimmed(p.row(2)), ""); // the 80-column screen is gone
    EXPECT_EQ(trimmed(p.row(25)), std::string(39, ' ') + "E");
}

TEST(TmuxProbe, TheProgramsExitLeavesItsLastScreenOnTheNormalScreen) {
    NEED_TMUX();
    Pane p(KESTAVO_PROBE);
    Probe probe(p);
    probe.send("a");
    p.keys("F5");
    ASSERT_TRUE(p.ended());
    EXPECT_EQ(p.status(), 3);
    EXPECT_EQ(p.stty_after(), p.stty_before());
    const std::string t = p.text();
    EXPECT_NE(t.find("GOODBYE"), std::string::npos) << t;
    EXPECT_NE(t.find("KEY 3F00 SHIFT 00"), std::string::npos) << t;
}

TEST(TmuxProbe, AThrowThatIsNoStdExceptionEndsWithTheTerminalAsItWas) {
    NEED_TMUX();
    Pane p(KESTAVO_PROBE);
    Probe probe(p);
    p.keys("F7");
    ASSERT_TRUE(p.ended());
    EXPECT_EQ(p.status(), 70);
    EXPECT_EQ(p.stty_after(), p.stty_before());
    EXPECT_NE(p.text().find("kestavo-probe: stopped by an unknown error"), std::string::npos) << p.text();
}

TEST(TmuxProbe, TheCursorFollowsTheEmulatedOne) {
    NEED_TMUX();
    Pane p(KESTAVO_PROBE);
    Probe probe(p);
    const std::string out = p.dir() + "/out";
    p.tmux("pipe-pane -O -t k " + quote("cat > " + out));
    auto cursor = [&] { return p.tmux("display -p -t k '#{cursor_flag} #{cursor_x} #{cursor_y}'"); };
    EXPECT_EQ(cursor().substr(0, 1), "0"); // hidden at the start
    probe.send("F3");                      // the normal (underline) shape at column 21, row 10
    EXPECT_EQ(cursor(), "1 20 9\n");
    probe.send("F3"); // the block shape
    EXPECT_EQ(cursor(), "1 20 9\n");
    probe.send("F3"); // hidden again
    EXPECT_EQ(cursor().substr(0, 1), "0");
    p.tmux("pipe-pane -t k");
    // Where terminfo has a cursor style (Ss), the shapes are set with it.
    const std::string sent = read_file(out);
    const size_t underline = sent.find("\x1b[3 q"), block = sent.find("\x1b[1 q");
    EXPECT_NE(underline, std::string::npos);
    EXPECT_NE(block, std::string::npos);
    EXPECT_LT(underline, block);
}

// ---- the journal ----------------------------------------------------------------

// Cell by cell as the eye sees it: the character, its looks, and its
// colours where they show (no foreground on a blank, no background behind
// a full block: the terminal host sends those as it finds cheapest).
::testing::AssertionResult same_cells(const Grid &a, const Grid &b) {
    if (a.size() < 25 || b.size() < 25) return ::testing::AssertionFailure() << "a screen of fewer than 25 rows";
    for (size_t y = 0; y < 25; y++)
        for (size_t x = 0; x < 80; x++) {
            const Cell none;
            const Cell &c = x < a[y].size() ? a[y][x] : none, &d = x < b[y].size() ? b[y][x] : none;
            const bool blank = c.ch == " " || c.ch == "\u00A0", block = c.ch == "\u2588";
            if (c.ch != d.ch || (!blank && c.fg != d.fg) || (!block && c.bg != d.bg) || c.bold != d.bold || c.blink != d.blink ||
                c.reverse != d.reverse || c.underline != d.underline)
                return ::testing::AssertionFailure() << "row " << y + 1 << " column " << x + 1 << ": '" << c.ch
                                                     << "' fg " << c.fg << " bg " << c.bg << " against '" << d.ch
                                                     << "' fg " << d.fg << " bg " << d.bg;
        }
    return ::testing::AssertionSuccess();
}

std::string cursor(Pane &p) { return p.tmux("display -p -t k '#{cursor_x} #{cursor_y} #{cursor_flag}'"); }

size_t lines_in(const fs::path &file) {
    const std::string t = read_file(file);
    return size_t(std::count(t.begin(), t.end(), '\n'));
}

// Two lots, then the third lot's SCALE WEIGHT with 12 typed (as replay
// keys and as tmux keys).
const std::string journal_keys = "0.5<enter>2<enter>1001<enter>n0<enter>y "
                                 "3<enter>600<enter>y700<enter>n1<enter>100<enter>n "
                                 "1<enter>12";
const char *const journal_tmux_keys = "0 . 5 Enter 2 Enter 1 0 0 1 Enter n 0 Enter y Space "
                                      "3 Enter 6 0 0 Enter y 7 0 0 Enter n 1 Enter 1 0 0 Enter n Space "
                                      "1 Enter 1 2";

TEST(TmuxJournal, BroughtBackAsItWasAfterKillSigtermAndAClosedPane) {
    NEED_TMUX();
    for (const char *end : {"kill -9", "SIGTERM", "the pane closed"}) {
        const fs::path dir = fs::temp_directory_path() / ("kestavo-journal-tmux-" + std::to_string(getpid()));
        fs::remove_all(dir);
        const std::string program = std::string(KESTAVO) + " --journal " + quote(dir.string());
        const std::string expected = replay(journal_keys);
        Grid before;
        std::string cursor_before;
        {
            Pane p(program);
            ASSERT_TRUE(p.wait_for("SHRINKAGE RATE")) << end;
            p.keys(journal_tmux_keys);
            // Each of the 60 keys is synced to disk before it is taken, and the
            // screen is shown once all are: on a disk busy with other writes a
            // sync can take a good part of a second.
            ASSERT_TRUE(p.wait([&](const std::string &) { return screen(p) == expected; }, 90s))
                << end << "\n" << p.text();
            before = p.grid();
            cursor_before = cursor(p);
            const pid_t pid = p.pid();
            if (std::string(end) == "kill -9") kill(pid, SIGKILL);
            else if (std::string(end) == "SIGTERM") kill(pid, SIGTERM);
            else p.tmux("kill-server");
            for (int i = 0; i < 500 && !process_gone(pid); i++) std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(process_gone(pid)) << end;
        }
        EXPECT_EQ(lines_in(dir / "lots.csv"), 3u) << end; // the header and two lots
        {
            Pane p(program);
            ASSERT_TRUE(p.wait([&](const std::string &) { return screen(p) == expected; })) << end << "\n" << p.text();
            EXPECT_TRUE(same_cells(p.grid(), before)) << end;
            EXPECT_EQ(cursor(p), cursor_before) << end;
            EXPECT_EQ(lines_in(dir / "lots.csv"), 3u) << end;
            p.keys("3 4 Enter n n");
            ASSERT_TRUE(p.wait_for("PRESS ANY KEY TO CONTINUE")) << end;
            EXPECT_EQ(screen(p), replay(journal_keys + "34<enter>nn")) << end;
        }
        std::stringstream lots(read_file(dir / "lots.csv"));
        std::vector<std::string> records;
        for (std::string line; std::getline(lots, line);) // without the time and the hash
            records.push_back(line.substr(line.find(',') + 1, line.rfind(',') - line.find(',') - 1));
        EXPECT_EQ(records, (std::vector<std::string>{
                               "run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,"
                               "shrinkage_rate,shrinkage_taken,weight,average,from_indicator,ticket,weigher,draft_sources",
                               "1,1,2,0,0,1001,1001,0.5,yes,996,498,0,1,,K",
                               "1,2,2,1,100,600+700,1200,0.5,no,1200,600,0,2,,KK",
                               "1,3,1,0,0,1234,1234,0.5,no,1234,1234,0,3,,K"}))
            << end;
        fs::remove_all(dir);
    }
}

TEST(TmuxJournal, ASecondProgramOnTheJournalIsRefused) {
    NEED_TMUX();
    const fs::path dir = fs::temp_directory_path() / ("kestavo-journal-second-" + std::to_string(getpid()));
    fs::remove_all(dir);
    Pane p(std::string(KESTAVO) + " --journal " + quote(dir.string()));
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    int status = 0;
    const std::string said = shell(std::string(KESTAVO) + " --journal " + quote(dir.string()) + " 2>&1", &status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(said, "kestavo: " + dir.string() + ": the journal is in use by another kestavo\n");
    p.keys("1 Enter");
    EXPECT_TRUE(p.wait_for("NUMBER OF HEAD")); // the first goes on untouched
    fs::remove_all(dir);
}

TEST(TmuxJournal, AFailedWriteEndsWithStatus3AndTheTerminalAsItWas) {
    NEED_TMUX();
    const fs::path dir = fs::temp_directory_path() / ("kestavo-journal-failed-" + std::to_string(getpid()));
    fs::remove_all(dir);
    // The journal's id, the key log's, lots.csv's and events.log's first
    // lines, the start's event, then three keys.
    Pane p(std::string(KESTAVO) + " --journal " + quote(dir.string()), "KESTAVO_JOURNAL_FAULT=fail-after:8");
    ASSERT_TRUE(p.wait_for("SHRINKAGE RATE"));
    p.keys("1 Enter 2 Enter");
    ASSERT_TRUE(p.ended());
    EXPECT_EQ(p.status(), 3);
    EXPECT_EQ(p.stty_after(), p.stty_before());
    const std::string said = p.tmux("capture-pane -p -J -t k");
    EXPECT_NE(said.find("kestavo: cannot write " + dir.string() + "/keys.log (Input/output error); the journal " +
                        "holds everything up to the last key recorded"),
              std::string::npos)
        << said;
    EXPECT_EQ(lines_in(dir / "keys.log"), 4u);
    fs::remove_all(dir);
}

} // namespace
