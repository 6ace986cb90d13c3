// files.h - the journal's few writing operations, each write flushed to
// disk, and the faults tests inject into them (as the heap can be told to
// fail). Its files are read with folder/file.h.
#pragma once

#include <string>

namespace journal {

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
