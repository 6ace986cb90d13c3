// file.cpp - opening and reading the journal's files.
#include "folder/file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace folder {

namespace {

int refuse(int fd, int e, std::string *why) {
    ::close(fd);
    *why = e == EINVAL ? "not a regular file" : e == EFBIG ? "larger than 1 GiB" : std::strerror(e);
    errno = e;
    return -1;
}

} // namespace

int open_file(const std::string &path, std::string *why, struct stat *st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    struct stat own {};
    if (!st) st = &own;
    if (::fstat(fd, st) != 0) return refuse(fd, errno, why);
    if (!S_ISREG(st->st_mode)) return refuse(fd, EINVAL, why);
    if (st->st_size > largest) return refuse(fd, EFBIG, why);
    return fd;
}

long long read_at(int fd, long long offset, long long most, std::string &text) {
    char buf[65536];
    long long got = 0;
    while (got < most) {
        const size_t want = size_t(std::min<long long>(most - got, sizeof buf));
        const ssize_t n = ::pread(fd, buf, want, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        text.append(buf, size_t(n));
        got += n;
    }
    return got;
}

bool read_file(const std::string &path, std::string &text, std::string *why) {
    text.clear();
    const int fd = open_file(path, why);
    if (fd < 0) return false;
    // One byte past the limit: a file that grew past it while being read is
    // refused as one that was too large from the start.
    const long long n = read_at(fd, 0, largest + 1, text);
    const int e = n < 0 ? errno : n > largest ? EFBIG : 0;
    if (e) {
        text.clear();
        refuse(fd, e, why);
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace folder
