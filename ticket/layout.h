// layout.h - a ticket as lines of a fixed number of columns, the one model
// every printer renders: 48 columns on 80 mm paper, 80 on A4 and letter.
//
// A line is text of exactly `columns` characters (UTF-8; each code point
// one column) with a style; a big line is printed at twice the width and
// height, so its text is `columns / 2` characters wide. A ticket's lines
// end with its copy line ("COPY 1 OF 2"); one copy's lines make one cut,
// or one page (or more, see pages()).
#pragma once

#include "eid/tags.h"
#include "journal/lots.h"
#include "site/site.h"

#include <string>
#include <vector>

namespace ticket {

struct Line {
    std::string text;
    bool bold = false;
    bool big = false;
    bool keep = false; // stays on the page of the line before it (a ticket's totals, weigher and copy line)
    bool operator==(const Line &) const = default;
};

// What a ticket shows of its lot.
struct Lot {
    long number = 0;             // the ticket's number
    journal::LotRecord record;   // the lot as lots.csv has it
    std::string weigher;         // empty: none given
    std::string draft_sources;   // one letter a scale weight, I or K; empty: not known
    std::string zero_check;      // the last zero check's time before the weighing; empty: none
    std::string record_id = "";  // its record's hash part (3F9A-C01B); empty: an unchained journal
    long events = 0;             // the journal's events before it was weighed (with record_id)
    // The EID tags read with the lot (kestavo --eid: the journal has a
    // tags.csv), each marked official, not official or test; a count other
    // than the head is said under the head.
    bool tagged = false;
    std::vector<eid::LotTag> tags = {};
};

// One print of a ticket: its original, a reprint, or the slip voiding it.
struct Print {
    enum Kind { original, reprint, void_slip } kind = original;
    bool marked = false;          // marked REPRINT (every reprint; an original handed over before)
    std::string reason;           // of a void
    std::string voided_at;        // the time the void was asked for
    // A ticket or reprint of a ticket that is void: marked VOID with the
    // void's reason, as loudly as REPRINT, so that no paper of a voided
    // number passes for a valid ticket.
    bool voided = false;
    std::string void_reason;
};

// The columns of a line on `paper`.
int columns_for(site::Paper paper);

// The code points of UTF-8 `s` (each one column).
size_t width(const std::string &s);

// Copy `copy` (from 1) of `copies` of `print` of lot `lot`, in `columns`
// columns (at least 40).
std::vector<Line> layout(const site::Site &site, const Lot &lot, const Print &print, int copy, int copies,
                         int columns);

// One copy's lines on pages of `rows` rows (a big line takes two), for a
// paper of fixed size: a copy that fits is its one page, as it is; a longer
// one flows onto further pages, each headed with the ticket's id and
// "page K of N", never broken before a line to keep with the one before.
std::vector<std::vector<Line>> pages(const std::vector<Line> &copy, const std::string &id, int rows, int columns);

// A local time from lots.csv (2026-12-22T14:03:51+01:00) as a ticket shows
// it: 2026-12-22 14:03:51 +01:00.
std::string shown_time(const std::string &t);

} // namespace ticket
