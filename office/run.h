// run.h - kestavo-sync's follower: a journal's folder read as it grows and
// every record forwarded to the database, which is the only cursor.
//
// At start and after every reconnect the program asks the database how far
// it holds this scale's records of each table and sends what follows; at
// start it first sends the whole journal again (in batches: the statement
// compares what is held and inserts what is missing), so a record changed
// since, or a copy of the folder restored from a backup, is found and
// nothing is doubled. It keeps nothing of its own on disk and only reads
// the folder.
//
// While the database is away (not started, restarting, the network down,
// a failover) it tries again after 0.1 s, 0.2 s, ... up to 30 s, asleep in
// between (no timer but that one, the journal not watched), then catches up
// in batches; kestavo, the board and the ticket printer go on without it.
#pragma once

#include <string>

namespace office {

struct Options {
    std::string dir;      // the journal's folder
    std::string site;     // the site file's site and scale
    std::string scale;
    std::string conninfo; // libpq's, without a password
};

// Follow `o.dir` and forward its records until `stop_fd` is readable (a
// signalfd). The exit status: exit_status::ok when stopped; refused for
// the set-up (the folder cannot be watched, the schema is missing, older
// or newer); failed when the database refused a statement for another
// reason than a record's data (a privilege, a table dropped).
int run(const Options &o, int stop_fd);

} // namespace office
