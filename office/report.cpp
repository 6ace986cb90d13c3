// report.cpp - the office's report from the database.
#include "office/report.h"

#include "eid/tags.h"
#include "journal/lots.h"
#include "journal/report.h"
#include "site/site.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace office {

namespace {

// An empty filter becomes SQL NULL, which the queries' "IS NULL OR" tests take as no filter.
// Passed on as an empty string, it would match only rows whose site is empty.
std::optional<std::string> or_null(const std::string &s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// Sums kept at three levels: a scale's lots go into its own Totals, those into the site's, and the
// sites' into the grand total. No average is kept, since averages of different-sized lots cannot
// be added up.
struct Totals {
    size_t lots = 0;
    double head = 0, weight = 0;
    void add(const Totals &t) {
        lots += t.lots;
        head += t.head;
        weight += t.weight;
    }
};

std::string totals_line(const std::string &what, const Totals &t) {
    // Weighted by head, as it comes from the sums, and rounded to the nearest whole with halves
    // going up: weight 1001 over 2 head is 500.5 and prints 501. Without any head it is 0, which
    // avoids a division by zero.
    const long average = t.head > 0 ? long(std::floor(t.weight / t.head + 0.5)) : 0;
    return what + " totals: " + std::to_string(t.lots) + (t.lots == 1 ? " lot, " : " lots, ") +
           journal::number_text(t.head) + " head, weight " + journal::number_text(t.weight) + ", average " +
           std::to_string(average) + " per head\n";
}

// The columns are read by position in office_report, 0 to 14, so a column added or moved here must
// be followed there. The casts on the parameters give them a type even when they are NULL, as exec
// sends none. to_char fixes the form of the time whatever the session's date style.
const char *lots_query =
    "SELECT site, scale, ticket, to_char(local_time, 'YYYY-MM-DD\"T\"HH24:MI:SS'), run, lot, head, calves,"
    " calf_weight, weight_before_shrinkage, shrinkage_rate, shrinkage_taken, weight, average,"
    " array_to_string(draft_weights, '+')"
    " FROM kestavo.lots l"
    " WHERE ($1::text IS NULL OR site = $1) AND ($2::text IS NULL OR scale = $2)"
    " AND ($3::date IS NULL OR local_time::date = $3::date)"
    " ORDER BY site, scale, ticket";

// The voids and reprints asked for, as tickets.log has them.
const char *asked_query =
    "SELECT site, scale, ticket, serial, to_char(local_time, 'YYYY-MM-DD\"T\"HH24:MI:SS'), event, detail"
    " FROM kestavo.ticket_events"
    " WHERE event IN ('void', 'reprint') AND ($1::text IS NULL OR site = $1) AND ($2::text IS NULL OR scale = $2)"
    " ORDER BY site, scale, serial";

// The EID tags of the scales that read them, each lot's in the order of
// their first reads.
const char *tags_query =
    "SELECT site, scale, ticket, tag, kind, reads, to_char(first_time, 'YYYY-MM-DD\"T\"HH24:MI:SS'),"
    " to_char(last_time, 'YYYY-MM-DD\"T\"HH24:MI:SS'), twice FROM kestavo.tags"
    " WHERE ($1::text IS NULL OR site = $1) AND ($2::text IS NULL OR scale = $2)"
    " ORDER BY site, scale, ticket, line";

// No date is taken, so the conflicts of the whole period are listed even under a report for one
// day.
const char *conflicts_query =
    "SELECT site, scale, kind, key, reason FROM kestavo.conflicts"
    " WHERE ($1::text IS NULL OR site = $1) AND ($2::text IS NULL OR scale = $2)"
    " ORDER BY site, scale, kind, key, found";

} // namespace

// All four queries run before `out` is touched, so on any failure the caller's text is as it was
// and the status is passed on. The lots decide which sites and scales appear; events and tags are
// only attached to them.
pq::Status office_report(pq::Connection &c, const ReportFilter &f, std::string &out, std::string *why) {
    pq::Result lots;
    pq::Status st = c.exec(lots_query, {or_null(f.site), or_null(f.scale), or_null(f.date)}, &lots, why);
    if (st != pq::Status::ok) return st;
    pq::Result asked;
    st = c.exec(asked_query, {or_null(f.site), or_null(f.scale)}, &asked, why);
    if (st != pq::Status::ok) return st;
    pq::Result tag_rows;
    st = c.exec(tags_query, {or_null(f.site), or_null(f.scale)}, &tag_rows, why);
    if (st != pq::Status::ok) return st;
    pq::Result conflicts;
    st = c.exec(conflicts_query, {or_null(f.site), or_null(f.scale)}, &conflicts, why);
    if (st != pq::Status::ok) return st;

    // Each scale's lots in ticket order, sites and scales in order, with
    // the notes of its tickets as the day report takes them.
    struct Scale {
        std::vector<journal::LotRecord> lots;
        journal::TicketNotes notes;
        bool tagged = false; // the scale reads EID tags: some reached the database
        // Keyed by ticket number; within a ticket the tags keep the query's order.
        std::map<int, std::vector<eid::LotTag>> tags;
    };
    // Sites and scales are printed in the order of these maps, by plain string comparison,
    // whatever collation the database sorts with. Only the order inside one scale comes from the
    // queries.
    std::map<std::string, std::map<std::string, Scale>> sites;
    // A borrowed pointer, moved from result to result below; the Result objects above own the rows
    // and must outlive its use.
    PGresult *r = lots.get();
    for (int i = 0; i < PQntuples(r); i++) {
        // Copies the text out of the result. libpq gives an empty string for NULL, so a NULL
        // number is read as 0.
        auto v = [&](int col) { return std::string(PQgetvalue(r, i, col)); };
        // The one place where a site or scale is created, so each scale in the report has at least
        // one lot.
        Scale &sc = sites[v(0)][v(1)];
        journal::LotRecord lot;
        lot.ticket = std::atoi(v(2).c_str());
        lot.time = v(3);
        lot.run = std::atoi(v(4).c_str());
        lot.lot = std::atoi(v(5).c_str());
        lot.head = std::atof(v(6).c_str());
        lot.calves = std::atof(v(7).c_str());
        lot.calf_weight = std::atof(v(8).c_str());
        lot.weight_before_shrinkage = std::atof(v(9).c_str());
        lot.shrinkage_rate = std::atof(v(10).c_str());
        lot.shrinkage_taken = v(11) == "t";
        lot.weight = std::atoi(v(12).c_str());
        lot.average = std::atoi(v(13).c_str());
        const std::string weights = v(14);
        // Splits the joined draft weights: "410.5+398" gives 410.5, then 398, and the last piece
        // ends at the string's end. An empty string adds nothing.
        for (size_t at = 0; at < weights.size();) {
            size_t end = weights.find('+', at);
            if (end == std::string::npos) end = weights.size();
            lot.scale_weights.push_back(std::atof(weights.substr(at, end - at).c_str()));
            at = end + 1;
        }
        // Every ticket goes in, voided ones too, since the voids are read only afterwards.
        sc.notes.numbers.push_back(lot.ticket);
        sc.lots.push_back(std::move(lot));
    }
    r = asked.get();
    for (int i = 0; i < PQntuples(r); i++) {
        auto v = [&](int col) { return std::string(PQgetvalue(r, i, col)); };
        // find and not [], which would create an empty site for an event whose lots the filter
        // left out.
        auto site = sites.find(v(0));
        if (site == sites.end()) continue;
        auto scale = site->second.find(v(1));
        if (scale == site->second.end()) continue; // no lot of that scale in the report
        journal::TicketEvent e;
        e.ticket = std::atol(v(2).c_str());
        e.serial = std::atol(v(3).c_str());
        e.time = v(4);
        e.event = v(5);
        e.detail = v(6);
        // Events are not filtered by date, so a lot weighed on the report's day and voided on a
        // later one still counts as voided. If a ticket has several voids, the one with the
        // highest serial gives the detail.
        if (e.event == "void") scale->second.notes.voided[e.ticket] = e.detail;
        scale->second.notes.asked.push_back(e);
    }

    r = tag_rows.get();
    for (int i = 0; i < PQntuples(r); i++) {
        auto v = [&](int col) { return std::string(PQgetvalue(r, i, col)); };
        auto site = sites.find(v(0));
        if (site == sites.end()) continue;
        auto scale = site->second.find(v(1));
        if (scale == site->second.end()) continue;
        eid::LotTag t;
        t.tag.number = v(3);
        // A tag of a kind not known here is passed over before `tagged` is set, so such rows alone
        // do not bring up the tag section.
        if (!eid::kind_from_name(v(4), &t.tag.kind)) continue;
        t.reads = std::atoi(v(5).c_str());
        t.first = v(6);
        t.last = v(7);
        t.twice = v(8) == "t";
        scale->second.tagged = true;
        scale->second.tags[std::atoi(v(2).c_str())].push_back(t);
    }

    out = "Kestavo lots" + (f.date.empty() ? std::string() : " of " + f.date) + ": the office's database\n";
    if (sites.empty()) out += f.date.empty() ? "\nNo lots.\n" : "\nNo lots on " + f.date + ".\n";
    Totals all;
    for (const auto &[site, scales] : sites) {
        Totals site_totals;
        for (const auto &[scale, sc] : scales) {
            out += "\n" + journal::report(sc.lots, "Site " + site + ", scale " + scale, f.date, &sc.notes);
            Totals t;
            std::vector<std::string> voided;
            site::Site named;
            named.scale = scale;
            for (const auto &lot : sc.lots) {
                // Voided lots stay in the list given to the day report above and are left out only
                // of the sums. With ticket 12 of 40 head and ticket 13 of 38 voided, the line says
                // 1 lot, 40 head, and 13 is named below it.
                if (sc.notes.voided.count(lot.ticket)) {
                    voided.push_back(site::ticket_id(named, lot.ticket));
                    continue;
                }
                t.lots++;
                t.head += lot.head;
                t.weight += lot.weight;
            }
            out += "\n" + totals_line("Scale " + scale, t);
            if (!voided.empty()) {
                out += "  left out of the totals: " + std::to_string(voided.size()) +
                       (voided.size() == 1 ? " voided ticket (" : " voided tickets (");
                for (size_t i = 0; i < voided.size(); i++) out += (i ? ", " : "") + voided[i];
                out += ")\n";
            }
            if (sc.tagged) out += eid::tags_report(sc.lots, sc.tags);
            site_totals.add(t);
        }
        out += "\n" + totals_line("Site " + site, site_totals);
        all.add(site_totals);
    }
    // With a single site this line would only repeat that site's totals.
    if (sites.size() > 1) out += "\n" + totals_line("All sites", all);

    r = conflicts.get();
    // Outside the loop over sites, so conflicts are shown even when the filter finds no lots.
    if (PQntuples(r) > 0) {
        out += "\nConflicts found by kestavo-sync (both versions in kestavo.conflicts): " +
               std::to_string(PQntuples(r)) + "\n";
        for (int i = 0; i < PQntuples(r); i++) {
            auto v = [&](int col) { return std::string(PQgetvalue(r, i, col)); };
            const std::string kind = v(2);
            const std::string what = kind == "lot"            ? "ticket "
                                     : kind == "ticket_event" ? "ticket event "
                                     : kind == "tag_read"     ? "tags.csv line "
                                                              : "zero check ";
            out += "  Site " + v(0) + ", scale " + v(1) + ", " + what + v(3) + ": " + v(4) + "\n";
        }
    }
    return pq::Status::ok;
}

} // namespace office
