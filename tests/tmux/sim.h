// sim.h - a simulator (kestavo-scale-sim, kestavo-eid-sim) driven from a
// test through its standard input, and a program in a private tmux server's
// pane, as a person at a terminal would use them.
#pragma once

#include "tests/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tmuxsim {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The simulator, its standard input a pipe from here.
struct Sim {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string device;
    // `program` with `args`; `reply` begins what it says back for a line taken.
    Sim(const char *program, const std::vector<std::string> &args, std::string reply = "shown ") : reply_(std::move(reply)) {
        int to[2], from[2];
        if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(to[0], 0);
            dup2(from[1], 1);
            close(to[1]);
            close(from[0]);
            std::vector<char *> argv{const_cast<char *>(program)};
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(127);
        }
        close(to[0]);
        close(from[1]);
        in = to[1];
        out = from[0];
        device = said();
    }
    // Its next line on standard output ("" once it has ended, or after 10 s
    // without one).
    std::string said() const {
        std::string line;
        char c;
        for (pollfd p{out, POLLIN, 0}; ::poll(&p, 1, 10000) == 1 && ::read(out, &c, 1) == 1 && c != '\n';)
            line += c;
        return line;
    }
    // Set what it shows, and wait until the line gives it (a streaming
    // indicator has sent a frame of it).
    void say(const std::string &line) const {
        (void)!::write(in, (line + "\n").data(), line.size() + 1);
        EXPECT_EQ(said(), reply_ + line);
    }
    void quit() {
        if (pid < 0) return;
        close(in);
        close(out);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Sim() { quit(); }
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

private:
    std::string reply_;
};

struct Pane {
    std::string socket, out;
    explicit Pane(const std::string &command, int rows = 25) {
        static int panes = 0;
        socket = "kestavo-sim-" + std::to_string(getpid()) + "-" + std::to_string(++panes);
        out = (fs::temp_directory_path() / (socket + ".out")).string();
        tmux("new-session -d -s k -x 80 -y " + std::to_string(rows) + " 'env LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 " + command +
             "; sleep 600'");
        // Everything the program writes, to count its bells.
        tmux("pipe-pane -t k -o 'cat >> " + out + "'");
    }
    ~Pane() {
        tmux("kill-server");
        fs::remove(out);
    }
    std::string tmux(const std::string &args) const {
        return testshell::shell("tmux -L " + socket + " -f /dev/null " + args + " 2>/dev/null");
    }
    // A send that tmux did not take fails here, not as a key the program lost.
    void keys(const std::string &k) const {
        int status = 0;
        const std::string error = testshell::shell("tmux -L " + socket + " -f /dev/null send-keys -t k " + k + " 2>&1", &status);
        EXPECT_EQ(status, 0) << "send-keys " << k << ": " << error;
    }
    std::string text() const { return tmux("capture-pane -p -N -t k"); }
    // The program's process: the pane's shell's child.
    pid_t pid() const {
        const std::string shell_pid = tmux("display -p -t k '#{pane_pid}'");
        std::ifstream children("/proc/" + std::to_string(std::atoi(shell_pid.c_str())) + "/task/" +
                               std::to_string(std::atoi(shell_pid.c_str())) + "/children");
        pid_t child = -1;
        children >> child;
        return child;
    }
    // The row's text (1-based).
    std::string row(int y) const {
        std::istringstream s(text());
        std::string line;
        for (int i = 0; i < y && std::getline(s, line);) i++;
        return line;
    }
    bool wait_for(const std::string &s, std::chrono::milliseconds limit = 10s) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (text().find(s) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    bool row_has(int y, const std::string &s, std::chrono::milliseconds limit = 10s) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (row(y).find(s) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    int bells() const {
        std::ifstream f(out, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        const std::string all = s.str();
        return int(std::count(all.begin(), all.end(), '\a'));
    }
    bool bell_after(int before, std::chrono::milliseconds limit = 6s) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (bells() > before) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// The first 25 rows of `text`, each right-trimmed.
inline std::string trimmed(const std::string &text) {
    std::istringstream s(text);
    std::string out, line;
    for (int i = 0; i < 25 && std::getline(s, line); i++) {
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}
// The screen kestavo-replay shows after `keys`.
inline std::string replayed(const std::string &keys) {
    return trimmed(testshell::shell(std::string(KESTAVO_REPLAY) + " '" + keys + "'"));
}

// `text` with every run of blanks made one, blanks at the ends of lines and
// blank lines gone.
inline std::string collapsed(const std::string &text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        std::string c;
        for (char ch : line)
            if (ch != ' ' || (!c.empty() && c.back() != ' ')) c += ch;
        while (!c.empty() && c.back() == ' ') c.pop_back();
        if (!c.empty()) out += c + "\n";
    }
    return out;
}

inline bool have_tmux() {
    int status = 0;
    testshell::shell("tmux -V >/dev/null 2>&1", &status);
    return status == 0;
}

} // namespace tmuxsim
