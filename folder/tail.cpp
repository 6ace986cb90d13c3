// tail.cpp - reading on from an offset.
#include "folder/tail.h"

#include "folder/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace folder {

Tail::Tail(std::string path, size_t slice, size_t longest_line)
    : path_(std::move(path)), slice_(slice), longest_(longest_line) {}

Tail::~Tail() { reset(); }

Tail::Tail(Tail &&other) noexcept
    : path_(std::move(other.path_)), slice_(other.slice_), longest_(other.longest_), fd_(other.fd_),
      dev_(other.dev_), ino_(other.ino_), offset_(other.offset_), last_(std::move(other.last_)),
      handed_(other.handed_), again_(other.again_), behind_(other.behind_) {
    // A descriptor has one owner: left in `other`, its destructor would close the file this one
    // reads.
    other.fd_ = -1;
}

Tail &Tail::operator=(Tail &&other) noexcept {
    if (this != &other) {
        reset();
        path_ = std::move(other.path_);
        slice_ = other.slice_;
        longest_ = other.longest_;
        fd_ = other.fd_;
        dev_ = other.dev_;
        ino_ = other.ino_;
        offset_ = other.offset_;
        last_ = std::move(other.last_);
        handed_ = other.handed_;
        behind_ = other.behind_;
        again_ = other.again_;
        other.fd_ = -1;
    }
    return *this;
}

void Tail::unread(size_t n) {
    if (n == 0) return;
    // Never below 0. With 1000 bytes taken and 40 given back, the offset is 960 and `last_` is
    // filled again from bytes 704 to 959.
    offset_ -= std::min<long long>((long long)(n), offset_);
    last_.clear();
    if (offset_ == 0 || fd_ < 0) return;
    // What now ends the bytes taken, for the next read to see that it still does.
    const long long from = std::max<long long>(0, offset_ - (long long)(check_bytes));
    if (read_at(fd_, from, offset_ - from, last_) != offset_ - from) last_.clear();
}

// `handed_` and `again_` are kept: once lines were handed over, the next file opened is told as
// restarted, even after a reset.
void Tail::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    offset_ = 0;
    last_.clear();
    behind_ = false;
}

bool Tail::same_bytes() const {
    // With nothing remembered there is nothing to compare, and the read goes on from its offset.
    if (last_.empty()) return true;
    std::string now;
    const long long at = offset_ - (long long)(last_.size());
    return read_at(fd_, at, (long long)(last_.size()), now) == (long long)(last_.size()) && now == last_;
}

Tail::Read Tail::read(std::string &lines, std::string *why) {
    lines.clear();
    behind_ = false;
    if (fd_ >= 0) {
        // The open descriptor still reads the old file after its name is replaced, so the name is
        // looked up anew and its device and inode compared.
        struct stat now {};
        if (::stat(path_.c_str(), &now) != 0 || now.st_dev != dev_ || now.st_ino != ino_) reset();
    }
    struct stat st {};
    if (fd_ < 0) {
        fd_ = open_file(path_, why, &st);
        if (fd_ < 0) return errno == ENOENT ? Read::missing : Read::refused;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        // Stays set through a refused read, so the restart is still told by the next read that
        // succeeds.
        again_ = again_ || handed_; // what was read came from another file
    } else if (::fstat(fd_, &st) != 0) {
        *why = std::strerror(errno);
        return Read::refused;
    }
    if (st.st_size > largest) {
        *why = "larger than 1 GiB";
        reset();
        // Set after reset(), whose close may change errno.
        errno = EFBIG;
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
    // The bytes after the last LF: "ab\ncde" leaves 3. By default a full slice of 262144 bytes
    // without a LF is over the 65536 allowed and is refused, not waited on for ever.
    const size_t open_line = end == std::string::npos ? got.size() : got.size() - end - 1;
    if (open_line > longest_) {
        *why = "a line longer than " + std::to_string(longest_) + " bytes";
        errno = EINVAL;
        return Read::refused;
    }
    const bool again = again_;
    if (end == std::string::npos) {
        // The restart is told even with no whole line yet: `lines` is empty, and what was read
        // before no longer holds.
        again_ = false;
        return again ? Read::restarted : Read::same;
    }
    got.resize(end + 1);
    last_ += got;
    if (last_.size() > check_bytes) last_.erase(0, last_.size() - check_bytes);
    offset_ += (long long)(got.size());
    // A full slice may have ended before the file did. If the file ends just there, the next read
    // finds nothing new and clears this.
    behind_ = size_t(n) == slice_;
    handed_ = true;
    lines = std::move(got);
    again_ = false;
    return again ? Read::restarted : Read::appended;
}

} // namespace folder
