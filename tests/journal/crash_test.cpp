// The crash test, as databases test their logs: sessions of random keys,
// each killed (SIGKILL) at random points, some in the middle of a write,
// then started again with the keys the journal had not taken, and at the
// end the screen and lots.csv are those of the same keys without a stop.
#include "session.h"
#include "tests/journal/random_keys.h"

#include "journal/files.h"
#include "journal/keylog.h"
#include "journal/zero.h"
#include "keyscript/keyscript.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int sessions = 200;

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
            const size_t from = crashkeys::taken(stopped.path, keys);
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
        const size_t from = crashkeys::taken(stopped.path, keys);
        ASSERT_EQ(session::run(stopped.path, {keys.begin() + long(from), keys.end()}), "");
        ASSERT_EQ(session::screen(), end);
        ASSERT_EQ(session::lots(stopped.path), session::lots(straight.path));
    }
}

// Zero checks through kills: every check the program went on from is in
// zero.csv, whatever is killed where (in the middle of a write too), with
// serials in order and none twice; a check cut short is the only one lost.
TEST(Crash, ZeroChecksSurviveAKillAsLotsDo) {
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    for (int n = 0; n < sessions / 2; n++) {
        SCOPED_TRACE("session " + std::to_string(n) + " of seed " + std::to_string(seed));
        session::TempDir dir;
        int recorded = 0; // checks in zero.csv so far
        // zero.csv's records, which must be 1 to N in order; N.
        auto on_disk = [&] {
            journal::ZeroFile z;
            std::string error;
            EXPECT_TRUE(journal::read_zero(dir.path.string(), z, &error)) << error;
            EXPECT_TRUE(z.bad.empty());
            for (size_t i = 0; i < z.records.size(); i++) EXPECT_EQ(z.records[i].serial, int(i + 1));
            return int(z.records.size());
        };
        for (int stop = 0, stops = std::uniform_int_distribution<int>(1, 3)(rng); stop <= stops; stop++) {
            std::vector<host::Key> keys = crashkeys::random_keys(rng);
            for (size_t i = 0; i < keys.size(); i++)
                if (rng() % 5 == 0) keys.insert(keys.begin() + long(i), host::Key{0x3D00, 0}); // F3
            const bool last = stop == stops, tear = !last && rng() % 3 == 0;
            const long at = std::uniform_int_distribution<long>(0, long(keys.size()) + 4)(rng);
            int pipe_fds[2];
            ASSERT_EQ(pipe(pipe_fds), 0);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(pipe_fds[0]);
                int answered = 0;
                session::Options scale;
                scale.scale = true;
                scale.zero = [&] {
                    answered++;
                    return pc::Host::ZeroCheck{true, 0, "lb"};
                };
                long waits = 0;
                if (tear) journal::fault_after(at, true);
                session::run(dir.path, keys, nullptr,
                             [&](const char *, unsigned) {
                                 // Each check answered before this wait is one the program went on from.
                                 if (::write(pipe_fds[1], &answered, sizeof answered) != sizeof answered) _exit(3);
                                 if (!last && !tear && waits++ == at) raise(SIGKILL);
                             },
                             scale);
                if (::write(pipe_fds[1], &answered, sizeof answered) != sizeof answered) _exit(3);
                _exit(0);
            }
            ::close(pipe_fds[1]);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << status;
            int gone_on = 0;
            for (int v; ::read(pipe_fds[0], &v, sizeof v) == sizeof v;) gone_on = v;
            ::close(pipe_fds[0]);
            const int now = on_disk();
            // At most one more: answered and written, killed before the next wait.
            EXPECT_GE(now, recorded + gone_on);
            EXPECT_LE(now, recorded + gone_on + 1);
            if (last) {
                EXPECT_EQ(now, recorded + gone_on);
            }
            recorded = now;
        }
    }
}

} // namespace
