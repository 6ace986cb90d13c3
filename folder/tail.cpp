// tail.cpp - reading on from an offset.
#include "folder/tail.h"

#include "folder/file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace folder {

Tail::Tail(std::string path, size_t slice, size_t longest_line)
    : path_(std::move(path)), slice_(slice), longest_(longest_line) {}

Tail::~Tail() { close(); }

void Tail::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    offset_ = 0;
    last_.clear();
}

bool Tail::same_bytes() const {
    if (last_.empty()) return true;
    std::string now;
    const long long at = offset_ - (long long)(last_.size());
    return read_at(fd_, at, (long long)(last_.size()), now) == (long long)(last_.size()) && now == last_;
}

Tail::Read Tail::read(std::string &lines, std::string *why) {
    lines.clear();
    behind_ = false;
    if (fd_ >= 0) {
        struct stat now {};
        if (::stat(path_.c_str(), &now) != 0 || now.st_dev != dev_ || now.st_ino != ino_) close();
    }
    struct stat st {};
    if (fd_ < 0) {
        fd_ = open_file(path_, why, &st);
        if (fd_ < 0) return errno == ENOENT ? Read::missing : Read::refused;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        again_ = again_ || handed_; // what was read came from another file
    } else if (::fstat(fd_, &st) != 0) {
        *why = std::strerror(errno);
        return Read::refused;
    }
    if (st.st_size > largest) {
        *why = "larger than 1 GiB";
        close();
        return Read::refused;
    }
    if (st.st_size < offset_ || !same_bytes()) {
        offset_ = 0;
        last_.clear();
        again_ = again_ || handed_;
    }
    std::string got;
    const long long n = read_at(fd_, offset_, (long long)(slice_), got);
    if (n < 0) {
        *why = std::strerror(errno);
        return Read::refused;
    }
    const size_t end = got.rfind('\n');
    const size_t open_line = end == std::string::npos ? got.size() : got.size() - end - 1;
    if (open_line > longest_) {
        *why = "a line longer than " + std::to_string(longest_) + " bytes";
        return Read::refused;
    }
    const bool again = again_;
    if (end == std::string::npos) {
        again_ = false;
        return again ? Read::restarted : Read::same;
    }
    got.resize(end + 1);
    const size_t start = end == 0 ? 0 : got.rfind('\n', end - 1);
    last_ = got.substr(start == std::string::npos || end == 0 ? 0 : start + 1);
    offset_ += (long long)(got.size());
    behind_ = size_t(n) == slice_;
    handed_ = true;
    lines = std::move(got);
    again_ = false;
    return again ? Read::restarted : Read::appended;
}

} // namespace folder
