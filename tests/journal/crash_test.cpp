// The crash test, as databases test their logs: sessions of random keys,
// each killed (SIGKILL) at random points, some in the middle of a write,
// then started again with the keys the journal had not taken, and at the
// end the screen and lots.csv are those of the same keys without a stop.
#include "session.h"
#include "tests/journal/random_keys.h"

#include "journal/files.h"
#include "journal/keylog.h"
#include "keyscript/keyscript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int sessions = 200;

// How many of `keys` the journal in `dir` has taken: the key log holds the
// keys of its run, which began after the run before it ended with ALT-R.
size_t taken(const fs::path &dir, const std::vector<host::Key> &keys) {
    journal::KeyLog log;
    std::string error;
    if (!fs::exists(dir / "keys.log")) return 0;
    EXPECT_TRUE(journal::read_keylog((dir / "keys.log").string(), log, &error)) << error;
    size_t start = 0;
    for (int ended = 0; ended < log.run - 1 && start < keys.size(); start++) ended += keys[start].word == 0x1300;
    for (size_t i = 0; i < log.keys.size(); i++)
        EXPECT_TRUE(start + i < keys.size() && log.keys[i].word == keys[start + i].word) << "key " << i;
    return start + log.keys.size();
}

TEST(Crash, SessionsKilledAnywhereEndAsWithoutAStop) {
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    for (int n = 0; n < sessions; n++) {
        SCOPED_TRACE("session " + std::to_string(n) + " of seed " + std::to_string(seed));
        const std::vector<host::Key> keys = crashkeys::random_keys(rng);
        session::TempDir straight, stopped;
        ASSERT_EQ(session::run(straight.path, keys), "");
        const session::Screen end = session::screen();

        for (int stops = std::uniform_int_distribution<int>(1, 3)(rng); stops > 0; stops--) {
            const size_t from = taken(stopped.path, keys);
            // Killed at a wait for a key or a sleep, or in the middle of a write.
            const bool tear = rng() % 4 == 0;
            const long at = std::uniform_int_distribution<long>(0, long(keys.size() - from) + 4)(rng);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                long waits = 0;
                if (tear) journal::fault_after(at, true);
                session::run(stopped.path, {keys.begin() + long(from), keys.end()}, nullptr,
                             [&](const char *, unsigned) {
                                 if (!tear && waits++ == at) raise(SIGKILL);
                             });
                _exit(0); // the keys ran out first
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << status;
        }
        const size_t from = taken(stopped.path, keys);
        ASSERT_EQ(session::run(stopped.path, {keys.begin() + long(from), keys.end()}), "");
        ASSERT_EQ(session::screen(), end);
        ASSERT_EQ(session::lots(stopped.path), session::lots(straight.path));
    }
}

} // namespace
