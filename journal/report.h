// report.h - the day report: lots.csv as an 80-column table of plain
// text, each run with its totals (kestavo-report).
#pragma once

#include "journal/lots.h"
#include "journal/tickets.h"

#include <map>
#include <string>

namespace journal {

// The table of `lots` (those of day `date`, YYYY-MM-DD, when not empty),
// headed by `title`: for each run its lots, then its totals of lots, head,
// weight and the average weight per head over the run (the total weight
// over the total head, halves rounded up as the panels round).
//
// With `tickets` (a journal with a tickets.log): `numbers` holds each lot's
// ticket number, in the order of `lots`. A voided lot stays in its run's
// table, marked VOID, and is left out of the totals, which say so; the
// voids (with their reasons) and reprints asked for, of the lots shown or
// on the day, are listed after the runs.
struct TicketNotes {
    std::vector<int> numbers;
    std::map<long, std::string> voided;   // ticket number: the reason of its last void
    // The void and reprint events, in order, with the originals that went
    // marked REPRINT after a print cut short (event "reprint", detail
    // saying so).
    std::vector<TicketEvent> asked;
};
// The notes tickets.log `f` gives the lots of `lots`.
TicketNotes ticket_notes(const LotsFile &lots, const TicketsFile &f);
std::string report(const std::vector<LotRecord> &lots, const std::string &title, const std::string &date,
                   const TicketNotes *tickets = nullptr);

} // namespace journal
