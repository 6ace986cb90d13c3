// csvlog.h - one append-only CSV file of the journal (lots.csv, zero.csv):
// missing, or whole up to its last whole line with perhaps a last line cut
// short; at the start made with its header or cut back to its last whole
// line; then records added one write and one flush each.
#pragma once

#include <string>

namespace journal {

// A write of the journal that failed: pc::Stop with status 3 and a line
// saying what failed.
[[noreturn]] void write_failed(const std::string &path, const std::string &why);

class CsvLog {
public:
    // What reading the file found: it is missing, or it is whole up to
    // `whole` bytes and `torn` after them. An existing file is opened for
    // appending; false with `why` when it cannot be.
    bool found(const std::string &path, bool missing, size_t whole, bool torn, std::string *why);

    // Ready for records: a missing file made holding `header` alone (the
    // folder `dir_fd` flushed), a torn last line cut off. Throws as
    // write_failed when it cannot be.
    void ready(int dir_fd, const std::string &header);

    // One record's line (with its line end) added in one write and flushed
    // to disk; throws as write_failed when it cannot be.
    void append(const std::string &line);

    bool missing() const { return missing_; }
    const std::string &path() const { return path_; }
    // The descriptor closed (a log is a plain value: nothing closes it
    // but this).
    void close();

private:
    std::string path_;
    int fd_ = -1;
    bool missing_ = true;
    size_t whole_ = 0; // bytes up to the end of the last whole line
    bool torn_ = false;
};

} // namespace journal
