// run.h - kestavo-ticket's work: following a journal and printing each new
// lot's ticket, and the void and reprint commands.
//
// What is printed is decided from tickets.log alone (journal/tickets.h):
// before a print goes to the printer a `sending` line is on disk, after
// the printer took it a `printed` line; a print whose `sending` has no
// `printed` goes again marked REPRINT. So a ticket is never lost, and a
// second paper of it always says REPRINT.
//
// Locks, all on tickets.log, the one file kestavo-ticket writes in DIR:
//   - appends: an flock held only for the append (journal/tickets.h);
//   - following: a record lock (open file description lock, F_OFD_SETLK)
//     on one byte far past the file's end, held for the follower's life;
//     a second follower cannot take it and refuses to start;
//   - printing: a record lock on the next byte, held by whoever prints:
//     the follower for its life, a void or reprint command while it
//     prints its own. Record locks and flocks do not meet on Linux, so the
//     short append lock works beside them, and all go with the process.
#pragma once

#include "ticket/printer.h"
#include "site/site.h"

#include <string>

namespace ticket::run {

struct Setup {
    std::string dir;
    site::Site site;
    Target target;
    int copies = 2;
    // --from-ticket: print from this ticket on, recorded in tickets.log (a
    // `from` line), after the paper was checked; 0 when not asked.
    long from_ticket = 0;
};

// tickets.log must say what was printed of every ticket lots.csv holds: one
// missing, emptied or holding no event while lots.csv has tickets (or, in a
// pdf: folder, a ticket's file there that the log says nothing of) is no
// fresh start, and is refused until --from-ticket says where to go on; a
// follower whose tickets.log is removed, replaced or cut short stops. A new
// journal's first follower writes a `from` line of ticket 1 at once, so
// that its tickets.log is never without an event once it has begun.
//
// Follow `s.dir` (folder/follow.h) until SIGINT, SIGTERM, SIGHUP or
// SIGQUIT, printing every ticket owed as soon as it is. Messages go to
// standard error. Returns the exit status (cli/status.h): ok when ended by
// a signal, refused when it cannot start, journal_write when tickets.log
// cannot be written, internal when following the folder fails.
int follow(const Setup &s);

// Record a void (`reason` given) or a reprint of ticket `number`, then
// print it, after whatever is owed before it, unless a follower is running
// (which prints it). Returns the exit status (cli/status.h): ok once
// printed or left to the follower, failed when the printer was away,
// refused for a ticket it cannot take, journal_write as above.
int command(const Setup &s, long number, bool void_it, const std::string &reason);

} // namespace ticket::run
