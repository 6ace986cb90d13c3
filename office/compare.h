// compare.h - a journal's records compared with the office's copy of
// them, field by field, only reading (kestavo-verify --db).
#pragma once

#include "office/pq.h"
#include "office/rows.h"

#include <string>
#include <vector>

namespace office::compare {

// A field of a record that the office holds otherwise than the journal.
struct Difference {
    long key = 0;       // the table's key (a ticket, a serial)
    std::string column; // the field
    std::string office; // the office's value, as text ("NULL" for none)
};

// The fields of `rows` (one table's, as the journal has them) that the
// office holds otherwise, each compared as the forwarding compares them
// (numbers as numbers, times as instants); in key order. The keys the
// office holds past the journal's highest go to `beyond`.
pq::Status differences(pq::Connection &c, const Table &t, const std::string &site, const std::string &scale,
                       const std::vector<Row> &rows, std::vector<Difference> &found, std::vector<long> &beyond,
                       std::string *why);

} // namespace office::compare
