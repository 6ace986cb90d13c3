// forward.h - rows sent to the database so that sending them again, whole
// or in part, any number of times, changes nothing.
//
// Each batch is one statement, and so one transaction: it inserts the rows
// whose key is new and compares the others with the rows already held,
// value by value (numerically for numbers, by instant for times). A row
// held with another content is never overwritten: both versions go to
// kestavo.conflicts. A commit whose answer was lost is simply sent again:
// the second time every row is found held, with the same content.
#pragma once

#include "office/pq.h"
#include "office/rows.h"

#include <string>
#include <vector>

namespace office::forward {

// The most rows in one statement (a statement takes at most 65535 values).
constexpr size_t batch_rows = 500;

// The highest key of `site`/`scale` in `t`: 0 when it has none.
pq::Status cursor(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                  long &key, std::string *why);

// A record the database could not take as the journal has it.
struct Conflict {
    std::string key;      // the value of the table's key column
    std::string journal;  // the journal's line
    std::string database; // the row held, as JSON; empty when the row was refused
    std::string reason;   // why it was refused (the server's message), else empty
};

// Send `rows` in batches of up to `batch` rows. `done` counts the rows
// committed from the start of `rows` (all of them on ok); the conflicts
// found (each once per call) are added to `found` and are in
// kestavo.conflicts. A batch the database refuses for its data is sent
// again a row at a time, and each row refused goes to kestavo.conflicts
// with the server's reason.
pq::Status send(pq::Connection &c, const Table &t, const std::vector<Row> &rows, size_t batch,
                std::vector<Conflict> &found, size_t &done, std::string *why);

// The statement that sends `n` rows of `t` (its parameters: each row's
// columns, then its journal line).
std::string statement(const Table &t, size_t n);

} // namespace office::forward
