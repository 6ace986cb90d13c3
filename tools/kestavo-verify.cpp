// kestavo-verify.cpp - kestavo-verify: a journal's records checked, and a
// ticket in hand found by its record id.
#include "cli/cli.h"
#include "cli/status.h"
#include "cli/text.h"
#include "journal/chain.h"
#include "journal/events.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/verify.h"
#include "journal/zero.h"
#include "site/site.h"
#ifdef KESTAVO_OFFICE
#include "office/compare.h"
#include "office/connect.h"
#endif

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Reads and checks a journal folder, then reports in text and in the exit status. main has
// journal::check_journal do the checking, and the one JournalCheck it returns is handed to
// whichever report was asked for. With --ticket, find_ticket answers alone; otherwise report_files
// lists the files and, with --db, against_office sets the journal's rows beside the database's.
// Each report is built as one string and leaves through put. The status is ok only when the whole
// journal holds and the ticket or the office's copy agrees too, refused when the journal cannot be
// read, and failed when something differs or is not found.
constexpr const char *about =
    R"(Checks the records of a kestavo journal (DIR of kestavo --journal DIR):
every record of lots.csv, zero.csv, tickets.log and events.log carries the
hash of itself and of the record before it, from the journal's own id. Says
for each file whether its chain holds, and where it breaks what is there:
the line, its ticket, the line as it stands. With --ticket, finds a ticket
in hand by its record id (R2-000123 3F9A-C01B, as the ticket prints it, or
the ticket's number alone) and prints the record as the journal holds it,
whether its id matches, and its ticket events.
)";

constexpr const char *after = R"(A journal begun before the chain is reported unchained: its records
cannot be checked. A lots.csv shorter than when kestavo last started on it,
or missing a lot the key log shows was written, is changed too. Removing
the last records of a day shows only against a copy of the journal's head
held elsewhere: the office's database of kestavo-sync.
)";

// Reports quote lines of the journal and words of the command line, so the text goes through
// cli::printable_lines before it reaches the terminal.
void put(const std::string &s) {
    const std::string shown = cli::printable_lines(s);
    // Written by length, not as a format, so a percent sign in a quoted line is printed as it
    // stands.
    std::fwrite(shown.data(), 1, shown.size(), stdout);
}

// A record id as a ticket shows it, typed back: [SCALE-]NUMBER[ HASH],
// the hash 8 hex digits in two groups of 4, spaces or hyphens between.
struct WantedId {
    std::string scale;      // as given, or empty
    // From 1 to 999999999 once parse_id has filled it; 0 is never a wanted ticket.
    long number = 0;
    std::string hash;       // upper case XXXX-XXXX, or empty
};

// Either case passes here; parse_id turns the hash to upper case afterwards, so that it compares
// equal to journal::short_id.
bool hex4(const std::string &s) {
    if (s.size() != 4) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Splits the text at hyphens and spaces, takes a hash off the end if there is one, and reads what
// is left as an optional scale and a number. "R2-000123 3f9a-c01b" splits into R2, 000123, 3f9a
// and c01b, giving hash 3F9A-C01B, number 123 and scale R2. Text of another shape gives nullopt,
// which find_ticket turns into a usage error.
std::optional<WantedId> parse_id(const std::string &text) {
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == '-' || c == ' ') {
            // A new part is begun only after a filled one, so leading or doubled separators make
            // no empty parts.
            if (!parts.back().empty()) parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    // A separator at the end leaves one empty part behind, and so does empty text; for empty text
    // the list is then empty and is refused below.
    if (parts.back().empty()) parts.pop_back();
    WantedId w;
    // At least three parts, so that a number remains in front of the hash. "12 1234 5678" is
    // ticket 12 with hash 1234-5678, but "1234 5678" is scale 1234 and ticket 5678.
    if (parts.size() >= 3 && hex4(parts[parts.size() - 1]) && hex4(parts[parts.size() - 2])) {
        w.hash = parts[parts.size() - 2] + "-" + parts[parts.size() - 1];
        for (char &c : w.hash) c = char(std::toupper(static_cast<unsigned char>(c)));
        parts.resize(parts.size() - 2);
    }
    if (parts.empty() || parts.size() > 2) return std::nullopt;
    const std::string &n = parts.back();
    // Digits only, and at most nine of them, so std::stol cannot throw: 999999999 fits even a
    // 32-bit long.
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    w.number = std::stol(n);
    if (w.number < 1) return std::nullopt;
    if (parts.size() == 2) w.scale = parts[0];
    return w;
}

std::string with_ticket(const journal::FileCheck::Fault &f) {
    std::string s = f.line ? "line " + std::to_string(f.line) : std::string("the file");
    if (!f.ticket.empty()) s += " (ticket " + f.ticket + ")";
    return s;
}

void report_files(const journal::JournalCheck &c) {
    std::string out;
    for (const journal::FileCheck &f : c.files) {
        out += f.name + ": " + journal::state_name(f.state);
        // An unreadable file gives its reason in place of a record count; a missing one gives its
        // state alone.
        if (f.state == journal::FileCheck::State::unreadable) out += " (" + f.why + ")";
        else if (f.state != journal::FileCheck::State::missing)
            out += " (" + std::to_string(f.records) + (f.records == 1 ? " record)" : " records)");
        out += "\n";
        for (const journal::FileCheck::Fault &x : f.faults) {
            out += "  " + with_ticket(x) + ": " + x.why + "\n";
            if (!x.text.empty()) out += "    " + x.text + "\n";
        }
    }
    put(out);
}

// What kestavo-verify DIR --ticket ID says.
int find_ticket(const std::string &dir, const journal::JournalCheck &c, const std::string &given) {
    const std::optional<WantedId> w = parse_id(given);
    if (!w) cli::usage_error("--ticket needs a record id (R2-000123 3F9A-C01B) or a ticket's number");
    const journal::FileCheck &lots = c.file(journal::lots_name);
    std::string out;
    bool found = false, matches = false;
    // Does not stop at the first match: when a number stands on several lines, each is printed,
    // unless a hash was given to choose between them.
    for (size_t i = 0; i < c.lots.records.size(); i++) {
        if (journal::ticket_number(c.lots, i) != w->number) continue;
        const size_t line = c.lots.lines[i];
        journal::Hash h;
        const bool chained = journal::record_hash(c, line, h);
        const bool trusted = lots.first_untrusted == 0 || line < lots.first_untrusted;
        // An unchained record has no id, so a search that names a hash passes it over.
        const std::string id = chained ? journal::short_id(h) : "";
        if (!w->hash.empty() && (!chained || id != w->hash)) continue; // another record's id
        found = true;
        const journal::LotRecord &r = c.lots.records[i];
        out += "ticket " + std::to_string(w->number) + ", " + journal::lots_name + " line " + std::to_string(line) + "\n";
        if (!chained) out += "  unchained: lots.csv was begun before the chain, its record cannot be checked\n";
        else if (!trusted) out += "  its id " + id + ": the chain does not hold to it, the record was changed after it was written\n";
        else out += "  its id " + id + (w->hash.empty() ? "" : " matches") + "; the chain holds to it\n";
        // One chained and trusted record is enough. An unchained one is printed, but does not by
        // itself make the answer ok.
        matches = matches || (chained && trusted);
        std::string weights;
        // Several scale weights are joined by plus signs, as in 5200+4800.
        for (double x : r.scale_weights) weights += (weights.empty() ? "" : "+") + journal::number_text(x);
        out += "  time " + r.time + ", run " + std::to_string(r.run) + ", lot " + std::to_string(r.lot) + "\n";
        out += "  head " + journal::number_text(r.head) + ", calves " + journal::number_text(r.calves) + " of " +
               journal::number_text(r.calf_weight) + ", scale weights " + weights + "\n";
        out += "  shrinkage " + journal::number_text(r.shrinkage_rate) + "% " + (r.shrinkage_taken ? "taken" : "not taken") +
               ", weight " + std::to_string(r.weight) + ", average " + std::to_string(r.average) + "\n";
        if (!r.weigher.empty()) out += "  weigher " + r.weigher + "\n";
    }
    if (!found) {
        put("no such record: " + given + "\n");
        return exit_status::failed;
    }
    journal::EventsFile events;
    std::string why;
    // An events log that cannot be read leaves out this line only; the record found above is still
    // printed.
    if (journal::read_events(dir, events, &why)) {
        // Asked once, for the first record with this number. The index counts from 0, so i + 1 is
        // the record's place counted from 1.
        for (size_t i = 0; i < c.lots.records.size(); i++)
            if (journal::ticket_number(c.lots, i) == w->number && c.lots.chain.chained) {
                out += "  Events " + std::to_string(journal::events_before(events, long(i) + 1)) + "\n";
                break;
            }
    }
    journal::TicketsFile tickets;
    if (journal::read_tickets(dir, tickets, &why)) {
        std::string list;
        for (const journal::TicketEvent &e : tickets.events) {
            // Other kinds of event for this ticket are passed over and do not count as ticket
            // events in the list.
            if (e.ticket != w->number || (e.event != "printed" && e.event != "void" && e.event != "reprint")) continue;
            const std::string what = e.event == "printed" ? "printed " + e.detail
                                     : e.event == "void"  ? "void asked" + (e.detail.empty() ? "" : ": " + e.detail)
                                                          : "reprint asked";
            list += "  " + e.time + " " + what + "\n";
        }
        out += list.empty() ? "no ticket events\n" : "ticket events:\n" + list;
    }
    put(out);
    // The whole journal must hold, not just this record: a matching ticket still ends in failed
    // when the chain is broken elsewhere.
    return matches && c.holds() ? exit_status::ok : exit_status::failed;
}

// The journal beside the office's copy of its site and scale: each field
// the office holds otherwise, and the records it holds that the journal no
// longer has. Whether all agree.
bool against_office(const std::string &dir, const journal::JournalCheck &c, const std::string &conninfo,
                    const std::string &site_file) {
#ifdef KESTAVO_OFFICE
    site::Site s;
    std::string why;
    if (!site::read_site(site_file, s, &why)) cli::fail(why);
    office::pq::Connection conn;
    office::connect_once(conn, conninfo);
    journal::TicketsFile tickets;
    journal::ZeroFile zero;
    // A file that cannot be read is compared as one without records, so nothing half read goes
    // into the rows.
    if (!journal::read_tickets(dir, tickets, &why)) tickets = {};
    if (!journal::read_zero(dir, zero, &why)) zero = {};
    struct Part {
        const office::Table &table;
        std::vector<office::Row> rows;
        // Kept in step with lines: the same index in both means the same record.
        std::vector<size_t> lines; // each row's line
    };
    // The second and third parts start without rows and are filled below by index, so the order of
    // this list must not change without those loops.
    std::vector<Part> parts = {{office::lots_table, office::lot_rows(c.lots, s.site, s.scale), c.lots.lines},
                               {office::ticket_events_table, {}, tickets.lines},
                               {office::zero_checks_table, {}, zero.lines}};
    // One hash for each entry of lines, in the same order, so index i names an event, its line and
    // its hash together.
    const std::vector<std::string> event_hashes = journal::hashes_of(tickets.chain, tickets.lines);
    for (size_t i = 0; i < tickets.events.size(); i++)
        parts[1].rows.push_back(office::event_row(tickets.events[i], s.site, s.scale, event_hashes[i]));
    const std::vector<std::string> zero_hashes = journal::hashes_of(zero.chain, zero.lines);
    for (size_t i = 0; i < zero.records.size(); i++)
        parts[2].rows.push_back(office::zero_row(zero.records[i], s.site, s.scale, zero_hashes[i]));
    std::string out = "the office's copy of site " + s.site + ", scale " + s.scale + ":";
    bool same = true;
    for (const Part &p : parts) {
        std::vector<office::compare::Difference> found;
        std::vector<long> beyond;
        if (office::compare::differences(conn, p.table, s.site, s.scale, p.rows, found, beyond, &why) !=
            office::pq::Status::ok)
            cli::fail("the database: " + why, exit_status::failed);
        for (const auto &d : found) {
            // A difference names its row by key only, so the line is looked up again through the
            // rows. It stays 0 if no row has the key.
            size_t line = 0;
            for (size_t i = 0; i < p.rows.size(); i++)
                if (p.rows[i].key == d.key && i < p.lines.size()) line = p.lines[i];
            out += "\n  " + std::string(p.table.source) + " line " + std::to_string(line) + " (" + p.table.key + " " +
                   std::to_string(d.key) + "): " + d.column + " differs from the office's copy (office: " + d.office +
                   ")";
        }
        for (long k : beyond)
            out += "\n  " + std::string(p.table.source) + ": " + p.table.key + " " + std::to_string(k) +
                   " held by the office, no longer in the journal";
        // Every table is compared even after one has differed, so the report is complete.
        same = same && found.empty() && beyond.empty();
    }
    // Each finding begins with its own line break, so without any, " the same" ends up on the
    // heading's line.
    put(out + (same ? " the same\n" : "\n"));
    return same;
#else
    (void)dir, (void)c, (void)conninfo, (void)site_file;
    // cli::fail must not return: this branch gives the function no value.
    cli::fail("this kestavo-verify was built without PostgreSQL's libpq: --db is not available");
#endif
}

} // namespace

int main(int argc, char **argv) {
    std::string dir, ticket, site_file;
    std::optional<std::string> conninfo;
    cli::parse({"kestavo-verify",
                "[--ticket ID] [--db CONNINFO --site FILE] DIR",
                about,
                {{"--ticket", "ID", "the record of the ticket with this id\n(R2-000123 3F9A-C01B) or number",
                  [&](const char *v) { ticket = v; }},
#ifdef KESTAVO_OFFICE
                 office::db_option(conninfo, "compare with the office's copy in this database"),
#else
                 {"--db", "CONNINFO", "compare with the office's copy in this database",
                  [&](const char *v) { conninfo = v; }},
#endif
                 {"--site", "FILE", "with --db, the site file naming the site and scale",
                  [&](const char *v) { site_file = v; }}},
                [&](const char *operand) {
                    if (!dir.empty()) cli::usage_error("one journal at a time");
                    dir = operand;
                },
                after},
               argc, argv);
    if (dir.empty()) cli::usage_error("name the journal's folder");
    // True when exactly one of the two was given. An empty CONNINFO still counts as given, an
    // empty FILE does not.
    if (conninfo.has_value() != !site_file.empty()) cli::usage_error("--db and --site go together");
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) cli::fail("cannot read " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) cli::fail(dir + ": not a folder");
    const journal::JournalCheck c = journal::check_journal(dir);
    if (!ticket.empty()) {
        // In a journal that cannot be read a ticket not found would mean nothing, so the state of
        // the files is shown instead.
        if (!c.readable()) {
            report_files(c);
            return exit_status::refused;
        }
        return find_ticket(dir, c, ticket);
    }
    report_files(c);
    if (!c.readable()) return exit_status::refused;
    // The office is asked even when the chain is broken, so both results are reported before the
    // status is decided.
    const bool same = !conninfo || against_office(dir, c, *conninfo, site_file);
    return c.holds() && same ? exit_status::ok : exit_status::failed;
}
