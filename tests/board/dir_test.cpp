// What DIR holds cannot hang or sink kestavo-board: the real program on a
// folder the test fills with what a key log should never be (a FIFO, a
// device, a line of 200 MB, a log of 100,000 lots), then moves aside and
// removes. Each time /figures answers at once and says whether the board
// has the journal; a good log put back is followed again; memory stays
// small and SIGTERM ends it as ever.
#include "journal/keylog.h"
#include "keyscript/keyscript.h"
#include "tests/board/http.h"
#include "tests/board/process.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string key_lines(const std::string &names) {
    std::vector<host::Key> keys;
    std::string error;
    EXPECT_TRUE(keyscript::parse_keys(names, keys, &error)) << error;
    std::string out;
    for (const host::Key &k : keys) out += journal::key_line({k.word, k.shift, 1797940000});
    return out;
}

// A key log of `lots` whole lots of 12 head and 7740 lb (7701 lb with the
// shrinkage), then a lot begun with `head` and `weight`.
std::string key_log(int run, long lots, const std::string &then) {
    std::string out = journal::header_line(run, pc::Adapter::vga_colour, 3) + key_lines("0.5<enter>");
    const std::string lot = key_lines("12<enter>7740<enter>n0<enter>y<space>");
    out.reserve(out.size() + lot.size() * size_t(lots));
    for (long i = 0; i < lots; i++) out += lot;
    return out + key_lines(then);
}

// Write `text` aside and move it in as DIR's key log, as kestavo does.
void put_log(const fs::path &dir, const std::string &text) {
    const fs::path aside = dir / "keys.log.new";
    std::ofstream(aside, std::ios::binary) << text;
    fs::rename(aside, dir / journal::keylog_name);
}

[[maybe_unused]] long peak_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

class Dir : public ::testing::Test {
protected:
    fs::path dir;
    boardproc::Board board;
    boardproc::Holder kestavo; // the journal's lock, as a kestavo running holds it
    Clock::duration slowest{}; // the slowest /figures while waiting
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kestavo-dir-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        put_log(dir, key_log(1, 0, "3<enter>"));
        ASSERT_TRUE(kestavo.hold(dir));
        ASSERT_TRUE(board.start(dir)) << board.first;
    }
    void TearDown() override {
        EXPECT_EQ(board.stop(), 0);
        fs::remove_all(dir);
        fs::remove_all(dir.string() + ".old");
    }
    // Ask /figures until it has `want` in it; what it said last.
    std::string figures_until(const std::string &want) {
        std::string body;
        for (const auto end = Clock::now() + 60s; Clock::now() < end;) {
            const auto begin = Clock::now();
            body = http::request(board.port, "GET", "/figures", 5000).body;
            slowest = std::max(slowest, Clock::now() - begin);
            if (body.find(want) != std::string::npos) break;
            std::this_thread::sleep_for(20ms);
        }
        return body;
    }
};

TEST_F(Dir, NothingInTheFolderHangsOrSinksTheBoardAndAGoodLogIsFollowedAgain) {
    EXPECT_NE(figures_until("\"head\":3,").find("\"status\":\"following\""), std::string::npos);
    const std::string old = dir.string() + ".old";
    struct Case {
        const char *what;
        std::function<void()> make;
        std::string says; // in /figures once the board has seen it
    } cases[] = {
        {"the key log a FIFO",
         [&] {
             fs::remove(dir / "keys.log");
             ASSERT_EQ(mkfifo((dir / "keys.log").c_str(), 0644), 0);
         },
         "\"status\":\"lost\""},
        {"the key log a link to /dev/zero",
         [&] {
             fs::remove(dir / "keys.log");
             fs::create_symlink("/dev/zero", dir / "keys.log");
         },
         "\"status\":\"lost\""},
        {"a line of 200 MB",
         [&] {
             const fs::path aside = dir / "keys.log.new";
             std::ofstream(aside) << journal::header_line(1, pc::Adapter::vga_colour, 3) << key_lines("0.5<enter>");
             fs::resize_file(aside, 200 << 20); // NULs to the end, no line end
             fs::rename(aside, dir / "keys.log");
         },
         "\"status\":\"lost\""},
        {"keys after a line longer than any key line",
         [&] { put_log(dir, key_log(1, 2, "") + std::string(500, '1') + "\n" + key_lines("4<enter>")); },
         "\"status\":\"lost\""},
        {"a log of 100,000 lots", [&] { put_log(dir, key_log(1, 100000, "5<enter>")); }, "\"lot\":100001,\"head\":5,"},
        {"the folder moved aside", [&] { fs::rename(dir, old); }, "\"status\":\"lost\""},
        {"the folder removed (once kestavo has let it go)",
         [&] {
             kestavo.release();
             fs::remove_all(dir);
         },
         "\"status\":\"lost\""},
    };
    int run = 2;
    for (const Case &c : cases) {
        c.make();
        const std::string said = figures_until(c.says);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
        // A good log put back (the folder made again where it went) is followed.
        if (!fs::exists(dir)) fs::create_directories(dir);
        kestavo.hold(dir);
        fs::remove_all(old);
        put_log(dir, key_log(run, 1, "4<enter>"));
        const std::string back = "\"run\":" + std::to_string(run) + ",\"lot\":2,\"head\":4,";
        EXPECT_NE(figures_until(back).find("\"status\":\"following\""), std::string::npos) << c.what;
        run++;
    }
    // Answered at once all along (a board held up would take seconds).
    std::printf("the slowest /figures: %.1f ms\n", std::chrono::duration<double, std::milli>(slowest).count());
    EXPECT_LT(slowest, 3s);
    // The memory a small log needs, whatever came before it (a 200 MB line
    // held would be 200 MB). AddressSanitizer keeps what is freed for a
    // while, and its own shadow: there the peak says nothing.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(peak_kb(board.pid), 40 * 1024);
#endif
}

} // namespace
