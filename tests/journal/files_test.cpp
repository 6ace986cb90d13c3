// Reading a journal's files whole: any file, or only a regular one of a
// bounded size that cannot hold the reader (a FIFO put in its place).
#include "journal/files.h"
#include "tests/journal/session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(Files, ARegularReadTakesOnlyARegularFileUpToItsSize) {
    session::TempDir d;
    std::filesystem::create_directories(d.path);
    std::ofstream(d.path / "ten") << "0123456789";
    ASSERT_EQ(mkfifo((d.path / "fifo").c_str(), 0644), 0);
    const struct {
        const char *name;
        long long largest;
        bool read;
        int error;
        const char *why;
    } cases[] = {
        {"ten", 10, true, 0, ""},
        {"ten", 9, false, EFBIG, "File too large"},
        {"fifo", 10, false, EINVAL, "not a regular file"}, // returns at once: no writer is waited for
        {".", 10, false, EINVAL, "not a regular file"},
        {"missing", 10, false, ENOENT, "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + std::string(" up to ") + std::to_string(c.largest));
        std::string text = "left over", why;
        errno = 0;
        ASSERT_EQ(journal::read_regular((d.path / c.name).string(), c.largest, text, &why), c.read);
        if (c.read) {
            EXPECT_EQ(text, "0123456789");
        } else {
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(why, c.why);
        }
    }
    // Any file: the regular one whatever its size, a folder not.
    std::string text, why;
    EXPECT_TRUE(journal::read_whole((d.path / "ten").string(), text, &why));
    EXPECT_EQ(text, "0123456789");
    EXPECT_FALSE(journal::read_whole(d.path.string(), text, &why));
    EXPECT_EQ(errno, EISDIR);
}

} // namespace
