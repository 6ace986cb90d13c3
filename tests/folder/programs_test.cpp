// Every program that reads the journal's folder, before what can stand in
// the place of each file it reads: a FIFO (which would hold a blocking
// open for ever), a link to /dev/zero (which has no end) and a folder. Each
// says one clear line naming the file and ends with its status at once.
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *lots_header =
    "time,run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,shrinkage_rate,"
    "shrinkage_taken,weight,average,from_indicator,ticket,weigher,draft_sources\n";

struct Program {
    const char *name;
    std::string command;             // run with DIR replaced by the folder
    std::vector<const char *> files; // the journal's files it reads
    int status;                      // its status when one of them is refused
};

const std::vector<Program> programs = {
#ifdef KESTAVO
    // --scale: zero.csv is read only where the scale's zero checks are
    // recorded; the journal is refused before the device is opened.
    {"kestavo", std::string(KESTAVO) + " --journal DIR --scale DIR/no-such-device", {"lots.csv", "keys.log", "zero.csv"}, 2},
#endif
    {"kestavo-report", std::string(KESTAVO_REPORT) + " DIR", {"lots.csv", "tickets.log"}, 2},
};

struct Stand {
    const char *what;
    std::function<void(const fs::path &)> make;
};

const Stand stands[] = {
    {"a FIFO", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    {"a link to /dev/zero", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
    {"a folder", [](const fs::path &p) { fs::create_directory(p); }},
};

std::string replaced(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

TEST(Programs, EachFileReplacedIsRefusedAtOnceWithOneLine) {
    for (const Program &p : programs)
        for (const char *file : p.files)
            for (const Stand &s : stands) {
                SCOPED_TRACE(std::string(p.name) + ", " + file + " " + s.what);
                std::string t = (fs::temp_directory_path() / "kestavo-programs-XXXXXX").string();
                const fs::path dir = ::mkdtemp(t.data());
                std::ofstream(dir / "lots.csv") << lots_header;
                fs::remove(dir / file);
                s.make(dir / file);
                const fs::path err = dir.string() + ".err";
                int status = -1;
                // The timeout only stops a program that hangs: each ends long before.
                testshell::shell("timeout 60 " + replaced(p.command, "DIR", testshell::quote(dir.string())) +
                                     " </dev/null >/dev/null 2>" + testshell::quote(err.string()),
                                 &status);
                const std::string said = testshell::read_file(err.string());
                EXPECT_EQ(status, p.status) << said;
                const std::string named = (dir / file).string() + ": not a regular file\n";
                EXPECT_TRUE(said.starts_with(std::string(p.name) + ": ")) << said;
                EXPECT_TRUE(said.ends_with(named)) << said;
                EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
                fs::remove_all(dir);
                fs::remove(err);
            }
}

} // namespace
