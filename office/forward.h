// forward.h - rows sent to the database so that sending them again, whole
// or in part, any number of times, changes nothing.
//
// Each batch is one transaction: its rows are inserted where the key is
// new, and the rows the insert actually skipped (RETURNING says which) are
// compared, value by value (numerically for numbers, by instant for times),
// with the rows held, read after the insert so that a row another session
// committed meanwhile is seen too. A row held with another content is never
// overwritten: both versions go to kestavo.conflicts. The journal's position
// reached goes in the same transaction, so the office always says exactly
// how far the scale's records were sent. A commit whose answer was lost is
// simply sent again: the second time every row is found held, the same.
#pragma once

#include "office/pq.h"
#include "office/rows.h"

#include <string>
#include <vector>

namespace office::forward {

// The most rows in one statement (a statement takes at most 65535 values).
constexpr size_t batch_rows = 500;
// The most rows in one transaction of a backlog, which goes by COPY into a
// table of the session's own and one insert from it.
constexpr size_t copy_rows = 20000;

// Where a scale's sending stands in one file of its journal.
struct Position {
    long long offset = 0;    // after the line end of the last line sent
    std::string line_sha256; // that line's SHA-256; empty at offset 0
    bool compared_today = false; // the whole file was compared in the last day
    bool connected = false;      // sent with the first rows of a connection: its start recorded too
};

// The position of `t`'s file that the office holds for `site`/`scale`
// (offset 0 when none).
pq::Status position(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                    Position &p, std::string *why);

// A record the database could not take as the journal has it.
struct Conflict {
    std::string key;      // the value of the table's key column
    std::string journal;  // the journal's line
    std::string database; // the row held, as JSON; empty when the row was refused
    std::string reason;   // why it was refused (the server's message), else empty
};

// Send `n` rows from `rows` (a key at most once among them; at most
// copy_rows, by COPY when more than batch_rows) in one transaction; with `after`, the position of the file after the last of
// them is recorded in it too, and the scale's contact. The conflicts found
// are added to `found` and are in kestavo.conflicts. A batch the database
// refuses for its data is sent again a row at a time, and each row refused
// goes to kestavo.conflicts with the server's reason: a record refused
// never holds back those after it.
pq::Status send(pq::Connection &c, const Table &t, const Row *rows, size_t n, const Position *after,
                std::vector<Conflict> &found, std::string *why);

// The scale's contact recorded (at connect `connected` too).
pq::Status contact(pq::Connection &c, const std::string &site, const std::string &scale, bool connected,
                   std::string *why);

// The office as the journal's witness: the rows of `t` it holds for
// `site`/`scale` with a key past `last` (the journal's highest) are records
// the journal no longer has (its last lines cut off, an older copy put
// back). Each goes to kestavo.conflicts (journal: empty, database: the row)
// and to `found`; the rows themselves stay as they are.
pq::Status held_beyond(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                       long last, std::vector<Conflict> &found, std::string *why);

// The whole of `t`'s file recorded as compared now.
pq::Status compared(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                    std::string *why);

} // namespace office::forward
