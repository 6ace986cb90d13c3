// Reading on from an offset: appended lines only, and the file read again
// from its start when it is another, shorter, or changed under what was read.
#include "folder/tail.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using Read = folder::Tail::Read;

namespace {

struct Fixture : ::testing::Test {
    fs::path dir, path;
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "kestavo-tail-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        path = dir / "lots.csv";
    }
    void TearDown() override { fs::remove_all(dir); }
    void append(const std::string &s) const { std::ofstream(path, std::ios::app) << s; }
    void write(const fs::path &p, const std::string &s) const { std::ofstream(p, std::ios::trunc) << s; }
};

struct Got {
    Read read;
    std::string lines;
};
Got next(folder::Tail &t) {
    Got g;
    std::string why;
    g.read = t.read(g.lines, &why);
    if (g.read == Read::refused) g.lines = why;
    return g;
}

bool operator==(const Got &a, const Got &b) { return a.read == b.read && a.lines == b.lines; }
std::ostream &operator<<(std::ostream &o, const Got &g) { return o << int(g.read) << " \"" << g.lines << "\""; }

using TailTest = Fixture;

TEST_F(TailTest, ReadsOnlyWhatWasAppendedAndWholeLines) {
    folder::Tail t(path.string());
    EXPECT_EQ(next(t), (Got{Read::missing, ""}));
    append("h\na");
    EXPECT_EQ(next(t), (Got{Read::appended, "h\n"}));
    EXPECT_EQ(next(t), (Got{Read::same, ""})); // "a" waits for its line end
    append("1\nb2\n");
    EXPECT_EQ(next(t), (Got{Read::appended, "a1\nb2\n"}));
    EXPECT_EQ(t.offset(), 8);
    EXPECT_EQ(next(t), (Got{Read::same, ""}));
}

// Each way a file stops being the one whose lines were read: what comes
// next is the file's own lines from its start.
TEST_F(TailTest, ReadsAgainFromTheStartWhenTheFileIsAnother) {
    const struct {
        const char *what;
        void (*change)(const Fixture &);
        const char *now;
    } cases[] = {
        {"replaced by a rename", [](const Fixture &f) { f.write(f.dir / "new", "h\nz\n"); fs::rename(f.dir / "new", f.path); },
         "h\nz\n"},
        {"cut shorter", [](const Fixture &f) { fs::resize_file(f.path, 2); }, "h\n"},
        {"cut back and written again to the same length",
         [](const Fixture &f) {
             fs::resize_file(f.path, 2);
             f.append("a2\nb3\n");
         },
         "h\na2\nb3\n"},
        {"written over in place, the same last line", [](const Fixture &f) {
             std::fstream(f.path, std::ios::in | std::ios::out) << "h\nz1\n";
         },
         "h\nz1\nb2\n"},
        {"removed and made again", [](const Fixture &f) { fs::remove(f.path); f.write(f.path, "h\n"); }, "h\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        write(path, "h\na1\nb2\n");
        folder::Tail t(path.string());
        ASSERT_EQ(next(t), (Got{Read::appended, "h\na1\nb2\n"}));
        c.change(*this);
        EXPECT_EQ(next(t), (Got{Read::restarted, c.now}));
        append("c\n");
        EXPECT_EQ(next(t), (Got{Read::appended, "c\n"}));
    }
}

TEST_F(TailTest, GoneThenBackIsAnotherFile) {
    write(path, "h\na\n");
    folder::Tail t(path.string());
    ASSERT_EQ(next(t).read, Read::appended);
    fs::remove(path);
    EXPECT_EQ(next(t), (Got{Read::missing, ""}));
    write(path, "h\n");
    EXPECT_EQ(next(t), (Got{Read::restarted, "h\n"}));
}

// Another file whose first read is refused is still another when it reads.
TEST_F(TailTest, ARefusedReadKeepsTheFileAnother) {
    write(path, "h\na\n");
    folder::Tail t(path.string(), 1024, 8);
    ASSERT_EQ(next(t).read, Read::appended);
    write(dir / "new", std::string(20, 'x')); // a line too long, still being written
    fs::rename(dir / "new", path);
    EXPECT_EQ(next(t), (Got{Read::refused, "a line longer than 8 bytes"}));
    fs::resize_file(path, 0);
    append("h\n");
    EXPECT_EQ(next(t), (Got{Read::restarted, "h\n"}));
}

TEST_F(TailTest, RefusesWhatCannotBeAJournalFile) {
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    folder::Tail t(path.string());
    EXPECT_EQ(next(t), (Got{Read::refused, "not a regular file"})); // at once: no writer waited for
    fs::remove(path);
    write(path, std::string(100, 'x'));
    folder::Tail narrow(path.string(), 1024, 64);
    EXPECT_EQ(next(narrow), (Got{Read::refused, "a line longer than 64 bytes"}));
}

TEST_F(TailTest, ASliceAtATime) {
    write(path, "aaa\nbbb\nccc\n");
    folder::Tail t(path.string(), 6, 4);
    EXPECT_EQ(next(t), (Got{Read::appended, "aaa\n"}));
    EXPECT_TRUE(t.behind());
    EXPECT_EQ(next(t), (Got{Read::appended, "bbb\n"}));
    EXPECT_EQ(next(t), (Got{Read::appended, "ccc\n"}));
    EXPECT_FALSE(t.behind());
}

// Lines given back come again with what follows them; only what was kept
// is checked for a change under it.
TEST_F(TailTest, LinesGivenBackComeAgain) {
    write(path, "h\na1\nb2\n");
    folder::Tail t(path.string());
    ASSERT_EQ(next(t), (Got{Read::appended, "h\na1\nb2\n"}));
    t.unread(3);
    EXPECT_EQ(t.offset(), 5);
    EXPECT_EQ(next(t), (Got{Read::appended, "b2\n"}));
    t.unread(3);
    fs::resize_file(path, 5); // the line given back cut off and written again: no news of another file
    append("b3\nc\n");
    EXPECT_EQ(next(t), (Got{Read::appended, "b3\nc\n"}));
    fs::resize_file(path, 3); // a line kept cut off: the file read again
    append("x\n");
    EXPECT_EQ(next(t), (Got{Read::restarted, "h\nax\n"}));
}

} // namespace
