// forward.cpp - batches inserted once, what was skipped compared, the
// position with them.
#include "office/forward.h"

#include "cli/text.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>

namespace office::forward {

namespace {

std::string q(const char *name) { return std::string("\"") + name + "\""; }

// The columns' names, each prefixed with `prefix`, joined by commas.
std::string names(const Table &t, const std::string &prefix) {
    std::string out;
    for (size_t i = 0; i < t.columns.size(); i++) out += (i ? ", " : "") + prefix + q(t.columns[i].name);
    return out;
}

// VALUES for `n` rows of `t`'s columns and `extra` text columns after them.
std::string values(const Table &t, size_t n, size_t extra) {
    std::string out;
    for (size_t r = 0, p = 1; r < n; r++) {
        out += r ? ", (" : "(";
        for (size_t i = 0; i < t.columns.size(); i++)
            out += (i ? ", $" : "$") + std::to_string(p++) + "::" + t.columns[i].type;
        for (size_t i = 0; i < extra; i++) out += ", $" + std::to_string(p++) + "::text";
        out += ")";
    }
    return out;
}

std::string table_name(const Table &t) { return std::string("kestavo.") + q(t.name); }

// Insert where the key is new; the keys skipped come back.
std::string insert_statement(const Table &t, size_t n) {
    const std::string key = q(t.key);
    return "WITH v (" + names(t, "") + ") AS (VALUES " + values(t, n, 0) + "),\n" + " ins AS (INSERT INTO " +
           table_name(t) + " (" + names(t, "") + ") SELECT " + names(t, "v.") + " FROM v ON CONFLICT DO NOTHING" +
           " RETURNING " + key + ")\n" + "SELECT v." + key + "::text FROM v WHERE v." + key + " NOT IN (SELECT " + key +
           " FROM ins)";
}

const std::string conflict_kept = "held with another content";

// The skipped rows compared with those held, read now (a statement of its
// own, so it sees what other sessions committed while the insert waited
// on them); a different content to the conflicts.
std::string compare_statement(const Table &t, size_t n) {
    const std::string key = q(t.key), table = table_name(t);
    return "WITH v (" + names(t, "") + ", journal, line_sha256) AS (VALUES " + values(t, n, 2) + "),\n" +
           " diff AS (SELECT v.site, v.scale, v." + key + "::text AS key, v.journal, v.line_sha256,"
           " row_to_json(h)::text AS database FROM v JOIN " + table + " h ON h.site = v.site AND h.scale = v.scale"
           " AND h." + key + " = v." + key + " WHERE (" + names(t, "h.") + ") IS DISTINCT FROM (" + names(t, "v.") +
           ")),\n" +
           " conf AS (INSERT INTO kestavo.conflicts (kind, site, scale, key, journal, database, reason, line_sha256)"
           " SELECT '" + t.kind + "', site, scale, key, journal, database, '" + conflict_kept +
           "', line_sha256 FROM diff ON CONFLICT DO NOTHING)\n" +
           "SELECT key, journal, database FROM diff";
}

void add_values(pq::Params &params, const Row &r) { params.insert(params.end(), r.values.begin(), r.values.end()); }

pq::Status simple(pq::Connection &c, const char *sql, std::string *why) { return c.exec(sql, {}, nullptr, why); }

// A refused row into the conflicts, with the server's reason; inside the
// savepoint one_row. A line the server cannot hold as text (not UTF-8)
// goes with its bytes escaped, under the hash of the line as it is.
pq::Status set_aside(pq::Connection &c, const Table &t, const Row &r, const std::string &reason, std::string *why) {
    const char *sql = "INSERT INTO kestavo.conflicts (kind, site, scale, key, journal, database, reason, line_sha256)"
                      " VALUES ($1, $2, $3, $4, $5, NULL, $6, $7) ON CONFLICT DO NOTHING";
    const std::string hash = sha256_hex(r.journal);
    pq::Status st = c.exec(sql, {std::string(t.kind), r.values[0], r.values[1], std::to_string(r.key), r.journal,
                                 reason, hash},
                           nullptr, why);
    if (st != pq::Status::refused) return st;
    st = simple(c, "ROLLBACK TO SAVEPOINT one_row", why);
    if (st != pq::Status::ok) return st;
    return c.exec(sql, {std::string(t.kind), cli::printable(*r.values[0]), cli::printable(*r.values[1]),
                        std::to_string(r.key), cli::printable(r.journal), cli::printable(reason), hash},
                  nullptr, why);
}

// The rows `rows[0..n)` inserted; the keys skipped added to `skipped`.
pq::Status insert(pq::Connection &c, const Table &t, const Row *rows, size_t n, std::vector<long> &skipped,
                  std::string *why) {
    pq::Params params;
    params.reserve(n * t.columns.size());
    for (size_t i = 0; i < n; i++) add_values(params, rows[i]);
    pq::Result res;
    const pq::Status st = c.exec(insert_statement(t, n), params, &res, why);
    if (st == pq::Status::ok)
        for (int i = 0; i < PQntuples(res.get()); i++) skipped.push_back(std::atol(PQgetvalue(res.get(), i, 0)));
    return st;
}

// Inside the transaction: each row in a savepoint of its own, a refused
// one set aside.
pq::Status one_by_one(pq::Connection &c, const Table &t, const Row *rows, size_t n, std::vector<long> &skipped,
                      std::vector<Conflict> &found, std::string *why) {
    for (size_t i = 0; i < n; i++) {
        pq::Status st = simple(c, "SAVEPOINT one_row", why);
        if (st != pq::Status::ok) return st;
        std::string reason;
        st = insert(c, t, rows + i, 1, skipped, &reason);
        if (st == pq::Status::refused) {
            st = simple(c, "ROLLBACK TO SAVEPOINT one_row", why);
            if (st == pq::Status::ok) st = set_aside(c, t, rows[i], reason, why);
            if (st == pq::Status::ok) found.push_back({std::to_string(rows[i].key), rows[i].journal, "", reason});
        } else if (st != pq::Status::ok) {
            *why = reason;
        }
        if (st != pq::Status::ok) return st;
    }
    return pq::Status::ok;
}

pq::Status compare(pq::Connection &c, const Table &t, const Row *rows, size_t n, const std::vector<long> &skipped,
                   std::vector<Conflict> &found, std::string *why) {
    if (skipped.empty()) return pq::Status::ok;
    const std::unordered_set<long> was(skipped.begin(), skipped.end());
    pq::Params params;
    size_t m = 0;
    for (size_t i = 0; i <= n; i++) {
        if (m == batch_rows || (i == n && m > 0)) {
            pq::Result res;
            const pq::Status st = c.exec(compare_statement(t, m), params, &res, why);
            if (st != pq::Status::ok) return st;
            for (int k = 0; k < PQntuples(res.get()); k++)
                found.push_back(
                    {PQgetvalue(res.get(), k, 0), PQgetvalue(res.get(), k, 1), PQgetvalue(res.get(), k, 2), ""});
            params.clear();
            m = 0;
        }
        if (i == n || !was.count(rows[i].key)) continue;
        add_values(params, rows[i]);
        params.push_back(rows[i].journal);
        params.push_back(sha256_hex(rows[i].journal));
        m++;
    }
    return pq::Status::ok;
}

// A value in COPY's text form.
void copy_value(std::string &out, const std::optional<std::string> &v) {
    if (!v) {
        out += "\\N";
        return;
    }
    for (char ch : *v) {
        switch (ch) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += ch;
        }
    }
}

// Many rows (a backlog) by COPY into a table of the session's own, then
// one insert from it where the key is new; the keys skipped whose row held
// differs come back (all of them when none was held before: the common
// case costs one insert).
pq::Status insert_copied(pq::Connection &c, const Table &t, const Row *rows, size_t n, std::vector<long> &skipped,
                         std::string *why) {
    const std::string staging = std::string("kestavo_staging_") + t.name, key = q(t.key);
    // Emptied at each commit; made once a connection (its notice that it
    // is there already kept quiet).
    pq::Status st = c.exec("SET LOCAL client_min_messages = warning; CREATE TEMP TABLE IF NOT EXISTS " + staging +
                               " ON COMMIT DELETE ROWS AS SELECT " + names(t, "") + " FROM " + table_name(t) +
                               " WITH NO DATA",
                           {}, nullptr, why);
    if (st != pq::Status::ok) return st;
    std::string data;
    data.reserve(n * 256);
    for (size_t r = 0; r < n; r++) {
        for (size_t i = 0; i < rows[r].values.size(); i++) {
            if (i) data += '\t';
            copy_value(data, rows[r].values[i]);
        }
        data += '\n';
    }
    st = c.copy_in("COPY " + staging + " (" + names(t, "") + ") FROM STDIN", data, why);
    if (st != pq::Status::ok) return st;
    pq::Result res;
    st = c.exec("INSERT INTO " + table_name(t) + " (" + names(t, "") + ") SELECT " + names(t, "") + " FROM " + staging +
                    " ON CONFLICT DO NOTHING",
                {}, &res, why);
    if (st != pq::Status::ok || std::strtoull(PQcmdTuples(res.get()), nullptr, 10) == n) return st;
    // Some were held already: those held with another content, read now
    // (after the insert, so what another session committed meanwhile is
    // seen), are compared again with their journal's lines.
    st = c.exec("SELECT s." + key + "::text FROM " + staging + " s JOIN " + table_name(t) +
                    " h ON h.site = s.site AND h.scale = s.scale AND h." + key + " = s." + key + " WHERE (" +
                    names(t, "h.") + ") IS DISTINCT FROM (" + names(t, "s.") + ")",
                {}, &res, why);
    if (st == pq::Status::ok)
        for (int i = 0; i < PQntuples(res.get()); i++) skipped.push_back(std::atol(PQgetvalue(res.get(), i, 0)));
    return st;
}

pq::Status record_position(pq::Connection &c, const Table &t, const Row &last, const Position &p, std::string *why) {
    return c.exec("WITH p AS (INSERT INTO kestavo.positions (site, scale, source, byte_offset, line_sha256)"
                  " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (site, scale, source) DO UPDATE"
                  " SET byte_offset = EXCLUDED.byte_offset, line_sha256 = EXCLUDED.line_sha256, sent = now())"
                  " INSERT INTO kestavo.contacts (site, scale) VALUES ($1, $2)"
                  " ON CONFLICT (site, scale) DO UPDATE SET contact = now()" +
                      std::string(p.connected ? ", connected = now()" : ""),
                  {last.values[0], last.values[1], std::string(t.source), std::to_string(p.offset), p.line_sha256},
                  nullptr, why);
}

} // namespace

pq::Status position(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                    Position &p, std::string *why) {
    p = Position{};
    pq::Result r;
    const pq::Status st = c.exec("SELECT byte_offset, line_sha256, coalesce(compared > now() - interval '1 day', false)"
                                 " FROM kestavo.positions WHERE site = $1 AND scale = $2 AND source = $3",
                                 {site, scale, std::string(t.source)}, &r, why);
    if (st == pq::Status::ok && PQntuples(r.get()) == 1) {
        p.offset = std::atoll(PQgetvalue(r.get(), 0, 0));
        p.line_sha256 = PQgetvalue(r.get(), 0, 1);
        p.compared_today = *PQgetvalue(r.get(), 0, 2) == 't';
    }
    return st;
}

pq::Status send(pq::Connection &c, const Table &t, const Row *rows, size_t n, const Position *after,
                std::vector<Conflict> &found, std::string *why) {
    std::vector<Conflict> here;
    std::vector<long> skipped;
    pq::Status st = simple(c, "BEGIN", why);
    if (st == pq::Status::ok && n > batch_rows) {
        st = insert_copied(c, t, rows, n, skipped, why);
        if (st == pq::Status::refused || st == pq::Status::failed) {
            // A row the database will not take (or a role that may not make
            // a temporary table): sent again in batches, a refused row found
            // and set aside there, anything else said there; each batch with
            // its position.
            std::string ignored;
            simple(c, "ROLLBACK", &ignored);
            for (size_t at = 0; at < n; at += batch_rows) {
                const size_t m = std::min(batch_rows, n - at);
                Position p = after ? *after : Position{};
                p.offset = rows[at + m - 1].end;
                p.line_sha256 = sha256_hex(rows[at + m - 1].journal);
                st = send(c, t, rows + at, m, after ? &p : nullptr, found, why);
                if (st != pq::Status::ok) return st;
                if (after) p.connected = false;
            }
            return st;
        }
    } else if (st == pq::Status::ok) {
        st = insert(c, t, rows, n, skipped, why);
    }
    if (st == pq::Status::refused) {
        // Find the rows the database will not take, one at a time.
        skipped.clear();
        st = simple(c, "ROLLBACK", why);
        if (st == pq::Status::ok) st = simple(c, "BEGIN", why);
        if (st == pq::Status::ok) st = one_by_one(c, t, rows, n, skipped, here, why);
    }
    if (st == pq::Status::ok) st = compare(c, t, rows, n, skipped, here, why);
    if (st == pq::Status::ok && after && n > 0) st = record_position(c, t, rows[n - 1], *after, why);
    if (st == pq::Status::ok) st = simple(c, "COMMIT", why);
    if (st == pq::Status::ok) {
        found.insert(found.end(), here.begin(), here.end());
        return st;
    }
    if (c.is_open() && st != pq::Status::signalled) {
        std::string ignored;
        simple(c, "ROLLBACK", &ignored);
    }
    return st;
}

pq::Status contact(pq::Connection &c, const std::string &site, const std::string &scale, bool connected,
                   std::string *why) {
    return c.exec(std::string("INSERT INTO kestavo.contacts (site, scale) VALUES ($1, $2)"
                              " ON CONFLICT (site, scale) DO UPDATE SET contact = now()") +
                      (connected ? ", connected = now()" : ""),
                  {site, scale}, nullptr, why);
}

pq::Status held_beyond(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                       long last, std::vector<Conflict> &found, std::string *why) {
    static const std::string reason = "held by the office, no longer in the journal";
    const std::string key = q(t.key), table = std::string("kestavo.") + q(t.name);
    pq::Result r;
    const pq::Status st = c.exec(
        "WITH h AS (SELECT " + key + "::text AS key, row_to_json(x)::text AS database FROM " + table +
            " x WHERE site = $1 AND scale = $2 AND " + key + " > $3::integer),\n"
            " conf AS (INSERT INTO kestavo.conflicts (kind, site, scale, key, journal, database, reason, line_sha256)"
            " SELECT '" + t.kind + "', $1, $2, key, '', database, $4, $5 FROM h ON CONFLICT DO NOTHING)\n"
            "SELECT key, database FROM h ORDER BY key::integer",
        {site, scale, std::to_string(last), reason, sha256_hex("")}, &r, why);
    if (st != pq::Status::ok) return st;
    for (int i = 0; i < PQntuples(r.get()); i++)
        found.push_back({PQgetvalue(r.get(), i, 0), "", PQgetvalue(r.get(), i, 1), reason});
    return st;
}

pq::Status compared(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                    std::string *why) {
    return c.exec("INSERT INTO kestavo.positions (site, scale, source, byte_offset, line_sha256, compared)"
                  " VALUES ($1, $2, $3, 0, '', now()) ON CONFLICT (site, scale, source) DO UPDATE SET compared = now()",
                  {site, scale, std::string(t.source)}, nullptr, why);
}

} // namespace office::forward
