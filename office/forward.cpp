// forward.cpp - batches inserted once, compared otherwise.
#include "office/forward.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace office::forward {

namespace {

std::string q(const char *name) { return std::string("\"") + name + "\""; }

// The columns' names, each prefixed with `prefix`, joined by commas.
std::string names(const Table &t, const std::string &prefix) {
    std::string out;
    for (size_t i = 0; i < t.columns.size(); i++) out += (i ? ", " : "") + prefix + q(t.columns[i].name);
    return out;
}

const std::string conflict_kept = "held with another content";

// A refused row into the conflicts, with the server's reason.
pq::Status set_aside(pq::Connection &c, const Table &t, const Row &r, const std::string &reason, std::string *why) {
    return c.exec("INSERT INTO kestavo.conflicts (kind, site, scale, key, journal, database, reason)"
                  " VALUES ($1, $2, $3, $4, $5, NULL, $6) ON CONFLICT DO NOTHING",
                  {std::string(t.kind), r.values[0], r.values[1], std::to_string(r.key), r.journal, reason},
                  nullptr, why);
}

pq::Status send_batch(pq::Connection &c, const Table &t, std::vector<Row>::const_iterator from, size_t n,
                      std::vector<Conflict> &found, std::string *why) {
    pq::Params params;
    params.reserve(n * (t.columns.size() + 1));
    for (auto r = from; r != from + long(n); ++r) {
        params.insert(params.end(), r->values.begin(), r->values.end());
        params.push_back(r->journal);
    }
    pq::Result res;
    const pq::Status st = c.exec(statement(t, n), params, &res, why);
    if (st != pq::Status::ok) return st;
    for (int i = 0; i < PQntuples(res.get()); i++)
        found.push_back({PQgetvalue(res.get(), i, 0), PQgetvalue(res.get(), i, 1), PQgetvalue(res.get(), i, 2), ""});
    return st;
}

} // namespace

std::string statement(const Table &t, size_t n) {
    const size_t k = t.columns.size();
    std::string values;
    for (size_t r = 0, p = 1; r < n; r++) {
        values += r ? ", (" : "(";
        for (size_t i = 0; i < k; i++) values += "$" + std::to_string(p++) + "::" + t.columns[i].type + ", ";
        values += "$" + std::to_string(p++) + "::text)";
    }
    const std::string key = q(t.key), table = std::string("kestavo.") + q(t.name);
    // The modifying parts all see the table as it was before the statement,
    // so `diff` compares with the rows held before, never with those this
    // batch inserts.
    return "WITH v (" + names(t, "") + ", journal) AS (VALUES " + values + "),\n" +
           " ins AS (INSERT INTO " + table + " (" + names(t, "") + ") SELECT " + names(t, "v.") +
           " FROM v ON CONFLICT DO NOTHING),\n" +
           " diff AS (SELECT v.site, v.scale, v." + key + "::text AS key, v.journal, row_to_json(h)::text AS database"
           " FROM v JOIN " + table + " h ON h.site = v.site AND h.scale = v.scale AND h." + key + " = v." + key +
           " WHERE (" + names(t, "h.") + ") IS DISTINCT FROM (" + names(t, "v.") + ")),\n" +
           " conf AS (INSERT INTO kestavo.conflicts (kind, site, scale, key, journal, database, reason)"
           " SELECT '" + t.kind + "', site, scale, key, journal, database, '" + conflict_kept +
           "' FROM diff ON CONFLICT DO NOTHING)\n" +
           "SELECT key, journal, database FROM diff";
}

pq::Status cursor(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale, long &key,
                  std::string *why) {
    pq::Result r;
    key = 0;
    const pq::Status st = c.exec("SELECT max(" + q(t.key) + ") FROM kestavo." + q(t.name) +
                                     " WHERE site = $1 AND scale = $2",
                                 {site, scale}, &r, why);
    if (st == pq::Status::ok && PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0))
        key = std::atol(PQgetvalue(r.get(), 0, 0));
    return st;
}

pq::Status send(pq::Connection &c, const Table &t, const std::vector<Row> &rows, size_t batch,
                std::vector<Conflict> &found, size_t &done, std::string *why) {
    done = 0;
    batch = std::clamp<size_t>(batch, 1, std::min(batch_rows, 65535 / (t.columns.size() + 1)));
    while (done < rows.size()) {
        // A key twice in one batch would be compared with neither: a batch
        // ends before a key it already holds (a journal edited by hand).
        size_t n = 0;
        std::vector<long> keys;
        for (; done + n < rows.size() && n < batch; n++) {
            const long key = rows[done + n].key;
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) break;
            keys.push_back(key);
        }
        pq::Status st = send_batch(c, t, rows.begin() + long(done), n, found, why);
        if (st == pq::Status::refused) {
            // Find the rows the database will not take, one at a time.
            for (size_t i = 0; i < n; i++) {
                std::string reason;
                st = send_batch(c, t, rows.begin() + long(done + i), 1, found, &reason);
                if (st == pq::Status::refused) {
                    st = set_aside(c, t, rows[done + i], reason, why);
                    if (st == pq::Status::ok)
                        found.push_back({std::to_string(rows[done + i].key), rows[done + i].journal, "", reason});
                } else if (st != pq::Status::ok) {
                    *why = reason;
                }
                if (st != pq::Status::ok) {
                    done += i;
                    return st;
                }
            }
        } else if (st != pq::Status::ok) {
            return st;
        }
        done += n;
    }
    return pq::Status::ok;
}

} // namespace office::forward
