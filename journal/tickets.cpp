// tickets.cpp - tickets.log written and read.
#include "journal/tickets.h"

#include "folder/file.h"
#include "folder/lines.h"
#include "folder/time.h"
#include "journal/files.h"
#include "journal/lots.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <span>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

// Keeps a log of ticket events as CSV lines and works out from it which prints are still owed.
// Text becomes events in parse_tickets; ticket_state and pending_prints replay those events in
// file order to rebuild each ticket's state. To write, a caller gets a descriptor from
// open_tickets and passes it to append_ticket_event, which rereads the file under a lock to choose
// the next serial.
const std::vector<std::string> ticket_columns = {"serial", "time", "event", "ticket", "detail", "job"};

namespace {

bool parse_count(const std::string &s, long &v) {
    // Zero, signs, spaces and leading zeros fail on the first character. The limit of 12
    // characters keeps the number well inside a 64-bit long.
    if (s.empty() || s.size() > 12 || s[0] < '1' || s[0] > '9') return false;
    char *end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == 0;
}

bool is_kind(const std::string &s) { return s == "original" || s == "reprint" || s == "void"; }

bool parse_event(const std::vector<std::string> &f, TicketEvent &e, std::string *why) {
    if (f.size() != ticket_columns.size()) {
        *why = std::to_string(f.size()) + " fields where " + std::to_string(ticket_columns.size()) + " are needed";
        return false;
    }
    auto bad = [&](size_t column) {
        *why = "column " + ticket_columns[column] + " holds \"" + f[column] + "\"";
        return false;
    };
    e = TicketEvent{};
    if (!parse_count(f[0], e.serial)) return bad(0);
    if (!folder::is_local_time(f[1])) return bad(1);
    e.time = f[1];
    e.event = f[2];
    if (e.event != "void" && e.event != "reprint" && e.event != "sending" && e.event != "printed" &&
        e.event != "unsent" && e.event != "from")
        return bad(2);
    if (!parse_count(f[3], e.ticket)) return bad(3);
    e.detail = f[4];
    if ((e.event == "sending" || e.event == "printed" || e.event == "unsent") && !is_kind(e.detail)) return bad(4);
    e.job = f[5];
    return true;
}

// The whole file behind `fd`, from its start (the descriptor's offset is
// of no matter: appends go to the end whatever it is).
bool read_fd(int fd, std::string &text, std::string *why) {
    text.clear();
    if (folder::read_at(fd, 0, folder::largest, text) >= 0) return true;
    *why = std::strerror(errno);
    return false;
}

} // namespace

std::string tickets_header() { return csv_line(ticket_columns); }

namespace {

std::string chained_tickets_header() {
    std::vector<std::string> columns = ticket_columns;
    columns.push_back(hash_column);
    return csv_line(columns);
}

bool is_prefix(const std::string &text, const std::string &of) {
    return text.size() < of.size() && of.compare(0, text.size(), text) == 0;
}

} // namespace

std::string ticket_event_line(const TicketEvent &e) {
    return csv_line({std::to_string(e.serial), e.time, e.event, std::to_string(e.ticket), e.detail, e.job});
}

bool parse_tickets(const std::string &text, TicketsFile &out, std::string *why) {
    out = TicketsFile{};
    folder::Lines lines;
    // Many programs append to it, each line in one write under the lock: a
    // line that does not read stays a bad line of its own, the last too.
    const bool ours = folder::read_lines(
        text, folder::LineRule{.bad_last_torn = false},
        [&](std::string_view line, size_t number, std::string *wrong) {
            std::vector<std::string> fields;
            Chain::Link link{number, std::string(line), ""};
            Hash h;
            if (number == 1) {
                if (!split_csv(link.text, fields)) return false;
                out.chain.chained = fields.size() == ticket_columns.size() + 1 && fields.back() == hash_column;
                if (out.chain.chained) fields.pop_back();
                return fields == ticket_columns;
            }
            TicketEvent e;
            if (out.chain.chained && (!split_hash(link.text, link.text, link.hash) || !parse_hex(link.hash, h)))
                *wrong = "it has no hash";
            else if (!split_csv(link.text, fields)) *wrong = "its quoting is broken";
            else if (parse_event(fields, e, wrong)) {
                out.events.push_back(e);
                out.lines.push_back(number);
                if (out.chain.chained) out.chain.links.push_back(std::move(link));
            }
            return true;
        },
        lines);
    if (!ours) {
        *why = "not a tickets.log (its first line is not the header)";
        return false;
    }
    out.bad = std::move(lines.bad);
    out.whole = lines.whole;
    out.torn = lines.torn;
    if (lines.count == 1 && out.torn &&
        (is_prefix(text, tickets_header()) || is_prefix(text, chained_tickets_header())))
        return true; // the header itself cut short: nothing was ever logged
    if (!text.empty() && out.whole == 0) {
        *why = "not a tickets.log (its header is not whole)";
        return false;
    }
    return true;
}

bool read_tickets(const std::string &dir, TicketsFile &f, std::string *why) {
    f = TicketsFile{};
    std::string text;
    // Read only as a regular file: a FIFO put in its place cannot hold the
    // reader (kestavo-ticket, the board, the office's sync).
    if (!folder::read_file(dir + "/" + tickets_name, text, why)) {
        if (errno == ENOENT) return true;
        *why = std::string(tickets_name) + ": " + *why;
        return false;
    }
    if (!parse_tickets(text, f, why)) {
        *why = std::string(tickets_name) + ": " + *why;
        return false;
    }
    return true;
}

namespace {

void apply(TicketState &s, const TicketEvent &e) {
    if (e.event == "void") {
        s.voids_asked++;
        s.void_reason = e.detail;
    } else if (e.event == "reprint") {
        s.reprints_asked++;
    } else if (e.event == "from") {
    } else if (e.event == "sending" || e.event == "unsent") {
        const int step = e.event == "sending" ? 1 : -1;
        if (e.detail == "original") {
            s.originals_sent = std::max(0, s.originals_sent + step);
        } else if (e.detail == "void") {
            s.voids_sent = std::max(0, s.voids_sent + step);
        }
    } else if (e.detail == "original") {
        s.printed = true;
    } else if (e.detail == "reprint") {
        s.reprints_printed++;
    } else {
        s.voids_printed++;
    }
}

} // namespace

TicketState ticket_state(const TicketsFile &f, long ticket) {
    TicketState s;
    for (const TicketEvent &e : f.events)
        if (e.ticket == ticket) apply(s, e);
    return s;
}

std::vector<TicketEvent> marked_originals(const TicketsFile &f) {
    std::vector<TicketEvent> out;
    std::map<long, TicketState> states;
    for (const TicketEvent &e : f.events) {
        TicketState &st = states[e.ticket];
        if (e.event == "printed" && e.detail == "original" && !st.printed && st.originals_sent > 1) out.push_back(e);
        apply(st, e);
    }
    return out;
}

std::vector<PendingPrint> pending_prints(const TicketsFile &f, const std::vector<long> &tickets) {
    // Only what follows the last `from` line counts.
    size_t first = 0;
    long from = 0;
    for (size_t i = 0; i < f.events.size(); i++)
        if (f.events[i].event == "from") first = i + 1, from = f.events[i].ticket;
    const auto events = std::span(f.events).subspan(first);
    // Each ticket's state in one pass over the log.
    std::map<long, TicketState> states;
    for (const TicketEvent &e : events) apply(states[e.ticket], e);

    std::vector<PendingPrint> out;
    for (long t : tickets) {
        const TicketState &st = states[t];
        if (!st.printed && t >= from) out.push_back({t, "original", st.originals_sent > 0, "", ""});
    }
    // The voids and reprints in the order they were asked: the k-th asked
    // of a ticket is owed when fewer than k have been printed.
    std::map<long, int> voids_seen, reprints_seen;
    for (const TicketEvent &e : events) {
        const TicketState &st = states[e.ticket];
        if (e.event == "void") {
            const int k = ++voids_seen[e.ticket];
            if (k > st.voids_printed) out.push_back({e.ticket, "void", k <= st.voids_sent, e.detail, e.time});
        } else if (e.event == "reprint") {
            const int k = ++reprints_seen[e.ticket];
            if (k > st.reprints_printed) out.push_back({e.ticket, "reprint", true, "", e.time});
        }
    }
    return out;
}

int open_tickets(const std::string &dir, std::string *why, std::string *id) {
    const std::string path = dir + "/" + tickets_name;
    bool no_id = false;
    if (id && !read_journal_id(dir, *id, &no_id, why)) return -1;
    bool created = true;
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        // Without blocking: a FIFO put in its place cannot hold the opener.
        fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    struct stat st {};
    if (fd < 0 && errno == EISDIR) errno = EINVAL;
    else if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = EINVAL;
    }
    if (fd < 0) {
        *why = path + ": " + (errno == EINVAL ? "not a regular file" : std::strerror(errno));
        return -1;
    }
    if (created) {
        // The new name is on disk only once its folder is.
        const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool ok = dir_fd >= 0 && ::fsync(dir_fd) == 0;
        const int e = errno;
        if (dir_fd >= 0) ::close(dir_fd);
        if (!ok) {
            *why = dir + ": " + std::strerror(e);
            ::close(fd);
            return -1;
        }
    }
    // The header goes in with the first append (under its lock), so that
    // two programs creating the file at once cannot both write it.
    return fd;
}

bool append_ticket_event(int fd, TicketEvent &e, std::string *why, const std::string &id) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) {
            *why = std::string("tickets.log cannot be locked: ") + std::strerror(errno);
            return false;
        }
    std::string text;
    bool ok = read_fd(fd, text, why);
    if (ok) {
        TicketsFile f;
        std::string data;
        const std::string header = id.empty() ? tickets_header() : chained_tickets_header();
        bool chained = !id.empty();
        if (text.empty()) data = header;
        else if (!parse_tickets(text, f, why)) ok = false;
        else if (f.whole == 0) data = header.substr(text.size()); // the header cut short
        else {
            chained = f.chain.chained;
            if (f.torn) data = "\n"; // a line cut short stays a bad line of its own
        }
        if (ok && chained && id.empty()) {
            *why = "tickets.log is chained, and the journal has no journal.id";
            ok = false;
        }
        if (ok) {
            long last = 0;
            for (const TicketEvent &x : f.events) last = std::max(last, x.serial);
            e.serial = long(f.events.size() + f.bad.size()) + 1 + (f.torn && f.whole ? 1 : 0);
            e.serial = std::max(e.serial, last + 1);
            e.time = local_time(std::time(nullptr));
            std::string line = ticket_event_line(e);
            if (chained) {
                // The line follows the last that reads once the line cut
                // short is ended: written whole but for its line end, that
                // one is a link of the chain too.
                TicketsFile ended;
                std::string wrong;
                const Chain &chain = f.torn && f.whole && parse_tickets(text + "\n", ended, &wrong) ? ended.chain : f.chain;
                Hash head = chain_start(id, tickets_name);
                if (!chain.links.empty()) parse_hex(chain.links.back().hash, head);
                line.pop_back();
                line += "," + hex(chain_next(head, line)) + "\n";
            }
            data += line;
            ok = append_synced(fd, data, why);
            if (!ok) *why = std::string("tickets.log: ") + *why;
        }
    }
    ::flock(fd, LOCK_UN);
    return ok;
}

} // namespace journal
