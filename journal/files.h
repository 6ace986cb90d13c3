// files.h - the journal's few file operations, each write flushed to disk,
// and the faults tests inject into them (as the heap can be told to fail).
#pragma once

#include <string>

namespace journal {

// The whole file at `path`. False with `why` (strerror) and errno set.
bool read_whole(const std::string &path, std::string &text, std::string *why);
// The same for a file that someone else may have put there: read only if
// it is a regular file of at most `largest` bytes, opened without blocking
// (a FIFO in its place cannot hold the reader). False with `why` ("not a
// regular file", or strerror: EFBIG when too large) and errno set.
bool read_regular(const std::string &path, long long largest, std::string &text, std::string *why);

// Append `data` to the open file `fd` in one write, then flush it to disk
// (fdatasync). False with `why` when the write or the flush failed, or
// when the file is no longer in any folder (removed with its folder).
bool append_synced(int fd, const std::string &data, std::string *why);

// Make `path` hold `data` and nothing else, whole or not at all: written to
// PATH.new, flushed, renamed over `path`, and the folder `dir_fd` flushed.
bool replace_synced(int dir_fd, const std::string &path, const std::string &data, std::string *why);

// Make the folder `dir` (one level) and flush its parent to disk, so the
// new folder's name survives a power cut with what is then written in it.
// False with `why` and errno set when either failed.
bool make_folder_synced(const std::string &dir, std::string *why);

// Faults for tests: let `n` more writes succeed, then fail every one with
// an I/O error (`tear` false), or write half of the next one and end the
// process at once with SIGKILL, as a power cut would (`tear` true). -1
// turns the fault off.
void fault_after(long n, bool tear);
// Read a fault from the environment: KESTAVO_JOURNAL_FAULT=fail-after:N or
// tear-after:N. False (and no fault) for anything else but unset.
bool fault_from_environment(std::string *why);

} // namespace journal
