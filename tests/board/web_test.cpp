// The board's web server, run as the real program on an empty journal:
// what each path answers, and a table of bad requests, each refused or
// closed with /figures answering correctly right after.
#include "board/server.h"
#include "tests/board/http.h"
#include "tests/board/process.h"
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The exact JSON the board gives for an empty journal, compared byte for byte, so a field added,
// dropped or reordered in the figures has to change here too. It carries no line end: /figures
// adds one newline after it, while the event stream ends its data line with two.
const std::string zeros = R"({"run":0,"lot":0,"head":0,"weight":0,"average":0,"previous_head":0,"previous_weight":0,)"
                          R"("status":"waiting","notices":[],"last_key":0,"since":0})";

// Each test gets the board on an empty folder, so the expected figures stay constant for the whole
// test. figures_answer is also the check that the board still works, called after a request or a
// flood that might have upset it.
class Web : public boardproc::OnEmptyFolder {
protected:
    // /figures answers with the figures, at once (to a client from `from`).
    void figures_answer(const char *from = nullptr) {
        const http::Answer a = http::request(board.port, "GET", "/figures", 3000, from);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, zeros + "\n");
    }
};

// Uses EXPECT, not ASSERT, so a table of cases runs on after a failure; `what` then names the case
// in the message.
void expect_common_headers(const http::Answer &a, const std::string &what) {
    EXPECT_EQ(a.header("Content-Security-Policy"), "default-src 'self'") << what;
    EXPECT_EQ(a.header("X-Content-Type-Options"), "nosniff") << what;
}

// The "/figures?x=1" row holds the rule that a query does not change which path is answered.
TEST_F(Web, EachPathAnswersGetAndHeadWithItsTypeAndHeaders) {
    struct Case {
        std::string path, type, cache;
    } cases[] = {
        {"/", "text/html; charset=utf-8", "no-cache"},
        {"/screen", "text/html; charset=utf-8", "no-cache"},
        {"/figures", "application/json", "no-store"},
        {"/figures?x=1", "application/json", "no-store"},
        {"/kestavo.css", "text/css; charset=utf-8", "no-cache"},
        {"/kestavo.js", "text/javascript; charset=utf-8", "no-cache"},
    };
    for (const Case &c : cases) {
        const http::Answer get = http::request(board.port, "GET", c.path);
        EXPECT_EQ(get.status, 200) << c.path;
        EXPECT_EQ(get.header("Content-Type"), c.type) << c.path;
        EXPECT_EQ(get.header("Cache-Control"), c.cache) << c.path;
        expect_common_headers(get, c.path);
        EXPECT_FALSE(get.body.empty()) << c.path;
        // HEAD has to announce the length GET would send and yet send no body. The length is
        // compared with the GET made just before, which works because nothing changes the journal
        // between the two requests.
        const http::Answer head = http::request(board.port, "HEAD", c.path);
        EXPECT_EQ(head.status, 200) << c.path;
        EXPECT_EQ(head.header("Content-Type"), c.type) << c.path;
        EXPECT_EQ(head.header("Content-Length"), std::to_string(get.body.size())) << c.path;
        EXPECT_EQ(head.body, "") << c.path;
    }
    figures_answer();
    // The board page holds the elements a site can read, and waits for kestavo.
    const std::string page = http::request(board.port, "GET", "/").body;
    // The search takes in both quotes: id="head" is not satisfied by id="previous-head", so each
    // element has to be there itself.
    for (const char *id : {"head", "weight", "average", "previous-head", "previous-weight", "run", "lot"})
        EXPECT_NE(page.find("id=\"" + std::string(id) + "\""), std::string::npos) << id;
    EXPECT_NE(page.find("Waiting for the weighing program"), std::string::npos);
    // Any "http" in the page fails this, even in plain text or a link that loads nothing.
    EXPECT_EQ(page.find("http"), std::string::npos) << "the page loads nothing from elsewhere";
}

TEST_F(Web, TheEventStreamStartsWithWhatThePagesShowAndIsNeverCached) {
    const int fd = http::connect_to(board.port);
    ASSERT_GE(fd, 0);
    http::send_all(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    // The stream has no end to wait for, so the read goes up to a marker. The screen is the last
    // of the three first events, and the status and figures checked below have to come before it.
    const std::string got = http::read_for(fd, 3000, "event: screen\ndata: ");
    close(fd);
    const http::Answer a = http::parse(got, false);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "text/event-stream");
    EXPECT_EQ(a.header("Cache-Control"), "no-store");
    expect_common_headers(a, "/events");
    EXPECT_NE(a.body.find("event: status\ndata: waiting\n\n"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("event: figures\ndata: " + zeros + "\n\n"), std::string::npos) << a.body;
    // HEAD on the stream's path gives the headers and is complete, although a GET there goes on
    // without end.
    const http::Answer head = http::request(board.port, "HEAD", "/events");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Type"), "text/event-stream");
    figures_answer();
}

TEST_F(Web, BadRequestsAreRefusedOrClosedAndTheBoardAnswersRightAfter) {
    std::string noise;
    // 151 is odd, so the first 256 steps give every byte value once (7, 158, 53, ...) and the
    // other 44 repeat the start. Neighbouring bytes differ by 151 modulo 256, so no CR LF pair
    // arises inside the noise, and the blank line added in the table is what ends it. Being fixed,
    // a failure can be repeated.
    for (int i = 0; i < 300; i++) noise += char((i * 151 + 7) % 256);
    struct Case {
        const char *what;
        std::string request;
        int status; // 0: closed with no answer is as good as a 400
    } cases[] = {
        {"PUT", "PUT /figures HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 405},
        {"POST with a body", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 405},
        {"POST with a body that never comes", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 99999\r\n\r\nhe", 405},
        {"DELETE", "DELETE /events HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"OPTIONS", "OPTIONS /screen HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"an unknown method", "FROB / HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"..", "GET /../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"encoded ..", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"an encoded slash", "GET /figures%2f HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"an encoded slash inside", "GET /%2ffigures HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"a doubled slash", "GET //figures HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"an encoded nul", "GET /figures%00.json HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"another file", "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        {"a 100 KiB header", "GET /figures HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n",
         431},
        {"headers just over 16 KiB", "GET /figures HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(16 * 1024, 'a') +
                                         "\r\n\r\n", 431},
        {"a 100 KiB path", "GET /" + std::string(100 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"binary noise", noise + "\r\n\r\n", 0},
        {"no version", "GET /figures\r\n\r\n", 0},
    };
    for (const Case &c : cases) {
        const http::Answer a = http::exchange(board.port, c.request);
        if (c.status) {
            EXPECT_EQ(a.status, c.status) << c.what;
        } else {
            // A status of 0 means that no answer came.
            EXPECT_TRUE(a.status == 0 || a.status == 400) << c.what << ": " << a.status;
        }
        // This bites for the cases with status 0: no answer is accepted only if the connection was
        // closed, so a board that stays silent and keeps it open fails.
        EXPECT_TRUE(a.closed || a.status >= 400) << c.what;
        if (a.status == 405) {
            EXPECT_EQ(a.header("Allow"), "GET, HEAD") << c.what;
        }
        // Only the 404 and 405 answers are held to the board's own headers in this table; the 400,
        // 414 and 431 ones are judged by their status alone.
        if (a.status == 404 || a.status == 405) expect_common_headers(a, c.what);
        // Asked after every case and on a new request, so a bad request that harms the board is
        // found at the case that did it.
        figures_answer();
    }
    // A browser's request with the cookies of other sites on the same host
    // name, a little under the limit, is taken.
    std::string browser = "GET /figures HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: " +
                          std::string(15 * 1024, 'c') + "\r\n";
    // These lines add 740 bytes (10 of 24 and 20 of 25). With the 15360 of the cookie, the other
    // lines and the final blank line the request is 16163 bytes, 221 short of 16 KiB, so another
    // long header here would tip it over the limit.
    for (int i = 0; i < 30; i++) browser += "X-Header-" + std::to_string(i) + ": some value\r\n";
    EXPECT_EQ(http::exchange(board.port, browser + "\r\n").status, 200);
}

// What a server behind a proxy must not take two ways (RFC 9112): refused
// here with 400 and the connection closed, with the board's own headers.
TEST_F(Web, RequestsTheRfcsRefuseAreRefusedAndClosed) {
    // A NUL written inside a plain literal would end the string when it is converted to
    // std::string. Joined on as a std::string of length one, it is kept along with what follows
    // it.
    const std::string nul(1, '\0');
    struct Case {
        const char *what;
        std::string request;
        // Cases that leave this out get false, and so are held to the board's headers.
        bool by_library = false; // refused before the board sees it: without its headers
    } cases[] = {
        {"a body on GET", "GET /figures HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"},
        {"a chunked body on GET", "GET /figures HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"any coding on HEAD", "HEAD /figures HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"},
        {"Content-Length with Transfer-Encoding",
         "POST /figures HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"two Content-Lengths", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\nhello"},
        {"the same Content-Length twice", "GET / HTTP/1.1\r\nHost: x\r\ncontent-length: 0\r\nContent-Length: 0\r\n\r\n"},
        {"HTTP/1.1 without Host", "GET /figures HTTP/1.1\r\nAccept: */*\r\n\r\n"},
        {"two Hosts", "GET /figures HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n"},
        {"two Hosts in HTTP/1.0", "GET /figures HTTP/1.0\r\nHost: x\r\nhost: y\r\n\r\n"},
        {"a NUL in the method", "GET" + nul + "x /figures HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"a NUL in the path", "GET /figures" + nul + " HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"a NUL in the path before a query", "GET /figures" + nul + "x?a=1 HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"a CR in the path", "GET /fig\rures HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"a NUL in a header", "GET /figures HTTP/1.1\r\nHost: x" + nul + "evil\r\nAccept: */*\r\n\r\n"},
        {"a NUL in a header's name", "GET /figures HTTP/1.1\r\nX-A" + nul + "b: 1\r\nHost: x\r\n\r\n", true},
        {"a CR in a header", "GET /figures HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n"},
        {"a folded header", "GET /figures HTTP/1.1\r\nHost: x\r\nX-A: one\r\n  two\r\nAccept: */*\r\n\r\n"},
        {"a NUL in the last header", "GET /figures HTTP/1.1\r\nHost: x" + nul + "evil\r\n\r\n"},
        {"a NUL after the version", "GET /figures HTTP/1.1" + nul + "x\r\nHost: x\r\n\r\n", true},
        {"a NUL beginning a line, after an empty value",
         "GET HTTP://localhost/figures?x=1 HTTP/1.1\r\nHost: x\r\nX-Empty:\n" + nul + nul + nul + "lhost\r\n\r\n"},
        {"a folded last header", "GET /figures HTTP/1.1\r\nHost: x\r\nX-A: one\r\n  two\r\n\r\n"},
        {"a colon alone, taken by the library for the empty line", "GET /screen HTTP/1.1\nHost: xGEs HTTP\n:\n"},
        {"line ends of two kinds", "GET /figures HTTP/1.1\r\nHost: x\nAccept: */*\r\n\r\n"},
        {"a header without a name", "GET / HTTP/1.1\r\n: x\r\nHost: x\r\n\r\n"},
        {"a space before the colon", "GET /figures HTTP/1.1\r\nHost: x\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n"},
        {"a tab before the colon", "GET /figures HTTP/1.1\r\nHost\t: x\r\n\r\n"},
    };
    for (const Case &c : cases) {
        const http::Answer a = http::exchange(board.port, c.request);
        EXPECT_EQ(a.status, 400) << c.what;
        // Closing matters as much as the 400: after "a body on GET", the bytes "hello" could
        // otherwise be read as the beginning of the next request on the connection.
        EXPECT_TRUE(a.closed) << c.what;
        if (!c.by_library) expect_common_headers(a, c.what);
        figures_answer();
    }
    // Taken as they stand: the absolute form (as to a proxy), HTTP/1.0
    // without Host, an empty header, a body of none, LF line ends.
    const std::string port = std::to_string(board.port);
    // Several of these are the accepted neighbours of cases refused above: Content-Length: 0 once
    // but not twice, no Host in HTTP/1.0 but not in 1.1, LF throughout but not mixed with CR LF. A
    // stricter check that goes too far fails here.
    const std::string fine[] = {
        "GET http://127.0.0.1:" + port + "/figures HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n",
        "GET HTTP://localhost/figures?x=1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
        "GET /figures HTTP/1.0\r\n\r\n",
        "GET /figures HTTP/1.1\r\nHost: x\r\nX-Empty:\r\nAccept: */*\r\n\r\n",
        "GET /figures HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nX-Trailing: blanks   \r\n\r\n",
        "GET /figures HTTP/1.1\nHost: x\nX-Empty:\n\n",
    };
    for (const std::string &request : fine) {
        const http::Answer a = http::exchange(board.port, request);
        EXPECT_EQ(a.status, 200) << request;
        EXPECT_EQ(a.body, zeros + "\n") << request;
    }
    // An absolute address with no path after the host counts as "/", so the board page is the
    // answer.
    const http::Answer root = http::exchange(board.port, "GET http://x HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(root.status, 200);
    EXPECT_NE(root.body.find("Kestavo board"), std::string::npos);
}

TEST_F(Web, HalfARequestAndThenSilenceIsClosedAfterTenSeconds) {
    const int fd = http::connect_to(board.port);
    ASSERT_GE(fd, 0);
    // The blank line that would end the headers is left out, so the request stays unfinished.
    http::send_all(fd, "GET /figures HTTP/1.1\r\nHost: x\r\n");
    const auto begin = std::chrono::steady_clock::now();
    bool closed = false;
    // With no marker to stop at, the read goes on until the board closes or 20 seconds pass; in
    // the second case `closed` stays false and the test fails.
    const std::string got = http::read_for(fd, 20000, {}, &closed);
    const auto took = std::chrono::steady_clock::now() - begin;
    close(fd);
    EXPECT_TRUE(closed);
    // The board closes without writing anything, not even an error status.
    EXPECT_EQ(got, "");
    // The clock here starts only after the bytes are sent, a little later than the board may start
    // its own, hence 9 seconds and not 10.
    EXPECT_GE(took, 9s);
    figures_answer();
}

TEST_F(Web, TwoHundredConnectionsAtOnceAndResetsMidAnswer) {
    std::vector<int> fds;
    for (int i = 0; i < 200; i++) {
        const int fd = http::connect_to(board.port);
        if (fd >= 0) fds.push_back(fd);
    }
    for (int fd : fds) http::send_all(fd, "GET /screen HTTP/1.1\r\nHost: x\r\n\r\n");
    // The board takes as many from one address as it lets one address hold.
    std::vector<std::string> got(fds.size());
    int answered = 0;
    const auto give_up = std::chrono::steady_clock::now() + 3s;
    // Each pass counts again from zero, since `got` keeps what earlier passes read. Reaching 64
    // only ends the wait early; the limit being tested is max_per_address, checked after the loop.
    while (answered < 64 && std::chrono::steady_clock::now() < give_up) {
        answered = 0;
        for (size_t i = 0; i < fds.size(); i++) {
            // Polling without waiting skips the sockets that have nothing yet, so the refused or
            // slow ones do not use up the three seconds.
            pollfd p{fds[i], POLLIN, 0};
            if (poll(&p, 1, 0) > 0) got[i] += http::read_for(fds[i], 5);
            answered += got[i].find("</html>") != std::string::npos;
        }
    }
    // The lower bound is loose because a loaded machine may finish few pages in the time; the
    // upper bound holds at any speed.
    EXPECT_GE(answered, 1);
    EXPECT_LE(answered, int(board::server::max_per_address));
    // Every one reset without reading what is owed to it. Another client is
    // answered at once; one from the same address may be refused until the
    // board has seen the resets (the address holds all it may meanwhile).
    for (int fd : fds) {
        // Lingering switched on with a time of zero makes close() drop unsent data and send a
        // reset in place of the normal end of a connection.
        const linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(fd);
    }
    figures_answer("127.0.0.2");
    // Streams reset in the middle of their first events (from a third
    // address); then the first address is answered again.
    for (int i = 0; i < 20; i++) {
        // The small receive buffer keeps the board from handing over everything at once, so the
        // reset is likely to come while it still has events to send.
        const int fd = http::connect_to(board.port, 4096, "127.0.0.3");
        http::send_all(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        http::read_for(fd, 200, "event: figures");
        const linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(fd);
    }
    // The first address is answered again once the board has seen its
    // resets; on a loaded machine that may take a moment, so ask until then.
    http::Answer again;
    for (const auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
        again = http::request(board.port, "GET", "/figures", 3000);
        // Any answer ends the wait, a wrong one too, and is judged below; only no answer at all is
        // asked again.
        if (again.status != 0) break;
    }
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, zeros + "\n");
}

// Runs the program directly, without the fixture, because no board is meant to come up.
TEST(BoardCommandLine, ABadStartIsOneLineAndStatusTwo) {
    const std::string board = KESTAVO_BOARD;
    const fs::path file = fs::temp_directory_path() / ("kestavo-web-file-" + std::to_string(getpid()));
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the board is given it as DIR.
    std::ofstream(file) << "x";
    // A port that is taken.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    // Listening, not just binding, makes the port refused even to a program that sets
    // SO_REUSEADDR. The bind above left the port at 0, so the system chose a free one, and
    // getsockname below tells which.
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t len = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr *>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));
    struct Case {
        std::string args, says;
    } cases[] = {
        {"", "the journal's DIR is needed"},
        {"/nonexistent/kestavo", "/nonexistent/kestavo: No such file or directory"},
        {file.string(), "not a directory"},
        {"/tmp --listen 127.0.0.1:" + port, "cannot listen on 127.0.0.1:" + port},
        {"/tmp --listen localhost:8080", "not a numeric address"},
        {"/tmp --listen 127.0.0.1:99999", "not a port number"},
        {"/tmp --listen", "--listen"},
        {"/tmp --heartbeat 0", "--heartbeat"},
        {"/tmp --heartbeat 15s", "--heartbeat"},
        {"/tmp /var", "one DIR only"},
        {"/tmp --frob", "--frob"},
    };
    for (const Case &c : cases) {
        int status = 0;
        // The order of the redirections counts: standard error goes to the captured output first,
        // and only then is standard output thrown away. The other way round nothing would be
        // captured.
        const std::string err = testshell::shell(board + " " + c.args + " 2>&1 >/dev/null", &status);
        EXPECT_EQ(status, 2) << c.args;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
        // Exactly one line end: a usage text after the message, or a message without its newline,
        // fails.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args << ": " << err;
    }
    int status = 0;
    EXPECT_NE(testshell::shell(board + " --help", &status).find("usage: kestavo-board DIR"), std::string::npos);
    EXPECT_EQ(status, 0);
    // rfind from position 0 can match only at the very start, so this checks that the output
    // begins with the name.
    EXPECT_EQ(testshell::shell(board + " --version", &status).rfind("kestavo-board ", 0), 0u);
    EXPECT_EQ(status, 0);
    // The socket is held until here because the port has to stay taken through the whole table.
    close(taken);
    fs::remove(file);
}

} // namespace
