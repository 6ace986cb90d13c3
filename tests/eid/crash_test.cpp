// The crash test of the tags: sessions of random keys with tags read at
// random waits, each killed (SIGKILL) at random points, some in the middle
// of a write, then started again with the keys (and their reads) the
// journal had not taken; at the end every recorded lot has the tags it has
// in the same session without a stop, none lost, none in another lot.
#include "eid/tags.h"
#include "tests/journal/random_keys.h"
#include "tests/journal/session.h"

#include "journal/files.h"
#include "journal/keylog.h"

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int sessions = 60;

// The reads before each key: by the key's index in the session.
using Reads = std::map<size_t, std::vector<eid::Tag>>;

Reads random_reads(std::mt19937 &rng, size_t keys) {
    static const char *const pool[] = {"840003123456789", "840003123456790", "982000001088420", "982000001088421",
                                       "999000000000001", "124000000000007", "840000000000042", "900000000000001"};
    Reads reads;
    for (size_t i = 0; i < keys; i++)
        if (rng() % 4 == 0)
            for (int n = std::uniform_int_distribution<int>(1, 3)(rng); n > 0; n--) {
                const std::string number = pool[rng() % 8];
                reads[i].push_back({number, eid::kind_of(number)});
            }
    return reads;
}

// The session's keys from `from` on, each key's reads before it; `at_wait`
// is called at every wait after the reads.
void run(const fs::path &dir, const std::vector<host::Key> &keys, const Reads &reads, size_t from,
         const std::function<void(long)> &at_wait = {}) {
    fs::create_directories(dir);
    std::string error;
    ASSERT_TRUE(eid::record_open(dir.string(), fs::exists(dir / "keys.log"), &error)) << error;
    long waits = 0;
    session::Options options;
    options.heard = eid::record_heard;
    session::run(dir, {keys.begin() + long(from), keys.end()}, nullptr,
                 [&](const char *what, unsigned) {
                     if (std::string(what) == "key") {
                         const auto it = reads.find(from + size_t(waits));
                         if (it != reads.end())
                             for (const eid::Tag &t : it->second) eid::record_read(t, 0);
                     }
                     if (at_wait) at_wait(waits);
                     if (std::string(what) == "key") waits++;
                 },
                 options);
    eid::record_close();
}

// Each recorded lot's tags, by ticket.
std::map<int, std::set<std::string>> recorded(const fs::path &dir) {
    eid::TagsFile f;
    std::string why;
    EXPECT_TRUE(eid::read_tags(dir.string(), f, &why)) << why;
    EXPECT_TRUE(f.bad.empty());
    std::map<int, std::set<std::string>> out;
    for (const auto &[ticket, tags] : eid::tags_by_ticket(f))
        for (const eid::LotTag &t : tags) out[ticket].insert(t.tag.number);
    return out;
}

TEST(EidCrash, SessionsKilledAnywhereLoseNoTagAndBindNoneElsewhere) {
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    int tagged = 0; // sessions that recorded a lot with tags: the test is not empty
    for (int n = 0; n < sessions; n++) {
        SCOPED_TRACE("session " + std::to_string(n) + " of seed " + std::to_string(seed));
        const std::vector<host::Key> keys = crashkeys::random_keys(rng);
        const Reads reads = random_reads(rng, keys.size());
        session::TempDir straight, stopped;
        run(straight.path, keys, reads, 0);
        for (int stops = std::uniform_int_distribution<int>(1, 3)(rng); stops > 0; stops--) {
            const size_t from = crashkeys::taken(stopped.path, keys);
            const bool tear = rng() % 4 == 0;
            const long at = std::uniform_int_distribution<long>(0, long(keys.size() - from) + 4)(rng);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (tear) journal::fault_after(at, true);
                run(stopped.path, keys, reads, from, [&](long waits) {
                    if (!tear && waits == at) raise(SIGKILL);
                });
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
                << status;
        }
        run(stopped.path, keys, reads, crashkeys::taken(stopped.path, keys));
        const auto lots = recorded(straight.path);
        ASSERT_EQ(recorded(stopped.path), lots);
        tagged += !lots.empty();
    }
    EXPECT_GE(tagged, sessions / 4) << "seed " << seed;
}

} // namespace
