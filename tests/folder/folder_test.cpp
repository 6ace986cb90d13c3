// Opening a journal's file, its lines and its times.
#include "folder/file.h"
#include "folder/lines.h"
#include "folder/time.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "kestavo-folder-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// What can stand in a file's place is refused at once, never waited on
// (a FIFO without a writer, a device without an end); a missing file says
// ENOENT, which callers take as a case of their own.
TEST(Open, OnlyARegularFileOfBoundedSize) {
    TempDir d;
    std::ofstream(d.path / "ten") << "0123456789";
    ASSERT_EQ(mkfifo((d.path / "fifo").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", d.path / "zero");
    fs::create_symlink(d.path / "ten", d.path / "link");
    fs::create_directory(d.path / "folder");
    std::ofstream(d.path / "huge").close();
    fs::resize_file(d.path / "huge", folder::largest + 1); // sparse: nothing written
    const struct {
        const char *name;
        int error;
        const char *why;
    } cases[] = {
        {"ten", 0, ""},
        {"link", 0, ""}, // a link to a regular file is that file
        {"fifo", EINVAL, "not a regular file"},
        {"zero", EINVAL, "not a regular file"},
        {"folder", EINVAL, "not a regular file"},
        {"huge", EFBIG, "larger than 1 GiB"},
        {"missing", ENOENT, "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "left over", why;
        errno = 0;
        ASSERT_EQ(folder::read_file((d.path / c.name).string(), text, &why), c.error == 0);
        if (c.error == 0) {
            EXPECT_EQ(text, "0123456789");
        } else {
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(why, c.why);
            EXPECT_EQ(text, "");
        }
    }
}

// A file's lines as each rule takes them: what is handed over, the bad
// lines, what is torn and where the whole part ends.
TEST(Lines, TheTornRuleAndTheBadLines) {
    const folder::LineRule torn{.bad_last_torn = true}, kept{.bad_last_torn = false};
    const struct {
        const char *text;
        folder::LineRule rule;
        const char *taken; // the good lines, joined with |
        std::vector<size_t> bad;
        bool torn;
        size_t whole;
    } cases[] = {
        {"a\nb\n", torn, "a|b", {}, false, 4},
        {"a\nb", torn, "a", {}, true, 2},           // no line end: never taken
        {"a\nb", kept, "a", {}, true, 2},           // under either rule
        {"a\nx\nb\n", torn, "a|b", {2}, false, 6},  // a bad line before the last is bad
        {"a\nb\nx\n", torn, "a|b", {}, true, 4},    // the last one is torn: written again whole
        {"a\nb\nx\n", kept, "a|b", {3}, false, 6},  // or never cut off
        {"a\r\nb\r\n", torn, "a|b", {}, false, 6},  // CR LF ends
        {"", torn, "", {}, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string taken;
        folder::Lines out;
        ASSERT_TRUE(folder::read_lines(
            c.text, c.rule,
            [&](std::string_view line, size_t, std::string *wrong) {
                if (line == "x") *wrong = "x";
                else taken += (taken.empty() ? "" : "|") + std::string(line);
                return true;
            },
            out));
        EXPECT_EQ(taken, c.taken);
        std::vector<size_t> bad;
        for (const auto &b : out.bad) bad.push_back(b.first);
        EXPECT_EQ(bad, c.bad);
        EXPECT_EQ(out.torn, c.torn);
        EXPECT_EQ(out.whole, c.whole);
    }
}

// Lines read on from an offset number on from what was read before; a
// reader that stops leaves the line untaken.
TEST(Lines, NumberOnAndStop) {
    folder::Lines out;
    std::vector<size_t> numbers;
    auto each = [&](std::string_view line, size_t number, std::string *) {
        numbers.push_back(number);
        return line != "stop";
    };
    ASSERT_TRUE(folder::read_lines("a\nb\n", {}, each, out));
    ASSERT_TRUE(folder::read_lines("c\n", {}, each, out));
    EXPECT_EQ(numbers, (std::vector<size_t>{1, 2, 3}));
    EXPECT_EQ(out.whole, 6u);
    EXPECT_FALSE(folder::read_lines("stop\nd\n", {}, each, out));
    EXPECT_EQ(out.whole, 6u);
    EXPECT_EQ(out.count, 3u);
}

TEST(Time, LocalTimeWithItsOffset) {
    for (const char *t : {"2026-12-22T14:03:51+01:00", "2026-12-22T09:33:51-03:30", "2026-12-22T13:03:51+00:00"})
        EXPECT_EQ(folder::time_of(t), 1797944631) << t;
    for (const char *t : {"2026-12-22 14:03:51", "2026-12-22T14:03:51+0100", "2026-12-22T14:03:51Z", "",
                          "2026-12-22T14:03:5x+01:00"})
        EXPECT_EQ(folder::time_of(t), -1) << t;
}

} // namespace
