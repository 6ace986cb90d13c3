// files.cpp - appending and replacing with every write on disk.
#include "journal/files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

namespace {

// The fault injected for tests.
struct Fault {
    long writes_left = -1; // writes still allowed before the fault; -1 = no fault
    bool tearing = false;  // the fault is a torn write and a SIGKILL, not an error
};
Fault fault;

// One write of all of `data`, or the injected fault.
bool write_once(int fd, const std::string &data) {
    if (fault.writes_left == 0) {
        if (fault.tearing) {
            const ssize_t half [[maybe_unused]] = ::write(fd, data.data(), data.size() / 2);
            ::raise(SIGKILL);
        }
        errno = EIO;
        return false;
    }
    if (fault.writes_left > 0) fault.writes_left--;
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) return false;
    if (size_t(n) != data.size()) {
        errno = ENOSPC; // a short write: the disk is full
        return false;
    }
    return true;
}

} // namespace

bool append_synced(int fd, const std::string &data, std::string *why) {
    if (!write_once(fd, data) || ::fdatasync(fd) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    // A file removed (its folder deleted) still takes writes, which are
    // then lost with it.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        *why = "the file has been removed";
        return false;
    }
    return true;
}

bool replace_synced(int dir_fd, const std::string &path, const std::string &data, std::string *why) {
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    const bool ok = write_once(fd, data) && ::fdatasync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0 || ::fsync(dir_fd) != 0) {
        *why = std::strerror(ok ? errno : e);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

namespace {

// The folder that holds `path`: what comes before its last name.
std::string parent_of(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool make_folder_synced(const std::string &dir, std::string *why) {
    if (::mkdir(dir.c_str(), 0777) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    // A new folder is an entry in its parent, and the parent's entries reach
    // the disk only when the parent itself is flushed: without this, a power
    // cut may take the folder, and with it every file and key flushed in it.
    const int fd = ::open(parent_of(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    const int e = errno;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        *why = std::strerror(e);
        errno = e;
    }
    return ok;
}

void fault_after(long n, bool tear) {
    fault.writes_left = n < 0 ? -1 : n;
    fault.tearing = tear;
}

bool fault_from_environment(std::string *why) {
    fault_after(-1, false);
    const char *v = std::getenv("KESTAVO_JOURNAL_FAULT");
    if (!v) return true;
    const std::string s = v;
    for (const char *kind : {"fail-after:", "tear-after:"}) {
        if (s.rfind(kind, 0) != 0) continue;
        char *end = nullptr;
        const char *digits = s.c_str() + std::strlen(kind);
        const long n = std::strtol(digits, &end, 10);
        if (*digits && !*end && n >= 0) {
            fault_after(n, kind[0] == 't');
            return true;
        }
    }
    *why = "KESTAVO_JOURNAL_FAULT must be fail-after:N or tear-after:N";
    return false;
}

} // namespace journal
