// notices.h - what the board says of the journal's other files besides the
// figures: ZERO CHECK DUE where its scale is checked (a zero.csv, which
// kestavo --scale makes) and none was recorded in the last 15 drafts or 15
// minutes, and PRINTER WAITING with the count of lots whose ticket is not
// yet printed where kestavo-ticket prints them (a tickets.log), and
// RECORDS CHANGED where a record of lots.csv does not follow the one before
// it in the journal's chain (it was changed after it was written, and
// kestavo-ticket prints no ticket from it); and where kestavo --eid reads
// tags (a tags.csv), the count for the lot on the scale.
//
// Each file is read on from where the last read ended, as the key log is,
// and only what the notices need is kept of it (counts, and one flag per
// ticket number), so a lot costs the same at any hour of the day. A file
// that was replaced, or no longer holds what was read of it, is read again
// from its start.
//
// The drafts since a zero check are counted by their order: every lot
// recorded after the board saw the check counts, whatever time it is
// stamped with, and its 15 minutes run on the board's monotonic clock from
// then, so a clock set back cannot hide the notice. Only for a check
// already in zero.csv when the board came to it are the stamps all there
// is: the lots stamped at or after it count, and its minutes run from its
// stamp.
#pragma once

#include "folder/tail.h"

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace board::notices {

using Clock = std::chrono::steady_clock;

constexpr long zero_drafts = 15;                      // drafts between zero checks, at most
constexpr auto zero_time = std::chrono::minutes(15);  // time between zero checks, at most
constexpr size_t max_line = 16 * 1024;                // longer than any line of these files

// The last lot recorded in lots.csv, as its panels showed it.
struct LastLot {
    long run = 0, lot = 0, head = 0, weight = 0;
    bool operator==(const LastLot &) const = default;
};

// What the folder's files say, as last read.
struct Facts {
    bool zero_checked = false;   // the journal has a zero.csv
    bool zero_seen = false;      // it holds a check
    Clock::time_point zero_due{}; // when the last check falls due by the clock
    long drafts_since = 0;       // scale weights of the lots recorded after it (all, with none)
    bool tickets = false;        // the journal has a tickets.log
    long unprinted = 0;          // lots whose ticket's original is not printed yet
    bool lots = false;           // lots.csv holds a record
    LastLot last;                // its last one
    bool records_changed = false; // its chain breaks
    std::vector<std::string> too_large; // the files past folder::largest, by name
    std::vector<std::string> unreadable; // "PATH: why" of the others that cannot be read (not a regular file)
    bool tags_read = false;      // the journal has a tags.csv (kestavo --eid)
    // The tags read for each of the latest lots, by run and lot: their
    // first reads, one line each in tags.csv.
    std::map<std::pair<long, long>, long> tags;
    long tags_of(long run, long lot) const; // -1 without a tags.csv
};

// One file of the folder read on from where the last read ended.
struct File {
    std::optional<folder::Tail> tail; // the file read on (made at its first read, with its path)
    bool open = false;   // read before, and not from its start again since
    std::string header;  // its first line, once whole
    long lines = 0;      // whole lines taken after the header
    bool bad = false;    // not one of its kind: not read again until replaced
};

// A set of ticket numbers, one flag each from the lowest seen.
struct Numbers {
    long base = 0;
    std::vector<bool> has;
    bool contains(long n) const;
    bool add(long n); // false when it was there already (or out of any sane range)
};

// Everything kept of the four files between reads.
struct Reader {
    File lots, zero, tickets, tags;
    bool check_live = false;         // the last zero check was seen as it came
    std::time_t check_stamp = -1;    // its stamp
    Numbers lot_tickets, printed;    // lots recorded, originals printed
    bool chain_begun = false;        // lots.csv's chain followed from its start
    std::string lots_head;           // the hash its next record follows, in hex
    Facts facts;
};

// Whether `name`, a file of the journal's folder, is one the facts come from.
bool reads(const char *name);
// Read on the files of `dir` into `r`; `r.facts` then says what they say
// at `now`. A file that is missing, cannot be read, is not a regular file or
// not one of its kind gives no notice of its own (the board shows figures,
// not faults), but one past folder::largest is named in a notice, and one
// that cannot be read is in `unreadable` for the board to say. Each is
// opened with folder::open_file, without blocking.
void read(Reader &r, const std::string &dir, Clock::time_point now = Clock::now());
// The notices at `now`, with `drafts` weighed so far in the lot on the scale.
std::vector<std::string> at(const Facts &f, long drafts, Clock::time_point now);
// When the notices next change by the clock alone (a zero check falling
// due); false for never.
bool next_change(const Facts &f, long drafts, Clock::time_point now, Clock::time_point *when);

} // namespace board::notices
