// The follower on a thread of its own, its folder changed from the test:
// what it tells the program, what it says, and how it ends.
#include "folder/follow.h"

#include "cli/status.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the follower told, as lines: "lots.csv appended a\n", "folder gone",
// "said DIR/lots.csv: not a regular file", "round".
class Following {
public:
    // Every callback is set here, before start(), because the follower's thread reads f from then
    // on. Each named file begins as "h\n"; keys.log also lies in the folder but is left out of
    // f.files, so a test can write to a file the follower was not given.
    explicit Following(std::vector<std::string> names, bool lines = true) {
        std::string t = (fs::temp_directory_path() / "kestavo-follow-XXXXXX").string();
        top = ::mkdtemp(t.data());
        // The followed folder sits one level below the temporary one, so a test can move it aside
        // and make another under the same name while top still holds both for the final removal.
        dir = top / "scale";
        fs::create_directory(dir);
        for (const std::string &n : names) std::ofstream(dir / n) << "h\n";
        std::ofstream(dir / "keys.log") << "k\n";
        EXPECT_EQ(pipe(stop_), 0);
        f.dir = dir.string();
        f.stop_fd = stop_[0];
        f.say = [this](const std::string &l) { tell("said " + l); };
        f.folder = [this](bool there) { tell(there ? "folder back" : "folder gone"); };
        f.round = [this] {
            tell("round");
            return folder::go_on;
        };
        // The callback holds n by copy, since names ends with the constructor and the callbacks
        // run later.
        for (const std::string &n : names)
            f.files.push_back({n, [this, n](const folder::News &news) {
                                   // Indexed by news.kind, so the order of these words must match
                                   // the enum's values.
                                   static const char *kinds[] = {"appended", "restarted", "missing", "refused",
                                                                 "changed"};
                                   // The space is put in even when lines and why are both empty,
                                   // which is why tests expect "lots.csv missing " with a trailing
                                   // space.
                                   tell(n + " " + kinds[news.kind] + " " + std::string(news.lines) +
                                        std::string(news.why));
                               },
                               lines});
    }
    ~Following() {
        // The thread has to be joined before anything else goes: it uses f and the members below,
        // and destroying a joinable std::thread terminates the process.
        stop();
        ::close(stop_[0]);
        fs::remove_all(top);
    }
    void start() {
        thread_ = std::thread([this] { status_ = folder::follow(f); });
    }
    // One byte in the pipe makes stop_fd readable and ends the follower. status_ is read after the
    // join, so the thread's write to it is complete. A second call, such as the destructor's after
    // a test's own, finds nothing to join and returns the same status.
    int stop() {
        if (thread_.joinable()) {
            EXPECT_EQ(write(stop_[1], "x", 1), 1);
            thread_.join();
            ::close(stop_[1]);
        }
        return status_;
    }
    // Wait until `line` was told (all told so far kept), and take what was
    // told up to it.
    std::vector<std::string> until(const std::string &line) {
        std::unique_lock<std::mutex> lock(m_);
        const bool seen = cv_.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto &l : told_) if (l == line) return true;
            return false;
        });
        EXPECT_TRUE(seen) << "never told: " << line;
        std::vector<std::string> out;
        // Takes lines through the first match and leaves later ones for the next call: with "a",
        // "round", "b", "round" told, until("round") returns the first two. After a timeout it
        // takes everything.
        while (!told_.empty()) {
            out.push_back(told_.front());
            told_.erase(told_.begin());
            if (out.back() == line) break;
        }
        return out;
    }
    void append(const std::string &name, const std::string &text) const {
        std::ofstream(dir / name, std::ios::app) << text;
    }

    fs::path top, dir;
    folder::Follow f;

private:
    // Runs on the follower's thread while until() waits on the test's, hence the lock around
    // told_.
    void tell(const std::string &line) {
        std::lock_guard<std::mutex> lock(m_);
        told_.push_back(line);
        cv_.notify_all();
    }
    int stop_[2] = {-1, -1};
    int status_ = -1;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> told_;
};

using Told = std::vector<std::string>;

TEST(Follower, EachFileReadOnAndNoneWokenByFilesItDoesNotRead) {
    Following w({"lots.csv", "zero.csv"});
    w.start();
    EXPECT_EQ(w.until("round"), (Told{"lots.csv appended h\n", "zero.csv appended h\n", "round"}));
    for (int i = 0; i < 50; i++) w.append("keys.log", "k\n"); // no round for these
    w.append("lots.csv", "a");
    w.append("lots.csv", "1\n");
    // A round caused by keys.log would stand first here and make the result just "round". The "a"
    // without its line end yields no line, so both appends arrive as one "a1".
    EXPECT_EQ(w.until("round"), (Told{"lots.csv appended a1\n", "round"}));
    EXPECT_EQ(w.stop(), exit_status::ok);
}

TEST(Follower, AFileReplacedOrCutShorterIsReadFromItsStart) {
    Following w({"lots.csv"});
    w.start();
    w.until("round");
    std::ofstream(w.dir / "lots.csv.new") << "h\nb\n";
    fs::rename(w.dir / "lots.csv.new", w.dir / "lots.csv");
    EXPECT_EQ(w.until("round"), (Told{"lots.csv restarted h\nb\n", "round"}));
    w.append("lots.csv", "c\n"); // the new file's writes are watched
    EXPECT_EQ(w.until("round"), (Told{"lots.csv appended c\n", "round"}));
    // Two bytes leave just "h\n" of the six in "h\nb\nc\n".
    fs::resize_file(w.dir / "lots.csv", 2);
    EXPECT_EQ(w.until("round"), (Told{"lots.csv restarted h\n", "round"}));
}

TEST(Follower, TheFolderFollowedByItsName) {
    Following w({"lots.csv"});
    w.start();
    w.until("round");
    fs::rename(w.dir, w.top / "aside");
    Told gone = w.until("round");
    EXPECT_EQ(gone, (Told{"said " + w.dir.string() + ": the folder is gone", "folder gone", "lots.csv missing ",
                          "round"}));
    std::ofstream(w.top / "aside" / "lots.csv", std::ios::app) << "old\n"; // no longer followed
    fs::create_directory(w.dir);
    // Had the moved folder still been followed, news of "old" would come before these lines. The
    // new folder is empty, so the file is told missing again.
    EXPECT_EQ(w.until("round"), (Told{"said " + w.dir.string() + ": the folder is back", "folder back",
                                      "lots.csv missing ", "round"}));
    std::ofstream(w.dir / "lots.csv.new") << "h\n"; // whole when it is named, as kestavo makes it
    fs::rename(w.dir / "lots.csv.new", w.dir / "lots.csv");
    // Restarted, not appended: lines were already read under this name before the folder went.
    EXPECT_EQ(w.until("round"), (Told{"lots.csv restarted h\n", "round"}));
}

TEST(Follower, AFileThatCannotBeReadIsSaidOnceAndOnceWhenItCanAgain) {
    Following w({"lots.csv"});
    const std::string path = (w.dir / "lots.csv").string();
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    w.start();
    EXPECT_EQ(w.until("round"), (Told{"said " + path + ": not a regular file", "lots.csv refused not a regular file",
                                      "round"}));
    fs::remove(path);
    EXPECT_EQ(w.until("round"), (Told{"lots.csv missing ", "round"}));
    // The file was missing in between, so the same refusal counts as new and is said again.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    EXPECT_EQ(w.until("round"), (Told{"said " + path + ": not a regular file", "lots.csv refused not a regular file",
                                      "round"}));
    fs::remove(path);
    w.until("round");
    std::ofstream(path) << "h\n";
    // Appended, unlike a file that returns after being read, because no line of this one was ever
    // taken.
    EXPECT_EQ(w.until("round"), (Told{"lots.csv appended h\n", "round"}));
}

TEST(Follower, FilesAskedForWithoutLinesAreOnlyToldChanged) {
    Following w({"tickets.log"}, false);
    w.start();
    EXPECT_EQ(w.until("round"), (Told{"tickets.log changed ", "round"}));
    w.append("tickets.log", "x\n");
    EXPECT_EQ(w.until("round"), (Told{"tickets.log changed ", "round"}));
}

TEST(Follower, TheProgramsOwnWaitAndStatus) {
    Following w({"lots.csv"});
    int rounds = 0;
    // A wait of 1 ms brings on further rounds though no file changes. The follower runs on the
    // test's own thread here, so only the value returned by round can end it.
    w.f.wait_ms = [] { return 1; };
    w.f.round = [&] { return ++rounds == 3 ? 7 : folder::go_on; }; // ended by its third round
    EXPECT_EQ(folder::follow(w.f), 7);
}

// A wait that fails ends the follower with the one status for it, said once.
TEST(Follower, AFailingWaitEndsWithTheInternalStatus) {
    Following w({"lots.csv"});
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    // poll fails with EINVAL when given more entries than the soft descriptor limit, so a limit of
    // 1024 gets 1025. Entries with descriptor -1 are otherwise ignored.
    w.f.poll_add = [&](std::vector<pollfd> &fds) { fds.resize(files.rlim_cur + 1, pollfd{-1, 0, 0}); };
    std::vector<std::string> said;
    w.f.say = [&](const std::string &l) { said.push_back(l); };
    EXPECT_EQ(folder::follow(w.f), exit_status::internal);
    EXPECT_EQ(said, (std::vector<std::string>{"poll: Invalid argument"}));
}

TEST(Follower, AFolderThatCannotBeWatchedIsRefused) {
    Following w({"lots.csv"});
    w.f.dir = (w.top / "none").string();
    std::vector<std::string> said;
    w.f.say = [&](const std::string &l) { said.push_back(l); };
    // A folder absent at the start ends the follower at once, whereas one that vanishes later is
    // waited for.
    EXPECT_EQ(folder::follow(w.f), exit_status::refused);
    EXPECT_EQ(said, (std::vector<std::string>{w.f.dir + ": cannot watch it: No such file or directory"}));
}

} // namespace
