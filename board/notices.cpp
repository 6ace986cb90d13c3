// notices.cpp - the board's notices from zero.csv, lots.csv and tickets.log, and
// the lot's tag count from tags.csv, each read on from where the last read ended.
#include "board/notices.h"

#include "eid/tags.h"
#include "folder/file.h"
#include "folder/tail.h"
#include "folder/time.h"
#include "journal/chain.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace board::notices {

bool reads(const char *name) {
    return std::strcmp(name, journal::zero_name) == 0 || std::strcmp(name, journal::lots_name) == 0 ||
           std::strcmp(name, journal::tickets_name) == 0 || std::strcmp(name, eid::tags_name) == 0;
}

namespace {

constexpr long numbers_span = 1L << 24; // ticket numbers kept apart, at most
constexpr size_t kept_lots = 16;        // the latest lots whose tags are counted

} // namespace

bool Numbers::contains(long n) const { return n >= base && n - base < long(has.size()) && has[size_t(n - base)]; }

bool Numbers::add(long n) {
    if (n < 1) return false;
    if (has.empty()) base = n;
    if (n < base) {
        if (base - n + long(has.size()) > numbers_span) return false;
        has.insert(has.begin(), size_t(base - n), false);
        base = n;
    }
    if (n - base >= numbers_span) return false;
    if (n - base >= long(has.size())) has.resize(size_t(n - base) + 1, false);
    if (has[size_t(n - base)]) return false;
    has[size_t(n - base)] = true;
    return true;
}

namespace {

enum class Got { missing, read, bad, too_large };

// Read a slice at a time, parsed and let go: what a long day's file costs in
// memory while it is read.
constexpr size_t slice = 64 * 1024;

// Read `f`, the file at `path`, on from where the last read ended
// (folder::Tail). When it is another file than before, or no longer holds
// what was taken of it, `restart` is called and it is read from its start.
// `take(header, lines)` gets the header and the whole lines after it (none,
// the first time the header alone is whole) and returns the bytes it took
// of them (the rest come again with the next lines), -1 when they are not
// the file's kind.
template <class Restart, class Take>
Got read_on(File &f, const std::string &path, Restart restart, Take take, std::vector<std::string> &unreadable) {
    if (!f.tail) f.tail.emplace(path, slice, max_line);
    const auto forget = [&] {
        if (!f.open) return;
        f.open = false;
        f.header.clear();
        f.lines = 0;
        f.bad = false;
        restart();
    };
    for (;;) {
        std::string lines, why;
        const folder::Tail::Read got = f.tail->read(lines, &why);
        if (got == folder::Tail::Read::missing) {
            forget();
            return Got::missing;
        }
        if (got == folder::Tail::Read::refused && f.tail->opened()) { // a line too long: not its kind
            f.bad = true;
            return Got::bad;
        }
        if (got == folder::Tail::Read::refused) {
            const int e = errno;
            forget();
            if (e == EFBIG) return Got::too_large;
            unreadable.push_back(path + ": " + why);
            return Got::bad;
        }
        if (got == folder::Tail::Read::restarted) forget();
        f.open = true;
        if (got == folder::Tail::Read::same || f.bad) return f.bad ? Got::bad : Got::read;
        size_t at = 0;
        if (f.header.empty()) {
            at = lines.find('\n') + 1;
            f.header = lines.substr(0, at);
        }
        const std::string rest = lines.substr(at);
        const long used = take(f.header, rest);
        if (used < 0) {
            f.bad = true;
            return Got::bad;
        }
        f.lines += long(std::count(rest.begin(), rest.begin() + used, '\n'));
        if (size_t(used) < rest.size()) f.tail->unread(rest.size() - size_t(used));
        if (!f.tail->behind() || used == 0) return Got::read;
    }
}

std::string upper(const char *name) {
    std::string out = name;
    for (char &c : out) c = char(std::toupper(uint8_t(c)));
    return out;
}

} // namespace

void read(Reader &r, const std::string &dir, Clock::time_point now) {
    Facts &f = r.facts;
    f.too_large.clear();
    f.unreadable.clear();
    const auto say = [&](Got g, const char *name) {
        if (g == Got::too_large) f.too_large.push_back(name);
    };

    // zero.csv first: a lot read after a check seen now is one after it.
    bool recount = false;
    bool zero_goes_on = r.zero.open; // read before, and not from its start again
    Got g = read_on(
        r.zero, dir + "/" + journal::zero_name,
        [&] {
            zero_goes_on = false;
            f.zero_checked = f.zero_seen = false;
            r.check_live = false;
            r.check_stamp = -1;
        },
        [&](const std::string &header, const std::string &lines) -> long {
            journal::ZeroFile z;
            std::string why;
            if (!journal::parse_zero(header + lines, z, &why)) return -1;
            f.zero_checked = true;
            if (!z.records.empty()) {
                // Seen as it came (the file was read before): its drafts are
                // the lots after it, its minutes from now. Else its stamp is
                // all there is, and the lots are counted again by theirs.
                const bool live = zero_goes_on;
                r.check_live = live;
                r.check_stamp = folder::time_of(z.records.back().time);
                f.zero_seen = true;
                f.drafts_since = 0;
                if (live) {
                    f.zero_due = now + zero_time;
                } else {
                    const auto age = std::chrono::seconds(std::max<std::time_t>(0, std::time(nullptr) - r.check_stamp));
                    f.zero_due = now + zero_time - std::min<Clock::duration>(age, zero_time);
                    recount = true;
                }
            }
            return long(z.whole) - long(header.size());
        },
        f.unreadable);
    say(g, journal::zero_name);
    if (g != Got::read) {
        f.zero_checked = f.zero_seen = false;
        r.check_live = false;
    }
    if (recount && r.lots.open) {
        r.lots = File{};
        r.lot_tickets = Numbers{};
        f.unprinted = 0;
        f.lots = false;
        f.last = LastLot{};
        r.chain_begun = f.records_changed = false;
    }

    g = read_on(
        r.lots, dir + "/" + journal::lots_name,
        [&] {
            r.lot_tickets = Numbers{};
            f.unprinted = 0;
            f.lots = false;
            f.last = LastLot{};
            f.drafts_since = 0;
            r.chain_begun = f.records_changed = false;
        },
        [&](const std::string &header, const std::string &lines) -> long {
            journal::LotsFile lots;
            std::string why;
            if (!journal::parse_lots(header + lines, lots, &why)) return -1;
            if (lots.chain.chained && !r.chain_begun) {
                std::string id;
                bool no_id = false;
                if (!journal::read_journal_id(dir, id, &no_id, &why) || no_id) f.records_changed = true;
                else r.lots_head = journal::hex(journal::chain_start(id, journal::lots_name));
                r.chain_begun = true;
            }
            for (const journal::Chain::Link &l : lots.chain.links) {
                journal::Hash before{};
                if (!journal::parse_hex(r.lots_head, before) || journal::hex(journal::chain_next(before, l.text)) != l.hash)
                    f.records_changed = true;
                r.lots_head = l.hash;
            }
            for (size_t i = 0; i < lots.records.size(); i++) {
                const journal::LotRecord &rec = lots.records[i];
                // Without a ticket column a lot's number is its line's place in the file.
                const long number = rec.ticket > 0 ? rec.ticket : r.lots.lines + long(lots.lines[i]) - 1;
                if (r.lot_tickets.add(number) && !r.printed.contains(number)) f.unprinted++;
                if (r.check_live || r.check_stamp < 0 || folder::time_of(rec.time) >= r.check_stamp)
                    f.drafts_since += long(rec.scale_weights.size());
                f.lots = true;
                f.last = {rec.run, rec.lot, long(rec.head), long(rec.weight)};
            }
            return long(lots.whole) - long(header.size());
        },
        f.unreadable);
    say(g, journal::lots_name);

    g = read_on(
        r.tickets, dir + "/" + journal::tickets_name,
        [&] {
            f.tickets = false;
            r.printed = Numbers{};
            f.unprinted = 0;
            for (size_t i = 0; i < r.lot_tickets.has.size(); i++) f.unprinted += r.lot_tickets.has[i];
        },
        [&](const std::string &header, const std::string &lines) -> long {
            journal::TicketsFile t;
            std::string why;
            if (!journal::parse_tickets(header + lines, t, &why)) return -1;
            f.tickets = true;
            for (const journal::TicketEvent &e : t.events)
                if (e.event == "printed" && e.detail == "original" && r.printed.add(e.ticket) &&
                    r.lot_tickets.contains(e.ticket))
                    f.unprinted--;
            return long(lines.size());
        },
        f.unreadable);
    say(g, journal::tickets_name);
    if (g != Got::read) f.tickets = false;

    g = read_on(
        r.tags, dir + "/" + eid::tags_name,
        [&] {
            f.tags_read = false;
            f.tags.clear();
        },
        [&](const std::string &header, const std::string &lines) -> long {
            eid::TagsFile t;
            std::string why;
            if (!eid::parse_tags(header + lines, t, &why)) return -1;
            f.tags_read = true;
            for (const eid::TagLine &l : t.records)
                if (l.lot && !l.ticket) f.tags[{l.run, l.lot}]++; // a tag's first read in its lot
            while (f.tags.size() > kept_lots) f.tags.erase(f.tags.begin());
            return long(t.whole) - long(header.size());
        },
        f.unreadable);
    say(g, eid::tags_name);
    if (g != Got::read) {
        f.tags_read = false;
        f.tags.clear();
    }
}

long Facts::tags_of(long run, long lot) const {
    if (!tags_read) return -1;
    const auto it = tags.find({run, lot});
    return it == tags.end() ? 0 : it->second;
}

namespace {

bool zero_due(const Facts &f, long drafts, Clock::time_point now) {
    return f.zero_checked && (!f.zero_seen || f.drafts_since + drafts >= zero_drafts || now >= f.zero_due);
}

} // namespace

std::vector<std::string> at(const Facts &f, long drafts, Clock::time_point now) {
    std::vector<std::string> out;
    if (zero_due(f, drafts, now)) out.push_back("ZERO CHECK DUE");
    if (f.records_changed) out.push_back("RECORDS CHANGED");
    if (f.tickets && f.unprinted > 0)
        out.push_back("PRINTER WAITING: " + std::to_string(f.unprinted) + (f.unprinted == 1 ? " TICKET" : " TICKETS"));
    // Said rather than left out: the notices it would give are not known.
    for (const std::string &name : f.too_large) out.push_back(upper(name.c_str()) + " TOO LARGE TO READ");
    return out;
}

bool next_change(const Facts &f, long drafts, Clock::time_point now, Clock::time_point *when) {
    if (!f.zero_checked || zero_due(f, drafts, now)) return false;
    *when = f.zero_due;
    return true;
}

} // namespace board::notices
