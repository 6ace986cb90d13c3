// notices.h - what the board says of the journal's other files besides the
// figures: ZERO CHECK DUE where its scale is checked (a zero.csv, which
// kestavo --scale makes) and none was recorded in the last 15 drafts or 15
// minutes, and PRINTER WAITING with the count of lots whose ticket is not
// yet printed where kestavo-ticket prints them (a tickets.log).
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace board::notices {

constexpr long zero_drafts = 15;              // drafts between zero checks, at most
constexpr std::time_t zero_seconds = 15 * 60; // time between zero checks, at most

// What the folder's files say, as last read.
struct Facts {
    bool zero_checked = false;  // the journal has a zero.csv
    std::time_t last_zero = -1; // the last zero check's time; -1: none yet
    long drafts_since = 0;      // scale weights of the lots final since it (all, with none)
    bool tickets = false;       // the journal has a tickets.log
    long unprinted = 0;         // lots whose ticket's original is not printed yet
};

// Whether `name`, a file of the journal's folder, is one the facts come from.
bool reads(const char *name);
// The facts of the journal in `dir`. A file that is missing, cannot be
// read, is not a regular file or not one of its kind gives no notice of
// its own (the board shows figures, not faults); each is opened without
// blocking and read whole (up to 64 MB) at each change.
Facts read(const std::string &dir);
// The notices at `now`, with `drafts` weighed so far in the lot on the scale.
std::vector<std::string> at(const Facts &f, long drafts, std::time_t now);
// When the notices next change by the clock alone (a zero check falling
// due), -1 for never.
std::time_t next_change(const Facts &f, long drafts, std::time_t now);

} // namespace board::notices
