// tickets.h - tickets.log: what kestavo-ticket asked the printer for and
// what the printer took, so that no ticket is lost and none is printed
// twice without showing it.
//
// CSV as lots.csv (UTF-8, LF line ends, RFC 4180 quoting), the header
// line first, then one line per event; lines are only ever added. The
// columns:
//   serial   the line's serial in the file, from 1
//   time     local time with its UTC offset (2026-12-22T14:03:51+01:00)
//   event    void      a void asked for (detail: the reason)
//            reprint   a reprint asked for
//            sending   the ticket is about to go to the printer (detail:
//                      original, reprint or void, the print it is)
//            printed   the printer has taken it (detail as for sending;
//                      job: the CUPS job id, the PDF's file name, or empty
//                      for ESC/POS)
//            unsent    the print handed over by the last sending line
//                      certainly reached no printer (detail as for sending;
//                      job: why): the connection was closed before a byte
//                      was acknowledged, nothing was written to the device,
//                      the PDF never had its name, the CUPS job was
//                      cancelled before it printed
//            from      kestavo-ticket --from-ticket: asked to print from
//                      this ticket on, after the paper was checked (detail:
//                      why); what the lines before it owe is settled, and
//                      the originals of the tickets before it are not owed
//   ticket   the ticket's number (lots.csv's ticket)
//   detail, job   as above; empty otherwise
// `sending` is not in the first draft of this format: without it a
// program stopped between handing a ticket over and writing `printed`
// could not tell, when it starts again, whether the paper came out, and
// would print an unmarked second original. With it, a print whose
// `sending` has neither `printed` nor `unsent` after it goes again marked
// REPRINT; one whose every sending was unsent goes again unmarked.
//
// A ticket is printed once a `printed` line with detail `original` names
// it (its original print, marked REPRINT or not): the file alone tells
// which tickets are printed. The k-th reprint (void) asked for a ticket is
// printed once k `printed` lines with detail reprint (void) name it.
//
// Appends are serialized by an flock on the file held only for the
// append; each line is on disk (fdatasync) before the append returns.
//
// A tickets.log begun since the chain exists (by a program that knows the
// journal's id) has the hash column last (chain.h). A line that does not
// read (a write cut short, ended by the next append) is no link of the
// chain: the next line follows the last that reads, so a record changed or
// removed still breaks the line after it.
#pragma once

#include "journal/chain.h"

#include <string>
#include <vector>

namespace journal {

constexpr const char *tickets_name = "tickets.log";
extern const std::vector<std::string> ticket_columns;

struct TicketEvent {
    long serial = 0;
    std::string time;
    std::string event;  // void, reprint, sending, printed, unsent, from
    long ticket = 0;
    std::string detail; // the reason (void, from); original, reprint or void (sending, printed, unsent)
    std::string job;
};

struct TicketsFile {
    std::vector<TicketEvent> events;
    std::vector<std::pair<size_t, std::string>> bad; // line number (header 1), what is wrong
    size_t whole = 0;  // bytes up to the end of the last whole line
    bool torn = false; // the last line has no line end (a write cut short)
    Chain chain;       // the lines that read, where the file is chained
    std::vector<size_t> lines; // each event's line number (the header being 1)
};

std::string tickets_header();
std::string ticket_event_line(const TicketEvent &e);

// tickets.log's text. False with `why` when its first line is not the
// header (an empty text is an empty log).
bool parse_tickets(const std::string &text, TicketsFile &f, std::string *why);
// DIR/tickets.log read; a missing file is an empty log. False with `why`
// when it cannot be read or is not a tickets.log.
bool read_tickets(const std::string &dir, TicketsFile &f, std::string *why);

// What the log says of each ticket, from its lines in order.
struct TicketState {
    bool printed = false;       // its original print taken by the printer
    int originals_sent = 0;     // its original's handovers that may have printed (sending less unsent)
    int voids_asked = 0, voids_printed = 0, voids_sent = 0; // voids_sent: as originals_sent
    int reprints_asked = 0, reprints_printed = 0;
    std::string void_reason;    // of the last void asked for
};
TicketState ticket_state(const TicketsFile &f, long ticket);

// The `printed` lines of originals whose paper went marked REPRINT: an
// earlier handover of it ended uncertain (a stop, a print cut short), so
// the program could not know whether a paper came out.
std::vector<TicketEvent> marked_originals(const TicketsFile &f);

// One print the log still owes: `kind` original, reprint or void, and
// whether it goes marked REPRINT (every reprint; an original or void
// slip already handed over once).
struct PendingPrint {
    long ticket = 0;
    std::string kind;
    bool again = false;
    std::string reason; // of a void
    std::string asked;  // when the void or reprint was asked for
};
// The prints owed, in the order they go: the originals of `tickets` (the
// journal's ticket numbers, in order) not yet printed, then the voids and
// reprints asked for and not yet printed, in the order they were asked;
// after a `from` line only what comes after it, and no original of a
// ticket before its number.
std::vector<PendingPrint> pending_prints(const TicketsFile &f, const std::vector<long> &tickets);

// tickets.log opened for appending: created with its header (and the
// folder flushed) when missing; a last line cut short by a crash is ended
// with a line end, so that it stays a bad line of its own and nothing
// after it is lost. -1 with `why` on failure. The descriptor is O_RDWR so
// that it can also carry the program's record locks. With `id`, the
// journal's id (journal.id; empty when it has none) for the appends.
int open_tickets(const std::string &dir, std::string *why, std::string *id = nullptr);

// Append one event under the append lock: its serial (one after the last
// line's) and time are filled in and returned in `e`. A new file is begun
// chained when the journal's `id` is given; a chained file needs it. False
// with `why` when the lock, the write or the flush failed.
bool append_ticket_event(int fd, TicketEvent &e, std::string *why, const std::string &id = "");

} // namespace journal
