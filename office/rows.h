// rows.h - a journal's records as rows of the kestavo schema's tables, and
// the tables as the sending needs them: their columns and types, and the
// column that numbers a scale's records (the cursor).
#pragma once

#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"

#include <optional>
#include <string>
#include <vector>

namespace office {

struct Column {
    const char *name;
    const char *type; // the SQL type the parameter is cast to
};

struct Table {
    const char *name;   // in schema kestavo: "lots"
    const char *kind;   // its name in kestavo.conflicts: "lot"
    const char *key;    // the column numbering the scale's records, from 1
    const char *source; // the journal's file, for the messages
    // Every column, site and scale first; each row gives them all.
    std::vector<Column> columns;
};

extern const Table lots_table, ticket_events_table, zero_checks_table;

struct Row {
    long key = 0; // the value of the table's key column
    std::vector<std::optional<std::string>> values; // per column, as text; nullopt: NULL
    std::string journal; // the record as the journal has it (its line), for conflicts
};

// The rows of a lots.csv's records at `site` and `scale`, each keyed by its
// ticket number (journal::ticket_number: a file without the ticket column
// numbers its records by their lines).
std::vector<Row> lot_rows(const journal::LotsFile &lots, const std::string &site, const std::string &scale);

// The rows of a tickets.log's events at `site` and `scale`.
std::vector<Row> event_rows(const std::vector<journal::TicketEvent> &events, const std::string &site,
                            const std::string &scale);

// The rows of a zero.csv's checks at `site` and `scale`.
std::vector<Row> zero_rows(const std::vector<journal::ZeroRecord> &checks, const std::string &site,
                           const std::string &scale);

// `values` as a PostgreSQL array literal: {50000,49999.5}.
std::string array_text(const std::vector<std::string> &values);

} // namespace office
