// compare.cpp - the journal beside the office's copy, field by field.
#include "office/compare.h"

#include <algorithm>
#include <cstdlib>

namespace office::compare {

namespace {

// Adds the quotes without doubling any inside `name`, so it is for the tables' own names, not for
// values.
std::string q(const char *name) { return std::string("\"") + name + "\""; }

// The statement comparing `n` rows of `t`: each differing field with the
// office's value.
std::string statement(const Table &t, size_t n) {
    std::string names, values, fields;
    for (size_t i = 0; i < t.columns.size(); i++) names += (i ? ", " : "") + q(t.columns[i].name);
    // `p` runs on across the rows: with 5 columns the second row starts at $6, matching the order
    // in which differences() appends the values.
    for (size_t r = 0, p = 1; r < n; r++) {
        values += r ? ", (" : "(";
        for (size_t i = 0; i < t.columns.size(); i++)
            values += (i ? ", $" : "$") + std::to_string(p++) + "::" + t.columns[i].type;
        values += ")";
    }
    for (size_t i = 3; i < t.columns.size(); i++) { // past site, scale and the key
        const std::string c = q(t.columns[i].name);
        // IS DISTINCT FROM treats two nulls as equal and a null against a value as different; with
        // <> that comparison would be null and the WHERE would drop it.
        fields += std::string(i > 3 ? ", " : "") + "('" + t.columns[i].name + "', h." + c + " IS DISTINCT FROM v." + c +
                  ", coalesce(h." + c + "::text, 'NULL'))";
    }
    const std::string key = q(t.key);
    // The inner join passes over a record the office does not hold, so its absence yields no
    // difference. The lateral VALUES turns each joined pair into one row per field.
    return "WITH v (" + names + ") AS (VALUES " + values + ")\n" + "SELECT v." + key +
           "::text, f.name, f.office FROM v JOIN kestavo." + q(t.name) + " h ON h.site = v.site AND h.scale = v.scale AND h." +
           key + " = v." + key + "\n CROSS JOIN LATERAL (VALUES " + fields +
           ") AS f (name, differs, office) WHERE f.differs ORDER BY v." + key;
}

} // namespace

pq::Status differences(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                       const std::vector<Row> &rows, std::vector<Difference> &found, std::vector<long> &beyond,
                       std::string *why) {
    // Keeps a statement to 30000 parameters, below PostgreSQL's limit of 65535: 8 columns give
    // 3750 rows.
    const size_t batch = std::max<size_t>(1, 30000 / t.columns.size());
    long last = 0;
    for (size_t from = 0; from < rows.size(); from += batch) {
        const size_t n = std::min(batch, rows.size() - from);
        pq::Params params;
        for (size_t r = from; r < from + n; r++) {
            params.insert(params.end(), rows[r].values.begin(), rows[r].values.end());
            // The highest key over all batches, whatever the order of `rows`. With no rows it
            // stays 0, and every positive key held for this site and scale counts as beyond.
            last = std::max(last, rows[r].key);
        }
        pq::Result res;
        const pq::Status st = c.exec(statement(t, n), params, &res, why);
        // Differences from earlier batches stay in `found` when a later one fails.
        if (st != pq::Status::ok) return st;
        for (int i = 0; i < PQntuples(res.get()); i++)
            found.push_back({std::atol(PQgetvalue(res.get(), i, 0)), PQgetvalue(res.get(), i, 1),
                             PQgetvalue(res.get(), i, 2)});
    }
    pq::Result res;
    const pq::Status st = c.exec("SELECT " + q(t.key) + " FROM kestavo." + q(t.name) + " WHERE site = $1 AND scale = $2 AND " +
                                     q(t.key) + " > $3::integer ORDER BY 1",
                                 {site, scale, std::to_string(last)}, &res, why);
    if (st != pq::Status::ok) return st;
    for (int i = 0; i < PQntuples(res.get()); i++) beyond.push_back(std::atol(PQgetvalue(res.get(), i, 0)));
    return st;
}

} // namespace office::compare
