// schema.h - the kestavo schema in the database: its version and the
// migrations that make it, built into the program from office/migrations/
// (NNN_name.sql, applied in order; the same files are installed in
// share/kestavo/migrations for whoever administers the database).
//
// kestavo.schema_version holds one row per migration applied. A database
// whose schema is newer than the program's migrations is refused by
// --init and by the follower alike: the program would not know its tables.
#pragma once

#include "office/pq.h"

#include <string>
#include <vector>

namespace office::schema {

struct Migration {
    int version;
    const char *name; // the file's name
    const char *sql;
};

// Every migration built in, in order of version (from 1, none missing).
const std::vector<Migration> &migrations();
// The version they make: the last one's.
int latest();

// The version of the database's schema in `version`: 0 when there is none.
pq::Status version(pq::Connection &c, int &version, std::string *why);

enum class Init { done, newer, failed };
// Create the schema or bring it up to latest(), in one transaction under a
// lock, so two at once apply each migration once. `applied` counts the
// migrations applied now (0 when it was up to date: then nothing changed).
// newer: the database's is newer than the program's (`why` says which).
Init init(pq::Connection &c, int &applied, std::string *why);

} // namespace office::schema
