// faults_test.cpp - the out-of-memory stop, at the first window and at later
// ones: in the replay tool, cell by cell with attributes, and on a real
// terminal in tmux.
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string message = "INSUFFICIENT MEMORY \u25A0 TERMINATING";

using testshell::shell;

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Keys of a whole lot; the windows it opens, in order: title, rate, head,
// scale, add, calves, calf weight, shrinkage, continue, then the next head.
const char *const lot = "0.5<enter>2<enter>1001<enter>n1<enter>100<enter>y <enter>";

struct Stop {
    long allocations; // window buffers that can be had
    const char *where;
    const char *attrs; // the attribute current at the failed window, in hex
};
const Stop stops[] = {
    {0, "the title, the first window", "70"},
    {1, "the shrinkage rate prompt", "07"},
    {4, "the question after a scale weight", "70"},
    {8, "the continue window", "70"},
    {9, "the second lot's head prompt", "07"},
};

TEST(OutOfMemory, StopsWithTheMessageTheCursorBelowAndStatusOne) {
    for (const Stop &s : stops) {
        SCOPED_TRACE(s.where);
        int status = -1;
        const std::string out = shell(std::string(KESTAVO_REPLAY) + " --frames --attrs --fail-alloc-after " +
                                          std::to_string(s.allocations) + " '" + lot + "'",
                                      &status);
        EXPECT_EQ(status, 1);
        const std::vector<std::string> lines = lines_of(out);
        // The last frame: its heading, 25 rows, the cursor, 25 rows of attributes.
        ASSERT_GE(lines.size(), 52u);
        const size_t at = lines.size() - 52;
        EXPECT_EQ(lines[at], "-- exit 1");
        EXPECT_EQ(lines[at + 1], message + std::string(80 - 33, ' '));
        for (size_t row = 2; row <= 25; row++) EXPECT_EQ(lines[at + row], std::string(80, ' ')) << "row " << row;
        EXPECT_EQ(lines[at + 26], "cursor 1 2 shape 0607");
        std::string attrs;
        for (int i = 0; i < 80; i++) attrs += s.attrs;
        for (size_t row = 1; row <= 25; row++) EXPECT_EQ(lines[at + 26 + row], attrs) << "attributes of row " << row;
    }
}

// ---- on the terminal ----------------------------------------------------------
#ifdef KESTAVO_OOM_TERMINAL

bool have_tmux() {
    int status = -1;
    shell("tmux -V >/dev/null 2>&1", &status);
    return status == 0;
}

// The program in a pane of a private tmux server; its exit status is
// written to a file, and the pane stays for reading afterwards.
class Pane {
public:
    explicit Pane(long allocations) {
        // A server of its own for each pane: one being killed may still hold its socket.
        const std::string name = "kestavo-oom-" + std::to_string(getpid()) + "-" + std::to_string(allocations);
        dir_ = fs::temp_directory_path() / name;
        fs::create_directories(dir_);
        tmux_ = "tmux -L " + name + " -f /dev/null ";
        // No leak scan at exit in sanitizer builds: on a loaded machine it
        // can take longer than the wait for the status.
        const std::string run = "ASAN_OPTIONS=detect_leaks=0 " + std::string(KESTAVO_OOM_TERMINAL) + " " + std::to_string(allocations) +
                                "; echo \\$? > " + (dir_ / "status").string() + "; sleep 60";
        shell(tmux_ + "new-session -d -s k -x 80 -y 25 \"sh -c '" + run + "'\"");
    }
    ~Pane() {
        shell(tmux_ + "kill-server 2>/dev/null");
        fs::remove_all(dir_);
    }
    std::string text() { return shell(tmux_ + "capture-pane -p -N -t k"); }
    std::string tmux(const std::string &command) { return shell(tmux_ + command); }
    bool wait_for(const std::string &what) {
        for (int i = 0; i < 1500; i++) {
            if (text().find(what) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The exit status, once the program has ended; -1 if it does not.
    int status() {
        for (int i = 0; i < 1500; i++) {
            std::ifstream in(dir_ / "status");
            int s = -1;
            if (in >> s) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    fs::path dir_;
    std::string tmux_;
};

#endif

TEST(OutOfMemory, OnTheTerminalTheMessageStaysWithTheCursorBelow) {
#ifndef KESTAVO_OOM_TERMINAL
    GTEST_SKIP() << "the terminal host is not built";
#else
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (long allocations : {0L, 4L}) {
        SCOPED_TRACE(allocations);
        Pane p(allocations);
        if (allocations == 4) { // as far as the question after the first scale weight
            ASSERT_TRUE(p.wait_for("SHRINKAGE RATE")) << p.text();
            p.tmux("send-keys -t k 0.5 Enter");
            ASSERT_TRUE(p.wait_for("NUMBER OF HEAD")) << p.text();
            p.tmux("send-keys -t k 2 Enter");
            ASSERT_TRUE(p.wait_for("SCALE WEIGHT")) << p.text();
            p.tmux("send-keys -t k 1001 Enter");
        }
        EXPECT_EQ(p.status(), 1);
        // The program has ended; a loaded tmux may still be reading the last
        // of what it wrote.
        const std::string cursor = "display -p -t k '#{cursor_flag} #{cursor_x} #{cursor_y}'";
        for (int i = 0; i < 500 && !(p.text().rfind(message, 0) == 0 && p.tmux(cursor) == "1 0 1\n"); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<std::string> rows = lines_of(p.text());
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0].substr(0, message.size()), message);
        for (size_t r = 1; r < rows.size(); r++) EXPECT_EQ(rows[r].find_first_not_of(' '), std::string::npos) << r;
        // Visible, at column 1 of row 2 (tmux counts from 0).
        EXPECT_EQ(p.tmux(cursor), "1 0 1\n");
    }
#endif
}

} // namespace
