// The event stream in the process itself, with the views published by the
// test: what a stream is sent as the view changes, and a stream that does
// not read is dropped while the others go on.
#include "board/serve.h"
#include "board/server.h"
#include "tests/board/http.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// The server and its poll loop on a thread; views reach it through a pipe,
// as the journal's news would.
class Stream : public ::testing::Test {
protected:
    int pipe_fds[2] = {-1, -1};
    std::mutex lock;
    std::vector<board::View> queued;
    bool stop = false;
    std::thread loop;
    uint16_t port = 0;
    size_t streams_seen = 0;

    static board::View view(long head, uint16_t cell = 0x0720) {
        board::View v;
        v.waiting = false;
        v.running = true;
        v.figures.run = 1;
        v.figures.lot = 1;
        v.figures.head = head;
        v.screen.cells.assign(80 * 25, cell);
        return v;
    }
    void SetUp() override {
        ASSERT_EQ(pipe(pipe_fds), 0);
        std::string error;
        board::View first = view(0);
        first.waiting = true;
        ASSERT_TRUE(board::server::start("127.0.0.1:0", first, &error)) << error;
        port = board::server::port();
        loop = std::thread([this] {
            std::vector<board::Watch> w;
            w.push_back({pipe_fds[0], POLLIN, [this](short) {
                             char c;
                             if (read(pipe_fds[0], &c, 1) != 1 || c == 'q') {
                                 stop = true;
                                 return;
                             }
                             std::vector<board::View> now;
                             {
                                 std::lock_guard<std::mutex> l(lock);
                                 now.swap(queued);
                                 streams_seen = board::server::streams();
                             }
                             for (const board::View &v : now) board::server::publish(v);
                         }});
            std::string why;
            EXPECT_TRUE(board::serve(w, stop, &why)) << why;
            board::server::stop();
        });
    }
    void TearDown() override {
        ASSERT_EQ(write(pipe_fds[1], "q", 1), 1);
        loop.join();
        close(pipe_fds[0]);
        close(pipe_fds[1]);
    }
    void publish(const std::vector<board::View> &views) {
        {
            std::lock_guard<std::mutex> l(lock);
            queued.insert(queued.end(), views.begin(), views.end());
        }
        ASSERT_EQ(write(pipe_fds[1], "p", 1), 1);
    }
    // The streams the server holds, once it has `want` (or after 5 s).
    size_t streams(size_t want) {
        for (int i = 0; i < 500; i++) {
            {
                std::lock_guard<std::mutex> l(lock);
                streams_seen = size_t(-1);
            }
            publish({});
            for (int j = 0; j < 100; j++) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::lock_guard<std::mutex> l(lock);
                if (streams_seen == want) return want;
                if (streams_seen != size_t(-1)) break;
            }
        }
        std::lock_guard<std::mutex> l(lock);
        return streams_seen;
    }
    int open_stream(int rcvbuf = 0) {
        const int fd = http::connect_to(port, rcvbuf);
        http::send_all(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        return fd;
    }
};

std::string figures_with_head(long head) {
    return "event: figures\ndata: {\"run\":1,\"lot\":1,\"head\":" + std::to_string(head) + ",";
}

TEST_F(Stream, EachChangeIsSentOnceToEveryStreamAndOnlyWhatChanged) {
    const int a = open_stream(), b = open_stream();
    EXPECT_NE(http::read_for(a, 2000, "event: screen\ndata: ").find("event: screen"), std::string::npos);
    EXPECT_NE(http::read_for(b, 2000, "event: screen\ndata: ").find("event: screen"), std::string::npos);
    http::read_for(a, 50);
    http::read_for(b, 50);
    publish({view(5), view(5), view(6, 0x1741)});
    for (int fd : {a, b}) {
        const std::string got = http::read_for(fd, 2000, "\"A");
        EXPECT_NE(got.find(figures_with_head(5)), std::string::npos) << got.substr(0, 300);
        EXPECT_NE(got.find(figures_with_head(6)), std::string::npos) << got;
        EXPECT_LT(got.find(figures_with_head(5)), got.find(figures_with_head(6)));
        // One figures event each; the screen only when it changed, and the
        // waiting status once.
        EXPECT_EQ(got.find(figures_with_head(5)), got.rfind(figures_with_head(5)));
        EXPECT_EQ(got.find("event: screen"), got.rfind("event: screen")) << got;
        EXPECT_NE(got.find("event: status\ndata: following"), std::string::npos) << got;
        close(fd);
    }
}

TEST_F(Stream, AfterTheWholeScreenOnlyTheRowsThatChangedAreSent) {
    const int fd = open_stream();
    const std::string first = http::read_for(fd, 2000, "\"lines\":[");
    EXPECT_NE(first.find("event: screen\ndata: {\"cols\":80,\"rows\":25,"), std::string::npos);
    http::read_for(fd, 50);
    board::View v = view(0);
    v.screen.cells[size_t(3 * 80 + 5)] = 0x0F41; // a bright A on row 3
    v.screen.cursor_shown = true;               // and the cursor at the top left, row 0
    publish({v});
    const std::string got = http::read_for(fd, 2000, "]]}}");
    EXPECT_NE(got.find("\"changed\":{\"0\":[[\"f7 b0 cur\",\" \"],[\"f7 b0\",\""), std::string::npos) << got;
    EXPECT_NE(got.find(",\"3\":[[\"f7 b0\",\"     \"],[\"f15 b0\",\"A\"],[\"f7 b0\",\""), std::string::npos) << got;
    EXPECT_EQ(got.find("\"1\":"), std::string::npos) << "row 1 is as it was";
    EXPECT_EQ(got.find("\"lines\""), std::string::npos);
    close(fd);
}

TEST_F(Stream, AStreamThatDoesNotReadIsDroppedAndTheOthersGoOn) {
    const int idle = open_stream(2048);
    const int reader = open_stream();
    const std::string first = http::read_for(reader, 2000, "event: screen");
    ASSERT_NE(first.find("\r\n\r\n"), std::string::npos);
    http::Dechunk got;
    got.feed(first.substr(first.find("\r\n\r\n") + 4));
    EXPECT_EQ(streams(2), 2u);
    // About 6 MB of screens: far more than may wait for one client.
    // The reader takes each before the next comes, as a live page does.
    for (int i = 1; i <= 600; i++) {
        publish({view(i, uint16_t(0x0700 | (i % 200 + 32)))});
        for (int k = 0; k < 500 && got.body.find(figures_with_head(i)) == std::string::npos; k++)
            got.feed(http::read_for(reader, 10));
        ASSERT_NE(got.body.find(figures_with_head(i)), std::string::npos) << "the reader, at view " << i;
        got.body.erase(0, got.body.find(figures_with_head(i)));
    }
    EXPECT_EQ(streams(1), 1u);
    // The dropped one finds its connection closed once it reads what it was sent.
    bool closed = false;
    for (int i = 0; i < 200 && !closed; i++) http::read_for(idle, 20, {}, &closed);
    EXPECT_TRUE(closed);
    close(idle);
    close(reader);
}

} // namespace
