// csvlog.cpp - an append-only CSV file of the journal.
#include "journal/csvlog.h"

#include "cli/status.h"
#include "journal/files.h"
#include "pc/pc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace journal {

// Holds one file's descriptor, chain head and condition, and turns failed writes into a pc::Stop.
// found comes first, taking over what a reader learnt and opening a file that exists; ready then
// makes a missing file or cuts a torn one, and only after that can append add records. The head
// moves on with each append, so the next call continues the chain.
void write_failed(const std::string &path, const std::string &why) {
    throw pc::Stop(exit_status::journal_write,
                   "cannot write " + path + " (" + why + "); the journal holds everything up to the last key recorded");
}

namespace {

// Without O_CREAT, a file that has vanished is an error rather than made anew with no header.
int open_append(const std::string &path) { return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC); }

} // namespace

bool CsvLog::found(const std::string &path, const Found &f, std::string *why) {
    close();
    path_ = path;
    missing_ = f.missing;
    whole_ = f.whole;
    torn_ = f.torn;
    chained_ = f.chained;
    head_ = f.head;
    if (missing_) return true;
    fd_ = open_append(path);
    if (fd_ >= 0) return true;
    *why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

void CsvLog::ready(int dir_fd, const std::string &header, const Hash &start) {
    if (missing_) {
        std::string why;
        std::string text = header;
        if (text.ends_with('\n')) text.pop_back();
        if (!replace_synced(dir_fd, path_, text + "," + hash_column + "\n", &why)) write_failed(path_, why);
        chained_ = true;
        head_ = start;
        fd_ = open_append(path_);
        if (fd_ < 0) write_failed(path_, std::strerror(errno));
        missing_ = false;
    } else if (torn_) {
        // A record is written in one write and flushed before the next, so
        // only the last line can be cut short: it goes, and is written
        // again whole if it is owed.
        if (::ftruncate(fd_, off_t(whole_)) != 0 || ::fdatasync(fd_) != 0) write_failed(path_, std::strerror(errno));
        torn_ = false;
    }
}

Hash CsvLog::append(const std::string &line) { return append(std::vector<std::string>{line}); }

Hash CsvLog::append(const std::vector<std::string> &lines) {
    std::string why, all;
    Hash h = head_;
    for (const std::string &line : lines) {
        std::string text = line;
        if (chained_) {
            if (text.ends_with('\n')) text.pop_back();
            // Hashed without line end or hash field, the same text split_hash gives back from the
            // finished line.
            h = chain_next(h, text);
            text += "," + hex(h) + "\n";
        }
        all += text;
    }
    if (!append_synced(fd_, all, &why)) write_failed(path_, why);
    // Moved only once the lines are on disk: a failed write throws above and leaves the old head.
    head_ = h;
    return h;
}

void CsvLog::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close harmless.
    fd_ = -1;
}

} // namespace journal
