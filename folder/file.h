// file.h - the one way a program opens a file of the journal's folder to
// read it: lots.csv, zero.csv, keys.log and tickets.log are written by
// kestavo and kestavo-ticket, but anyone who can write in the folder can
// put something else in their place (a FIFO, a link to a device, a folder).
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace folder {

// The one size limit of the journal's files: a file larger is no journal's,
// and none of it is read.
constexpr long long largest = 1LL << 30;

// `path` opened to read: without blocking (a FIFO in its place cannot hold
// the opener), closed on exec, never a controlling terminal; then kept only
// if it is a regular file of at most `largest` bytes. The descriptor, with
// `st` filled when given; else -1 with `why` ("not a regular file", "larger
// than 1 GiB" or strerror) and errno set (ENOENT: there is none, which most
// callers take as a case of their own).
int open_file(const std::string &path, std::string *why, struct stat *st = nullptr);

// All of `path`, opened with open_file. False with `why` and errno set.
bool read_file(const std::string &path, std::string &text, std::string *why);

// Up to `most` bytes of the open file `fd` from `offset`, appended to
// `text` (pread, so the descriptor's own offset is left as it is). The
// bytes read, or -1 with errno set.
long long read_at(int fd, long long offset, long long most, std::string &text);

} // namespace folder
