// csvlog.h - one append-only CSV file of the journal (lots.csv, zero.csv):
// missing, or whole up to its last whole line with perhaps a last line cut
// short; at the start made with its header or cut back to its last whole
// line; then records added one write and one flush each, each with its
// hash in the chain (chain.h) where the file is chained.
#pragma once

#include "journal/chain.h"

#include <string>
#include <vector>

namespace journal {

// A write of the journal that failed: pc::Stop with status 3 and a line
// saying what failed.
[[noreturn]] void write_failed(const std::string &path, const std::string &why);

class CsvLog {
public:
    // What reading the file found: it is missing, or it is whole up to
    // `whole` bytes and `torn` after them, chained or not, the next record
    // following `head`. An existing file is opened for appending; false
    // with `why` when it cannot be.
    struct Found {
        bool missing = true;
        size_t whole = 0;
        bool torn = false;
        bool chained = false;
        Hash head{};
    };
    bool found(const std::string &path, const Found &f, std::string *why);

    // Ready for records: a missing file made holding `header` (with its
    // line end) and the hash column, its chain begun at `start` (the folder
    // `dir_fd` flushed); a torn last line cut off. Throws as write_failed
    // when it cannot be.
    void ready(int dir_fd, const std::string &header, const Hash &start);

    // One record's line (with its line end) added in one write and flushed
    // to disk, with its hash where the file is chained; throws as
    // write_failed when it cannot be. The record's hash (the head's as it
    // was in an unchained file).
    Hash append(const std::string &line);
    // Several records' lines, each chained after the one before, in one
    // write and one flush; the last one's hash.
    Hash append(const std::vector<std::string> &lines);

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
    bool chained_ = false;
    Hash head_{};
};

} // namespace journal
