// process.h - kestavo-board started for a test on a free loopback port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

namespace boardproc {

struct Board {
    pid_t pid = -1;
    uint16_t port = 0;
    int err = -1;          // its standard error
    std::string first;     // the first line it wrote there

    // Start the board on `dir` (with `extra` arguments); returns when it
    // says where it serves, or has ended.
    // `as` goes before the program (setpriv and its options, say).
    bool start(const std::string &dir, std::vector<std::string> extra = {"--listen", "127.0.0.1:0"},
               std::vector<std::string> as = {}) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 2);
            std::vector<std::string> args = as;
            args.push_back(KESTAVO_BOARD);
            args.push_back(dir);
            args.insert(args.end(), extra.begin(), extra.end());
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(p[1]);
        err = p[0];
        first = line(10000);
        const size_t at = first.rfind(':');
        if (first.find("serving http://") == std::string::npos || at == std::string::npos) return false;
        port = uint16_t(std::stoi(first.substr(at + 1)));
        return true;
    }

    // A line of its standard error, waiting at most `ms`.
    std::string line(int ms) {
        std::string out;
        for (char c;;) {
            pollfd q{err, POLLIN, 0};
            if (poll(&q, 1, ms) <= 0 || read(err, &c, 1) != 1 || c == '\n') return out;
            out += c;
        }
    }

    // Stop it with `sig`; its exit status, or 128 + the signal that ended it.
    int stop(int sig = SIGTERM) {
        if (pid <= 0) return -1;
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        if (err >= 0) close(err);
        err = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    ~Board() { stop(SIGKILL); }
};

// The lock kestavo holds on its journal's folder for as long as it runs,
// held by a test that writes the journal as kestavo would: while it is
// held the board says the journal is followed live.
struct Holder {
    int fd = -1;
    Holder() = default;
    explicit Holder(const std::filesystem::path &dir) { hold(dir); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;
    bool hold(const std::filesystem::path &dir) {
        release();
        fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    }
    void release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~Holder() { release(); }
};

// A test with the board running on an empty journal folder of its own.
class OnEmptyFolder : public ::testing::Test {
protected:
    std::filesystem::path dir;
    Board board;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("kestavo-board-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(board.start(dir)) << board.first;
    }
    void TearDown() override {
        EXPECT_EQ(board.stop(), 0);
        std::filesystem::remove_all(dir);
    }
};

} // namespace boardproc
