// status.cpp - every scale's sync as the office sees it.
#include "office/status.h"

#include "cli/text.h"

#include <cstdio>
#include <cstdlib>

namespace office {

namespace {

// Per site and scale: the last contact (UTC) and its age in minutes, the
// last lot's ticket, how long after its time it arrived (seconds), and the
// position sent in lots.csv. A scale given a role but never heard from has
// no contact.
const char *status_query =
    "WITH s AS (SELECT site, scale FROM kestavo.contacts UNION SELECT site, scale FROM kestavo.scale_roles)"
    " SELECT s.site, s.scale,"
    " coalesce(to_char(c.contact AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS'), ''),"
    " coalesce(floor(extract(epoch FROM now() - c.contact) / 60)::text, ''),"
    " coalesce(l.ticket::text, ''),"
    " coalesce(round(extract(epoch FROM l.arrived - l.time)::numeric, 1)::text, ''),"
    " coalesce(p.byte_offset::text, '')"
    " FROM s LEFT JOIN kestavo.contacts c ON c.site = s.site AND c.scale = s.scale"
    " LEFT JOIN LATERAL (SELECT ticket, time, arrived FROM kestavo.lots WHERE site = s.site AND scale = s.scale"
    " ORDER BY ticket DESC LIMIT 1) l ON true"
    " LEFT JOIN kestavo.positions p ON p.site = s.site AND p.scale = s.scale AND p.source = 'lots.csv'"
    " ORDER BY s.site, s.scale";

std::string cell(const std::string &s, size_t width) {
    std::string out = cli::printable(s);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

} // namespace

pq::Status sync_status(pq::Connection &c, int stale_minutes, std::string &out, bool &stale, std::string *why) {
    stale = false;
    pq::Result r;
    const pq::Status st = c.exec(status_query, {}, &r, why);
    if (st != pq::Status::ok) return st;
    out = cell("Site", 8) + " " + cell("Scale", 8) + " " + cell("Last contact (UTC)", 19) + " " +
          cell("Minutes", 7) + " " + cell("Last lot", 8) + " " + cell("Lag (s)", 8) + " " + "Sent (lots.csv)\n";
    for (int i = 0; i < PQntuples(r.get()); i++) {
        auto v = [&](int col) { return std::string(PQgetvalue(r.get(), i, col)); };
        const std::string minutes = v(3);
        const bool late = minutes.empty() || std::atol(minutes.c_str()) >= stale_minutes;
        stale = stale || late;
        out += cell(v(0), 8) + " " + cell(v(1), 8) + " " + cell(v(2).empty() ? "never" : v(2), 19) + " " +
               cell(minutes, 7) + " " + cell(v(4), 8) + " " + cell(v(5), 8) + " " +
               (v(6).empty() ? std::string() : "byte " + v(6)) + (late ? "  STALE" : "") + "\n";
    }
    while (!out.empty() && out.back() == '\n' && out.size() >= 2 && out[out.size() - 2] == ' ') {
        out.pop_back();
        while (!out.empty() && out.back() == ' ') out.pop_back();
        out += '\n';
    }
    return pq::Status::ok;
}

} // namespace office
