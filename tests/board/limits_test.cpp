// kestavo-board from outside under the floods one machine on the site's
// network can send (idle sockets, requests trickling in a byte at a time,
// event streams held open), alone and together, and from many addresses
// at once: a fresh client from another address is answered all the same,
// at once, and the board answers normally once the flood is gone.
#include "board/server.h"
#include "tests/board/http.h"
#include "tests/board/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using Limits = boardproc::OnEmptyFolder;

// The connections of a flood, closed when it ends.
struct Flood {
    std::vector<int> fds;
    ~Flood() {
        for (int fd : fds) close(fd);
    }
};

std::string address(int n) { return "127.0.0." + std::to_string(n); }

// `n` sockets that connect and say nothing.
void idle(Flood &f, uint16_t port, int n, const std::string &from) {
    for (int i = 0; i < n; i++) {
        const int fd = http::connect_to(port, 0, from.c_str(), false);
        if (fd >= 0) f.fds.push_back(fd);
    }
}

// `n` requests begun and never ended (a header byte now and then).
void trickling(Flood &f, uint16_t port, int n, const std::string &from) {
    for (int i = 0; i < n; i++) {
        const int fd = http::connect_to(port, 0, from.c_str());
        if (fd < 0) continue;
        http::send_all(fd, "GET /figures HTTP/1.1\r\nHost: x\r\nX-");
        f.fds.push_back(fd);
    }
}

// `n` event streams, each read up to its first events (or its close).
void streams(Flood &f, uint16_t port, int n, const std::string &from) {
    const size_t first = f.fds.size();
    for (int i = 0; i < n; i++) {
        const int fd = http::connect_to(port, 4096, from.c_str());
        if (fd < 0) continue;
        http::send_all(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        f.fds.push_back(fd);
    }
    for (size_t i = first; i < f.fds.size(); i++) http::read_for(f.fds[i], 2000, "event: screen\ndata: ");
}

// A fresh client from 127.0.0.2: /figures and a stream's first events; how
// long the slower of the two took.
Clock::duration fresh_client(uint16_t port, const std::string &what) {
    const auto begin = Clock::now();
    const int fd = http::connect_to(port, 0, "127.0.0.2");
    EXPECT_GE(fd, 0) << what;
    http::send_all(fd, "GET /figures HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    bool closed = false;
    const http::Answer a = http::parse(http::read_for(fd, 5000, "\"since\":0}\n", &closed), closed);
    close(fd);
    EXPECT_EQ(a.status, 200) << what;
    const int events = http::connect_to(port, 0, "127.0.0.2");
    http::send_all(events, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(http::read_for(events, 5000, "event: figures").find("event: figures"), std::string::npos) << what;
    close(events);
    return Clock::now() - begin;
}

TEST_F(Limits, AFloodFromOneAddressOrManyLeavesRoomForAnotherClient) {
    const uint16_t port = board.port;
    struct Case {
        const char *what;
        std::function<void(Flood &)> flood;
    } cases[] = {
        {"1,000 idle sockets", [&](Flood &f) { idle(f, port, 1000, address(1)); }},
        {"64 requests trickling in", [&](Flood &f) { trickling(f, port, 64, address(1)); }},
        {"64 streams", [&](Flood &f) { streams(f, port, 64, address(1)); }},
        {"64 streams, 64 trickling, 1,000 idle, from one address",
         [&](Flood &f) {
             streams(f, port, 64, address(1));
             trickling(f, port, 64, address(1));
             idle(f, port, 1000, address(1));
         }},
        {"idle sockets from eight addresses, more than the board holds",
         [&](Flood &f) {
             for (int n = 10; n < 18; n++) idle(f, port, int(board::server::max_per_address), address(n));
         }},
        {"streams from four addresses, more than the board streams to",
         [&](Flood &f) {
             for (int n = 20; n < 24; n++) streams(f, port, 60, address(n));
         }},
    };
    for (const Case &c : cases) {
        Flood f;
        c.flood(f);
        // While the flood holds, and again and again: answered at once.
        Clock::duration slowest{};
        for (int i = 0; i < 5; i++) slowest = std::max(slowest, fresh_client(port, c.what));
        std::printf("%s: a fresh client answered within %.1f ms\n", c.what,
                    std::chrono::duration<double, std::milli>(slowest).count());
        // A lock-out would wait for the 10 s timeouts to clear the places.
        EXPECT_LT(slowest, 3s) << c.what;
    }
    // The flood gone, a page load's requests from one address as before.
    for (const char *path : {"/", "/kestavo.css", "/kestavo.js", "/figures"})
        EXPECT_EQ(http::request(port, "GET", path).status, 200) << path;
}

TEST_F(Limits, StreamsOverTheirShareMakeRoomNewestFirst) {
    // One address holds all the streams the board sends to, less one: a
    // stream from another address is taken, and then one more of the first
    // address's is too, with its newest stream ended for it.
    Flood f;
    streams(f, board.port, int(board::server::max_per_address) - 1, address(1));
    Flood others;
    for (int n = 30; n < 34; n++) streams(others, board.port, 30, address(n));
    // More asked for than the board streams to, at most max_streams kept: the ones ended are the
    // first address's, which holds the most, newest first.
    // Each stream taken had its first events before the next was asked for,
    // so the ends made for it are in already.
    const auto ended = [](int fd) {
        char buf[65536];
        for (;;) {
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    };
    const auto count_ended = [&](const std::vector<int> &fds) {
        return size_t(std::count_if(fds.begin(), fds.end(), ended));
    };
    const size_t ended_first = count_ended(f.fds), ended_others = count_ended(others.fds);
    const size_t asked = f.fds.size() + others.fds.size();
    EXPECT_EQ(asked - ended_first - ended_others, board::server::max_streams);
    EXPECT_EQ(ended_others, 0u);
    EXPECT_GT(ended_first, 0u);
    // Newest first: the page watched longest is the one kept.
    for (size_t i = 0; i < f.fds.size(); i++)
        EXPECT_EQ(ended(f.fds[i]), i >= f.fds.size() - ended_first) << "stream " << i;
    fresh_client(board.port, "after the streams");
}

// 192 addresses hold a stream each, as many as the board sends to, and
// more come: the page watched longest is kept (the TV by the ring, there
// first), and a display named with --display is kept even when it came
// last (connected again after a blip in the network), where without the
// option it is the newest and goes at the next newcomer.
TEST(LimitsDisplay, TheLongestWatchedAndADisplaysStreamAreKept) {
    const fs::path dir = fs::temp_directory_path() / ("kestavo-display-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string tv = "127.0.0.250";
    const struct {
        bool first, named, kept;
    } rows[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    for (const auto &row : rows) {
        const std::string what = std::string(row.first ? "there first" : "came last") +
                                 (row.named ? ", named with --display" : "");
        boardproc::Board board;
        std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
        if (row.named) args.insert(args.end(), {"--display", tv});
        ASSERT_TRUE(board.start(dir.string(), args)) << board.first;
        Flood held, display, later;
        if (row.first) streams(display, board.port, 1, tv);
        for (int n = 0; n < int(board::server::max_streams); n++)
            streams(held, board.port, 1, "127.0.1." + std::to_string(n + 1));
        if (!row.first) streams(display, board.port, 1, tv);
        ASSERT_EQ(display.fds.size(), 1u) << what;
        for (int n = 0; n < 40; n++) streams(later, board.port, 1, "127.0.2." + std::to_string(n + 1));
        bool ended = false;
        http::read_for(display.fds[0], 300, "", &ended);
        EXPECT_EQ(!ended, row.kept) << what;
        EXPECT_EQ(board.stop(), 0);
    }
    fs::remove_all(dir);
}

TEST_F(Limits, ARequestTricklingInIsClosedTenSecondsAfterItsStart) {
    // Each byte would start the library's own timeout again: the whole
    // request has its time from the connection, however its bytes come.
    const int fd = http::connect_to(board.port);
    ASSERT_GE(fd, 0);
    const auto begin = Clock::now();
    const std::string request = "GET /figures HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a');
    bool closed = false;
    for (size_t i = 0; i < request.size() && !closed; i++) {
        if (!http::send_all(fd, request.substr(i, 1))) break;
        http::read_for(fd, 250, "\x01", &closed);
    }
    const auto took = Clock::now() - begin;
    close(fd);
    EXPECT_TRUE(closed);
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 13s);
    EXPECT_EQ(http::request(board.port, "GET", "/figures").status, 200);
}

} // namespace
