// tail.h - a journal file read on from where the last read ended, as a
// follower reads it: only what was appended since, whole lines only, and
// the file read again from its start only when it is another file (the
// name replaced: another inode or device), when it is shorter than what
// was read, or when the last bytes taken are no longer there as they were
// (the file cut back and written again).
#pragma once

#include <string>
#include <sys/types.h>

namespace folder {

class Tail {
public:
    // Bytes read in one go; a line longer than `longest_line` is a fault of
    // the file, not a reason to hold more of it.
    static constexpr size_t default_slice = 256 * 1024;
    static constexpr size_t default_longest_line = 64 * 1024;

    explicit Tail(std::string path, size_t slice = default_slice, size_t longest_line = default_longest_line);
    Tail() : Tail(std::string()) {} // of no file yet: given one by assignment
    ~Tail();
    Tail(Tail &&other) noexcept;
    Tail &operator=(Tail &&other) noexcept;

    enum class Read {
        same,      // nothing new, or not yet a whole line
        appended,  // `lines`: the whole lines appended since the last read
        restarted, // `lines`: the file's lines from its start; the lines read before are not the file's now
        missing,   // there is no file by that name
        refused,   // `why` says: not a regular file, too large, a line too long, a read failed
    };
    // Read on, at most one slice, into `lines` (replaced). The file is
    // opened with open_file, so a FIFO or a device in its place is refused
    // at once; refused sets errno (EFBIG: too large).
    Read read(std::string &lines, std::string *why);
    // Give back the last `n` bytes of the lines the last read handed over
    // (whole lines): they come again, with what follows them, at the next
    // read (a last record that does not read yet).
    void unread(size_t n);

    // Forget the file: the next read opens it anew and reads it from its
    // start (a reader that found what it read not to be what it holds).
    void reset();

    // The file is open: a refusal was of what it holds (a line too long, a
    // read that failed), not of the file itself.
    bool opened() const { return fd_ >= 0; }

    // The last read stopped at its slice: more is waiting now.
    bool behind() const { return behind_; }
    // Bytes of the file taken: up to the end of the last whole line read.
    long long offset() const { return offset_; }
    const std::string &path() const { return path_; }

private:
    bool same_bytes() const; // the last line read is still where it was

    std::string path_;
    size_t slice_, longest_;
    int fd_ = -1;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    long long offset_ = 0;
    // The last bytes taken (up to check_bytes), to see at each read that the
    // file still holds them: a file cut back and written again to the same
    // length (the same last key at the same second) differs there.
    static constexpr size_t check_bytes = 256;
    std::string last_;
    bool handed_ = false;  // lines were given of the file (or one before it)
    bool again_ = false;   // read from the start since then, not yet said (a read refused meanwhile)
    bool behind_ = false;
};

} // namespace folder
