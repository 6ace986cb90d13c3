// notices.cpp - the board's notices from zero.csv, lots.csv and tickets.log.
#include "board/notices.h"

#include "folder/file.h"
#include "folder/time.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"

#include <cstring>

namespace board::notices {

bool reads(const char *name) {
    return std::strcmp(name, journal::zero_name) == 0 || std::strcmp(name, journal::lots_name) == 0 ||
           std::strcmp(name, journal::tickets_name) == 0;
}

namespace {

// The file `name` of `dir` when it is a regular file of sane size, opened
// without blocking (a FIFO there would hold the board); false otherwise.
bool read_file(const std::string &dir, const char *name, std::string &text) {
    std::string why;
    return folder::read_file(dir + "/" + name, text, &why);
}

} // namespace

Facts read(const std::string &dir) {
    Facts f;
    std::string why, text;
    journal::LotsFile lots;
    const bool have_lots = read_file(dir, journal::lots_name, text) && journal::parse_lots(text, lots, &why);
    journal::ZeroFile zero;
    if (read_file(dir, journal::zero_name, text) && journal::parse_zero(text, zero, &why)) {
        f.zero_checked = true;
        if (!zero.records.empty()) f.last_zero = folder::time_of(zero.records.back().time);
        for (const journal::LotRecord &r : lots.records)
            if (f.last_zero < 0 || folder::time_of(r.time) >= f.last_zero) f.drafts_since += long(r.scale_weights.size());
    }
    journal::TicketsFile tickets;
    if (read_file(dir, journal::tickets_name, text) && journal::parse_tickets(text, tickets, &why)) {
        f.tickets = true;
        std::vector<long> numbers;
        if (have_lots)
            for (size_t i = 0; i < lots.records.size(); i++) numbers.push_back(journal::ticket_number(lots, i));
        for (const journal::PendingPrint &p : journal::pending_prints(tickets, numbers))
            f.unprinted += p.kind == "original";
    }
    return f;
}

namespace {

bool zero_due(const Facts &f, long drafts, std::time_t now) {
    return f.zero_checked &&
           (f.last_zero < 0 || f.drafts_since + drafts >= zero_drafts || now - f.last_zero >= zero_seconds);
}

} // namespace

std::vector<std::string> at(const Facts &f, long drafts, std::time_t now) {
    std::vector<std::string> out;
    if (zero_due(f, drafts, now)) out.push_back("ZERO CHECK DUE");
    if (f.tickets && f.unprinted > 0)
        out.push_back("PRINTER WAITING: " + std::to_string(f.unprinted) + (f.unprinted == 1 ? " TICKET" : " TICKETS"));
    return out;
}

std::time_t next_change(const Facts &f, long drafts, std::time_t now) {
    if (!f.zero_checked || zero_due(f, drafts, now)) return -1;
    return f.last_zero + zero_seconds;
}

} // namespace board::notices
