// source.h - one file of a scale's journal (lots.csv, tickets.log,
// zero.csv) followed by its name and read on from an offset: its header
// once, then each whole line made the row of its table. A file put in its
// place (the folder copied back, the file rewritten) is told from the one
// read so far, so the caller can find where it stands in the new one.
#pragma once

#include "journal/lots.h"
#include "office/rows.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace office {

struct Source {
    const Table *table = nullptr;
    std::string path; // DIR/lots.csv, opened afresh by name at each read
    std::string site, scale;
    // The file read so far; opened = false before the first read.
    bool opened = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string header; // its header line with its line end, once whole
    journal::LotsForm form = journal::LotsForm::plain;
    bool chained = false; // its header ends with the hash column: each line's last field is its hash
    long long offset = 0; // read up to here: 0 or just after a line end
    long lines = 0;       // the lines before `offset`, the header's included
};

enum class Read {
    ok,         // `rows` has what was there (perhaps nothing)
    missing,    // no such file (yet)
    unreadable, // not a regular file, not this file's header, an I/O error: `why`
    replaced,   // another file is at the path, or this one was cut or rewritten before `offset`
};

// A line that does not parse: its number (the header being 1) and what is
// wrong; it is left out and the reading goes on after it.
using BadLine = std::function<void(long line, const std::string &why)>;

// The rows of the whole lines after `s.offset`, at most `most` of them;
// `s.offset` and `s.lines` moved past what was read. What is read was first
// flushed to disk (fdatasync), so nothing goes on that a power cut could
// take from the journal.
Read read_on(Source &s, size_t most, std::vector<Row> &rows, const BadLine &bad, std::string *why);

// Whether the file at `path` has a line ending at `offset` (just before
// it) whose SHA-256 is `line_sha256`, and so is the file whose rows up to
// there were sent; `lines` is then the count of lines before `offset`.
// Offset 0 holds for any file.
bool holds(const std::string &path, long long offset, const std::string &line_sha256, long &lines);

// `s` to read on from `offset` (after `lines` lines) of the file now at its
// path, whatever was read before.
void restart(Source &s, long long offset, long lines);

// The lines after `s.offset` in the file at its path (the records not yet
// read), for the messages.
long long lines_after(const Source &s);

} // namespace office
