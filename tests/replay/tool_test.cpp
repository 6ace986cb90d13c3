// The kestavo-replay program: its output, options and errors.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Result {
    // Stays -1 when the program did not end by exiting, for example when a signal killed it, so it
    // differs from any real exit status.
    int status = -1;
    std::string out, err;
    std::vector<std::string> lines; // of out
};

// Bytes are taken as they are, with no change of line ends. A file that cannot be opened reads as
// an empty string, so a missing golden file shows up as a failed comparison.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process number keeps test programs running side by side out of each other's files. Within
// one process a name is used again and again, so its contents must be read before the next run.
std::string temp_path(const char *what) {
    return ::testing::TempDir() + "replay_" + std::to_string(getpid()) + "_" + what;
}

Result replay(const std::vector<std::string> &args) {
    std::string cmd = KESTAVO_REPLAY;
    for (const std::string &a : args) {
        cmd += " '";
        // Single quotes keep the shell from treating < and > in key names as redirections. A quote
        // inside an argument closes the string, adds an escaped quote and opens it again: a'b
        // becomes 'a'\''b'.
        for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += "'";
    }
    const std::string out = temp_path("out"), err = temp_path("err");
    // An empty standard input gives the program an end of file at once, so a run can't hang
    // waiting for the terminal.
    cmd += " >" + out + " 2>" + err + " </dev/null";
    const int rc = std::system(cmd.c_str());
    Result r;
    // system() returns a wait status, not the exit code, so the code has to be unpacked before it
    // can be compared with 0, 1 or 2.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    std::istringstream lines(r.out);
    for (std::string l; std::getline(lines, l);) r.lines.push_back(l);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
}

// Counts characters of UTF-8 text by skipping continuation bytes, those of the form 10xxxxxx. The
// block in the out-of-memory message takes three bytes but one column, so byte length would not
// give the screen's width.
size_t code_points(const std::string &s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(Replay, PrintsTheScreenTheCursorAndTheAttributes) {
    const Result r = replay({"--attrs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The first screen of a run, at the rate prompt, checked by hand against
    // the layout once.
    EXPECT_EQ(r.out, read_file(std::string(GOLDEN_DIR) + "/start.txt"));
    // 25 rows of text, the cursor line, then 25 rows of attributes. It is an ASSERT because the
    // lines below index into the list.
    ASSERT_EQ(r.lines.size(), 25u + 1 + 25);
    for (size_t i = 0; i < 25; i++) EXPECT_EQ(code_points(r.lines[i]), 80u) << i;
    EXPECT_EQ(r.lines[25], "cursor 13 21 shape 0607");
    // An attribute is printed as two characters, so 80 cells make 160.
    for (size_t i = 26; i < r.lines.size(); i++) EXPECT_EQ(r.lines[i].size(), 160u) << i;
}

TEST(Replay, KeysMayComeInSeveralArgumentsOrFromAFile) {
    const Result one = replay({"<enter>2<enter>"});
    EXPECT_EQ(one.status, 0);
    ASSERT_EQ(one.lines.size(), 26u);
    EXPECT_EQ(one.lines[25], "cursor 12 21 shape 0607"); // the scale weight field
    EXPECT_EQ(replay({"<enter>", "2", "<enter>"}).out, one.out);

    const std::string file = temp_path("keys");
    // The line ends, LF and CR LF alike, must not count as keys: the output has to equal that of
    // the single argument. The unnamed stream closes at the end of this statement, so the file is
    // complete before the program reads it.
    std::ofstream(file) << "<enter>\n2\r\n<enter>\n";
    EXPECT_EQ(replay({"--keys-file", file}).out, one.out);
    std::remove(file.c_str());
}

TEST(Replay, FramesAtEveryWait) {
    const Result r = replay({"--frames", "<enter>"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> heads;
    for (const std::string &l : r.lines)
        if (l.starts_with("-- ")) heads.push_back(l);
    // One frame for the pause at the start, one for the wait that gets the enter key, and one for
    // the wait that finds no more keys.
    EXPECT_EQ(heads, (std::vector<std::string>{"-- sleep 1", "-- key", "-- key"}));
    // A frame is its heading, 25 rows and the cursor line, 27 lines in all.
    EXPECT_EQ(r.lines.size(), 3u * 27);
    EXPECT_EQ(r.lines.back(), "cursor 13 21 shape 0607"); // the head field
}

TEST(Replay, OutOfMemoryStopEndsWithTheProgramsStatus) {
    const Result r = replay({"--fail-alloc-after", "1", "--frames"});
    // 1 is the status the replayed program stops with; the tool's own refusals use 2.
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines.size(), 2u * 27);
    EXPECT_EQ(r.lines[0], "-- sleep 1");
    // The second frame starts after the 27 lines of the first. With no key frame between them, the
    // program stopped before it asked for anything.
    EXPECT_EQ(r.lines[27], "-- exit 1");
    EXPECT_TRUE(r.lines[28].starts_with("INSUFFICIENT MEMORY ■ TERMINATING   "));
    EXPECT_EQ(r.lines.back(), "cursor 1 2 shape 0607");
}

TEST(Replay, MonochromeAdaptersStartInMode7) {
    const Result r = replay({"--adapter", "mda"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 26u);
    EXPECT_EQ(r.lines[25], "cursor 13 21 shape 0C0D");
    // A VGA takes the colour adapter's cursor, an EGA one from its font.
    const Result vga = replay({"--adapter", "vga-mono"});
    // Leaving out the mode must give the same output as asking for 7, so this pins the default
    // start mode.
    EXPECT_EQ(vga.out, replay({"--adapter", "vga-mono", "--mode", "7"}).out);
    ASSERT_EQ(vga.lines.size(), 26u);
    EXPECT_EQ(vga.lines[25], "cursor 13 21 shape 0607");
    EXPECT_EQ(replay({"--adapter", "ega-mono"}).lines.back(), "cursor 13 21 shape 0C00");
    // Mode 4 is a graphics mode that the adapter can show. Only its acceptance is checked here,
    // not the picture.
    EXPECT_EQ(replay({"--adapter", "cga", "--mode", "4"}).status, 0);
}

TEST(Replay, BadCommandLinesAreRefusedWithStatus2) {
    const struct {
        std::vector<std::string> args;
        const char *message;
    } bad[] = {
        {{"12<foo><enter>"}, "kestavo-replay: unknown key name <foo>\n"},
        {{"<enter>", "<alt-?>"}, "kestavo-replay: unknown key name <alt-?>\n"},
        {{"--adapter", "cga", "--mode", "7"}, "kestavo-replay: the cga adapter cannot show mode 7\n"},
        {{"--adapter", "hercules"}, "kestavo-replay: unknown adapter hercules (try --help)\n"},
        {{"--mode", "x"}, "kestavo-replay: --mode needs a number from 0 to 255 (try --help)\n"},
        {{"--mode"}, "kestavo-replay: --mode needs a value (try --help)\n"},
        {{"--colour"}, "kestavo-replay: unknown option --colour (try --help)\n"},
        {{"--keys-file", "/nonexistent/keys"}, "kestavo-replay: cannot read /nonexistent/keys\n"},
        {{"--keys-file", "/"}, "kestavo-replay: cannot read /\n"},
    };
    // The last row names a directory, which must be refused like a file that does not exist. The
    // whole error text is compared, and the empty output shows that nothing was printed before the
    // refusal.
    for (const auto &b : bad) {
        SCOPED_TRACE(b.message);
        const Result r = replay(b.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, b.message);
        EXPECT_EQ(r.out, "");
    }
}

// A journal's key log, replayed on its own adapter and mode, then any keys
// given; one it cannot read is refused.
TEST(Replay, TheKeyLogOfAJournal) {
    const std::string dir = temp_path("journal");
    std::system(("mkdir -p " + dir).c_str());
    // 1 <enter> 2 <enter> on the monochrome adapter.
    std::ofstream(dir + "/keys.log") << "kestavo-keys 1 run 4 adapter mda mode 7\n"
                                        "0231 00 100\n1c0d 00 100\n0332 00 101\n1c0d 00 101\n0b30 00 1";
    const Result log = replay({"--journal", dir, "1"});
    EXPECT_EQ(log.status, 0) << log.err;
    // The log's last record, 0b30 for the 0 key, breaks off without a line end and must not be
    // played. The key from the command line then follows the four whole records, giving 1, enter,
    // 2, enter, 1.
    EXPECT_EQ(log.out, replay({"--adapter", "mda", "1<enter>2<enter>1"}).out);
    EXPECT_EQ(replay({"--key-log", dir + "/keys.log", "1"}).out, log.out);
    // The log's first line already names adapter and mode, so an --adapter beside it is an error
    // and not an override.
    EXPECT_EQ(replay({"--journal", dir, "--adapter", "vga"}).err,
              "kestavo-replay: a key log brings its own program, adapter and mode\n");
    // Opening the file again empties it, so only the heading with format number 9 is left.
    std::ofstream(dir + "/keys.log") << "kestavo-keys 9 run 1 adapter vga mode 3\n";
    const Result later = replay({"--journal", dir});
    EXPECT_EQ(later.status, 2);
    EXPECT_EQ(later.err, "kestavo-replay: " + dir +
                             "/keys.log: a key log of format 9, which this kestavo cannot read (it reads 1)\n");
    std::system(("rm -rf " + dir).c_str());
}

TEST(Replay, SampleFormOfTheEditors) {
    const Result r = replay({"--demo"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The form's contents are not pinned: a whole screen with its cursor line at the end is
    // enough.
    ASSERT_GE(r.lines.size(), 26u);
    EXPECT_TRUE(r.lines.back().starts_with("cursor "));
}

TEST(Replay, Help) {
    const Result r = replay({"--help"});
    // Help that was asked for goes to standard output with status 0, unlike the hints on standard
    // error after a bad command line.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("usage: kestavo-replay"));
}

} // namespace
