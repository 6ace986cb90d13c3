// kestavo-report.cpp - kestavo-report: a journal's lots.csv as a table.
#include "cli/cli.h"
#include "cli/status.h"
#include "cli/text.h"
#include "eid/tags.h"
#include "folder/file.h"
#include "journal/lots.h"
#include "journal/report.h"
#include "journal/tickets.h"
#include "journal/verify.h"
#ifdef KESTAVO_OFFICE
#include "office/connect.h"
#include "office/report.h"
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *about =
    R"(Prints the lots of a kestavo journal (DIR of kestavo --journal DIR, or a
lots.csv) as a table of plain text, 80 columns wide, each run with its
totals: lots, head, weight and the average weight per head. Or, with
--db CONNINFO [--only-site S] [--only-scale X], every scale's lots in the
office's database.
)";

constexpr const char *after = R"(A line of lots.csv that does not parse is named on standard error with its
line number and left out.

Where the journal is chained, a last line says whether each file's chain
holds (see kestavo-verify), and a record changed after it was written is
named on standard error.

Where kestavo-ticket prints the journal's tickets (a tickets.log beside
lots.csv), a voided lot is marked VOID with its reason and left out of its
run's totals, which say so, and the voids and reprints asked for are listed
after the runs.

With --db the lots come from the office's PostgreSQL database that
kestavo-sync fills (CONNINFO as libpq takes it, no password): every site
and scale, each run with its totals, a total per scale and per site;
voided tickets left out and counted, conflicts named. --only-site and
--only-scale keep to one site or scale.
)";

// The report on standard output. Its text comes from journals and from rows
// that anyone with a scale's role may have written: a control character
// shows escaped, never reaching the terminal or the printer as itself.
void put(const std::string &out) {
    // The caller hands over the finished report in one piece, so nothing reaches standard output
    // until all of it has been built.
    const std::string shown = cli::printable_lines(out);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
}

// YYYY-MM-DD with a month and a day that can be.
bool is_date(const std::string &s) {
    // The length is tested first, so every fixed index below is inside the string.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    // All eight positions are known to be digits by now, so std::stoi cannot throw here.
    // "2024-13-01" gets this far and is then refused for its month.
    const int month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Marked noreturn, so it relies on cli::usage_error ending the program; a usage_error that came
// back would make this undefined behaviour.
[[noreturn]] void renamed(const char *old, const char *now) {
    cli::usage_error(std::string(old) + " is now " + now + " (a site's or scale's code, with --db)");
}

// The office's report, from the database.
int from_database(const std::string &conninfo, const std::string &site, const std::string &scale,
                  const std::string &date) {
#ifdef KESTAVO_OFFICE
    std::string why, out;
    office::pq::Connection c;
    office::connect_once(c, conninfo);
    // An empty site, scale or date is passed on as it is when its option was not given. Any status
    // but ok ends the program here, before put, so a failed query leaves no partial table on
    // standard output.
    if (office::office_report(c, {site, scale, date}, out, &why) != office::pq::Status::ok)
        cli::fail("the database: " + why, exit_status::failed);
    put(out);
    return 0;
#else
    (void)conninfo, (void)site, (void)scale, (void)date;
    // This branch has no return statement: cli::fail must not come back.
    cli::fail("this kestavo-report was built without PostgreSQL's libpq: --db is not available");
#endif
}

} // namespace

// Options are gathered first, then one of two ways is taken: the database report, or a journal
// read from disk. On the journal way an unreadable file ends the run at once, while a bad line is
// only named on standard error and remembered for the exit status. The text grows in `out` (lots,
// then tags, then chains) and is printed once at the end.
int main(int argc, char **argv) {
    std::string date, path, site, scale;
    std::optional<std::string> conninfo;
    cli::parse({"kestavo-report",
                "[--date YYYY-MM-DD] DIR|FILE",
                about,
                {
                    {"--date", "YYYY-MM-DD", "only the lots of that day",
                     [&](const char *v) {
                         // Checked while parsing, so a `date` that is not empty has the
                         // ten-character form the comparison with the lots' times below counts on.
                         if (!is_date(v)) cli::usage_error("--date needs a day as YYYY-MM-DD");
                         date = v;
                     }},
#ifdef KESTAVO_OFFICE
                    office::db_option(conninfo, "the office's database instead of a journal"),
#else
                    {"--db", "CONNINFO", "the office's database instead of a journal",
                     [&](const char *v) { conninfo = v; }},
#endif
                    {"--only-site", "S", "with --db, only site S", [&](const char *v) { site = v; }},
                    {"--only-scale", "X", "with --db, only scale X", [&](const char *v) { scale = v; }},
                    // The old names of the two, which other programs give a file
                    // and a device: refused with the new ones named.
                    {"--site", "S", "", [](const char *) { renamed("--site", "--only-site"); }},
                    {"--scale", "X", "", [](const char *) { renamed("--scale", "--only-scale"); }},
                },
                [&](const char *operand) {
                    // An empty `path` stands for no operand yet, so a second one is refused
                    // instead of replacing the first.
                    if (!path.empty()) cli::usage_error("one journal at a time");
                    path = operand;
                },
                after},
               argc, argv);
    // Being optional, `conninfo` tells --db with an empty value from no --db at all. Checks
    // between options wait until here because options may come in any order.
    if (conninfo) {
        if (!path.empty()) cli::usage_error("--db or a journal, not both");
        return from_database(*conninfo, site, scale, date);
    }
    if (!site.empty() || !scale.empty()) cli::usage_error("--only-site and --only-scale go with --db");
    if (path.empty()) cli::usage_error("name the journal folder or its lots.csv");
    struct stat st {};
    // A path that cannot be stat'ed is left alone, so that read_file below fails on it and gives
    // the reason.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path += std::string("/") + journal::lots_name;

    std::string text, why;
    journal::LotsFile lots;
    if (!folder::read_file(path, text, &why)) cli::fail("cannot read " + path + ": " + why);
    if (!journal::parse_lots(text, lots, &why)) cli::fail(path + ": " + why);
    for (const auto &[line, what] : lots.bad)
        cli::say(path + " line " + std::to_string(line) + " left out: " + cli::printable(what));
    if (lots.torn) {
        const size_t line = size_t(std::count(text.begin(), text.begin() + long(lots.whole), '\n')) + 1;
        cli::say(path + " line " + std::to_string(line) + " left out: cut short (" + lots.torn_why + ")");
    }
    // The voids and reprints of the journal's tickets, when kestavo-ticket prints them.
    const std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
    journal::TicketsFile tickets;
    if (!journal::read_tickets(dir, tickets, &why)) cli::fail(dir + "/" + why);
    for (const auto &[line, what] : tickets.bad)
        cli::say(dir + "/" + journal::tickets_name + " line " + std::to_string(line) + " left out: " +
                 cli::printable(what));
    // The file's presence decides, not its content: a tickets.log without events still passes
    // notes to the report, while without the file the report gets a null pointer.
    const bool with_tickets = ::access((dir + "/" + journal::tickets_name).c_str(), F_OK) == 0;
    const journal::TicketNotes notes = journal::ticket_notes(lots, tickets);
    const std::string title = "Kestavo lots" + (date.empty() ? std::string() : " of " + date) + ": " + path;
    std::string out = journal::report(lots.records, title, date, with_tickets ? &notes : nullptr);
    // The EID tags of the lots shown, where kestavo --eid keeps them.
    eid::TagsFile tags;
    bool no_tags = true;
    if (!eid::read_tags(dir, tags, &why, &no_tags)) cli::fail(dir + "/" + why);
    for (const auto &[line, what] : tags.bad)
        cli::say(dir + "/" + eid::tags_name + " line " + std::to_string(line) + " left out: " + cli::printable(what));
    if (!no_tags) {
        std::vector<journal::LotRecord> shown;
        // The loop runs by index because ticket_number wants the lot's place among all records,
        // not its place in `shown`. With --date only the first ten characters of the time are
        // compared. The ticket is set on the copy, so `lots` stays as read.
        for (size_t i = 0; i < lots.records.size(); i++)
            if (date.empty() || lots.records[i].time.compare(0, 10, date) == 0) {
                shown.push_back(lots.records[i]);
                shown.back().ticket = journal::ticket_number(lots, i);
            }
        out += eid::tags_report(shown, eid::tags_by_ticket(tags));
    }
    // Whether each file's chain holds, where the journal is chained; a
    // break named on standard error as kestavo-verify names it.
    const journal::JournalCheck check = journal::check_journal(dir);
    std::string chains;
    bool any_chained = false;
    for (const journal::FileCheck &f : check.files) {
        if (f.state == journal::FileCheck::State::missing) continue;
        // One file in any state but unchained is enough for the closing line, which then also
        // names the unchained files beside it.
        any_chained = any_chained || f.state != journal::FileCheck::State::unchained;
        chains += (chains.empty() ? "" : ", ") + f.name + " " + journal::state_name(f.state);
        // Faults are said whether or not the closing line is printed. A line of 0 or an empty
        // ticket means the fault has none, and that part is left out.
        for (const journal::FileCheck::Fault &x : f.faults)
            cli::say(dir + "/" + f.name + (x.line ? " line " + std::to_string(x.line) : std::string()) +
                     (x.ticket.empty() ? "" : " (ticket " + x.ticket + ")") + ": " + cli::printable(x.why));
    }
    if (any_chained) out += "\nChains: " + chains + "\n";
    put(out);
    // A report printed in full can still end as failed: one bad line, a torn end or a chain that
    // does not hold is enough. --date does not narrow this, so a bad line from another day counts
    // too.
    return lots.bad.empty() && !lots.torn && tickets.bad.empty() && tags.bad.empty() && check.holds()
               ? exit_status::ok
               : exit_status::failed;
}
