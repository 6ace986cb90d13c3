// schema.cpp - the schema's version, asked and brought up to date.
#include "office/schema.h"

#include <cstdlib>

namespace office::schema {

// Reads the schema's version from the database and applies the built-in migrations above it. Both
// version() and init() take the highest number in kestavo.schema_version through first_number().
// init() works in one transaction on the caller's connection, each migration followed by its own
// row, so the table and the schema change together.
int latest() { return migrations().empty() ? 0 : migrations().back().version; }

namespace {

// The first row's first field as a number.
int first_number(const pq::Result &r) {
    // max() over an empty table still gives one row, holding NULL, so the null test is what makes
    // that 0.
    if (!r || PQntuples(r.get()) < 1 || PQgetisnull(r.get(), 0, 0)) return 0;
    return std::atoi(PQgetvalue(r.get(), 0, 0));
}

bool missing(const std::string &why) {
    // Without the schema or its table the server names what it lacks.
    return why.find("kestavo") != std::string::npos && why.find("does not exist") != std::string::npos;
}

} // namespace

pq::Status version(pq::Connection &c, int &v, std::string *why) {
    pq::Result r;
    v = 0;
    const pq::Status st = c.exec("SELECT max(version) FROM kestavo.schema_version", {}, &r, why);
    // A database without the schema is an answer, not an error: `v` stays 0. `why` must not be
    // null here.
    if (st == pq::Status::failed && missing(*why)) return pq::Status::ok;
    if (st == pq::Status::ok) v = first_number(r);
    return st;
}

Init init(pq::Connection &c, int &applied, std::string *why) {
    applied = 0;
    auto run = [&](const std::string &sql, const pq::Params &params, pq::Result *r = nullptr) {
        return c.exec(sql, params, r, why) == pq::Status::ok;
    };
    auto fail = [&]() {
        const std::string keep = *why;
        std::string ignored;
        // On a closed connection there is nothing to send: the server drops the open transaction
        // itself.
        if (c.is_open()) c.exec("ROLLBACK", {}, nullptr, &ignored);
        *why = keep;
        return Init::failed;
    };
    // The "already exists, skipping" notices of a second --init say nothing.
    if (!run("BEGIN", {}) || !run("SET LOCAL client_min_messages = warning", {}) ||
        !run("CREATE SCHEMA IF NOT EXISTS kestavo", {}) ||
        !run("CREATE TABLE IF NOT EXISTS kestavo.schema_version ("
             " version integer PRIMARY KEY CHECK (version > 0),"
             " name text NOT NULL,"
             " applied timestamptz NOT NULL DEFAULT now())",
             {}) ||
        !run("LOCK TABLE kestavo.schema_version IN EXCLUSIVE MODE", {}))
        return fail();
    pq::Result r;
    // Asked only once the lock is held, so a second run that waited counts the rows the first one
    // committed.
    if (!run("SELECT max(version) FROM kestavo.schema_version", {}, &r)) return fail();
    const int have = first_number(r);
    if (have > latest()) {
        *why = "the database's kestavo schema is version " + std::to_string(have) + ", newer than this program's " +
               std::to_string(latest()) + ": use a newer kestavo-sync";
        // Called for its rollback alone; its result is dropped so the caller gets newer.
        fail();
        return Init::newer;
    }
    for (const Migration &m : migrations()) {
        // With `have` 3 and migrations up to 5, 1 to 3 are skipped, 4 and 5 run, and `applied`
        // ends at 2.
        if (m.version <= have) continue;
        if (!run(m.sql, {})) {
            *why = std::string(m.name) + ": " + *why;
            return fail();
        }
        if (!run("INSERT INTO kestavo.schema_version (version, name) VALUES ($1, $2)",
                 {std::to_string(m.version), std::string(m.name)}))
            return fail();
        applied++;
    }
    if (!run("COMMIT", {})) {
        applied = 0;
        return Init::failed;
    }
    return Init::done;
}

} // namespace office::schema
