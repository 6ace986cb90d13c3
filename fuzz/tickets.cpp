// tickets.cpp - fuzz_tickets: tickets.log's reader on any bytes (the input
// is the file).
//
// Checked, for a log that reads:
//  - each event written back (`ticket_event_line`) reads again as the same
//    event;
//  - the log cut to `whole` reads with the same events and bad lines and
//    nothing torn: a bad line is never cut off;
//  - the prints owed are of tickets the journal or the log names, an
//    original at most once a ticket and never one printed (after a `from`
//    line: by what follows it, and none before its ticket), and never more
//    than the log asked for;
//  - a chained log's lines given their hashes anew read as a chain that holds.
#include "fuzz/chained.h"
#include "journal/lots.h"
#include "journal/tickets.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

bool same(const journal::TicketEvent &a, const journal::TicketEvent &b) {
    return a.serial == b.serial && a.time == b.time && a.event == b.event && a.ticket == b.ticket &&
           a.detail == b.detail && a.job == b.job;
}

bool same(const journal::TicketsFile &a, const journal::TicketsFile &b) {
    if (a.events.size() != b.events.size() || a.bad != b.bad) return false;
    for (size_t i = 0; i < a.events.size(); i++)
        if (!same(a.events[i], b.events[i])) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text = fuzz::text(data, size);
    journal::TicketsFile f;
    std::string why;
    if (!journal::parse_tickets(text, f, &why)) {
        if (why.empty()) fuzz::broken_on("a log refused without a reason", text);
        return 0;
    }
    if (f.whole > text.size()) fuzz::broken_on("the log's lines miscounted", text);

    for (const journal::TicketEvent &e : f.events) {
        const std::string line = journal::ticket_event_line(e);
        journal::TicketsFile again;
        if (!journal::parse_tickets(journal::tickets_header() + line, again, &why) || again.events.size() != 1 ||
            !same(again.events[0], e))
            fuzz::broken_on("an event written back reads otherwise", line);
    }

    journal::TicketsFile cut;
    if (!journal::parse_tickets(text.substr(0, f.whole), cut, &why) || cut.torn || !same(cut, f))
        fuzz::broken_on("the log cut to its whole lines reads otherwise", text);

    fuzz::check_chain(text, f, journal::tickets_name,
                      [](const std::string &t, journal::TicketsFile &g, std::string *w) { return journal::parse_tickets(t, g, w); });

    // The journal's tickets: the log's own, and one it never names.
    std::set<long> named;
    size_t asked = 0;
    for (const journal::TicketEvent &e : f.events) {
        named.insert(e.ticket);
        asked += e.event == "void" || e.event == "reprint";
    }
    std::vector<long> tickets(named.begin(), named.end());
    tickets.push_back(tickets.empty() ? 1 : tickets.back() + 1);
    // What a `from` line leaves owed: what follows it, from its ticket on.
    journal::TicketsFile after;
    long from = 0;
    for (const journal::TicketEvent &e : f.events) {
        after.events.push_back(e);
        if (e.event == "from") after.events.clear(), from = e.ticket;
    }
    std::set<long> originals;
    size_t again = 0;
    for (const journal::PendingPrint &p : journal::pending_prints(f, tickets)) {
        if (p.kind == "original") {
            if (!originals.insert(p.ticket).second) fuzz::broken_on("an original owed twice", std::to_string(p.ticket));
            if (p.ticket == tickets.back() && p.again) fuzz::broken_on("a ticket never sent owed again", text);
            if (journal::ticket_state(after, p.ticket).printed || p.ticket < from)
                fuzz::broken_on("a printed original owed", std::to_string(p.ticket));
        } else if (!named.count(p.ticket) || ++again > asked) {
            fuzz::broken_on("a reprint or void owed that was not asked for", std::to_string(p.ticket));
        }
    }
    if (!originals.count(tickets.back())) fuzz::broken_on("a ticket never printed is not owed", text);
    return 0;
}
