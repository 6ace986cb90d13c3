// run.h - kestavo-sync's follower: a journal's folder read as it grows and
// every record forwarded to the database.
//
// The office keeps, per site, scale and file, the journal's position sent
// (the offset after the last line, and that line's SHA-256), written in the
// transaction of the rows. At start the program asks for it, checks that
// its file has that line there (else the file is another: a folder copied
// back, a second PC with the same site file) and reads on from there, or
// from the start; while it runs it reads on from where it is, whatever the
// office holds, so no row of anyone else's can hide or skip a record. The
// rows are keyed and compared, so sending one again changes nothing. Once a
// day at most (at a start), the part of each file sent before is compared
// whole with the office's rows, in the background, after the new records.
//
// The folder is followed by its name: one put in its place is read on from
// the position in it. It only reads the folder.
//
// While the database is away, or failing in any way (read-only, full, too
// slow: every statement has --timeout, every answer --timeout and 5 s), it
// says so once with the count of records waiting and tries again after
// 0.1 s, 0.2 s, ... up to 30 s, asleep in between, until a record is
// committed; then catches up in batches. kestavo, the board and the ticket
// printer go on without it.
#pragma once

#include <string>

namespace office {

struct Options {
    std::string dir;      // the journal's folder
    std::string site;     // the site file's site and scale
    std::string scale;
    std::string conninfo; // libpq's, without a password
    int timeout_ms = 30000; // the most a statement, an answer or a connect may take
};

// Follow `o.dir` and forward its records until `stop_fd` is readable (a
// signalfd). The exit status: exit_status::ok when stopped; refused for
// the set-up (the folder cannot be watched, the schema is missing, older
// or newer); failed when the database refused a statement for another
// reason than a record's data or the moment (a privilege, a table dropped,
// a row-level security policy); internal when the wait itself failed.
int run(const Options &o, int stop_fd);

} // namespace office
