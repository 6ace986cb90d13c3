// folder_sync_test.cpp - the journal's folder made durable: this program
// puts its own mkdir and fsync in front of the C library's (the executable's
// definitions are found first, for the journal's calls as for any), records
// each with its path, and passes it on to the kernel.
#include "journal/journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> calls; // "mkdir PATH" and "fsync PATH", in order

std::string path_of(int fd) {
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : "?";
}

} // namespace

extern "C" int mkdir(const char *path, mode_t mode) {
    std::string made = fs::absolute(path).lexically_normal().string();
    if (made.size() > 1 && made.back() == '/') made.pop_back();
    calls.push_back("mkdir " + made);
    return int(::syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

extern "C" int fsync(int fd) {
    calls.push_back("fsync " + path_of(fd));
    return int(::syscall(SYS_fsync, fd));
}

namespace {

// What came after the journal made `made`: its parent flushed, or not.
bool parent_flushed_after_making(const fs::path &made) {
    const auto at = std::find(calls.begin(), calls.end(), "mkdir " + made.string());
    return at != calls.end() && std::find(at, calls.end(), "fsync " + made.parent_path().string()) != calls.end();
}

TEST(JournalFolder, ItsParentIsFlushedOnceItIsMade) {
    const fs::path base = fs::canonical(fs::temp_directory_path()) / ("kestavo-folder-sync-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const fs::path cwd = fs::current_path();
    fs::current_path(base);
    // As DIR may be given: a path, with a slash at its end, or a name alone.
    for (const std::string &dir : {(base / "a").string(), (base / "b").string() + "/", std::string("c")}) {
        SCOPED_TRACE(dir);
        calls.clear();
        std::string error;
        ASSERT_TRUE(journal::open({.dir = dir}, &error)) << error;
        journal::close();
        std::string name = dir;
        if (name.back() == '/') name.pop_back();
        EXPECT_TRUE(parent_flushed_after_making(fs::absolute(name))) << testing::PrintToString(calls);
    }
    // A folder already there is not made again, so nothing to flush.
    calls.clear();
    std::string error;
    ASSERT_TRUE(journal::open({.dir = (base / "a").string()}, &error)) << error;
    journal::close();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string &c) { return c.starts_with("mkdir"); }), 0);
    fs::current_path(cwd);
    fs::remove_all(base);
}

} // namespace
