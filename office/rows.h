// rows.h - a journal's records as rows of the kestavo schema's tables, and
// the tables as the sending needs them: their columns and types, and the
// column that numbers a scale's records (the cursor).
#pragma once

#include "journal/events.h"
#include "eid/tags.h"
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

extern const Table lots_table, ticket_events_table, zero_checks_table, events_table, tag_reads_table;

struct Row {
    long key = 0; // the value of the table's key column
    std::vector<std::optional<std::string>> values; // per column, as text; nullopt: NULL
    std::string journal; // the record's line as the journal has it, without its line end (its reader sets it)
    long long end = 0;   // where its line ends in the file: the offset after its line end
};

// The row of one lots.csv record at `site` and `scale`, keyed by `ticket`
// (journal::ticket_number: a file without the ticket column numbers its
// records by their lines), with `hash`, its hash in the journal's chain
// (empty: the file is unchained, NULL in the office).
Row lot_row(const journal::LotRecord &r, long ticket, const std::string &site, const std::string &scale,
            const std::string &hash = "");
// The rows of a lots.csv's records.
std::vector<Row> lot_rows(const journal::LotsFile &lots, const std::string &site, const std::string &scale);

// The row of a tickets.log's event, and of a zero.csv's check, with their hashes as above.
Row event_row(const journal::TicketEvent &e, const std::string &site, const std::string &scale,
              const std::string &hash = "");
Row zero_row(const journal::ZeroRecord &z, const std::string &site, const std::string &scale,
             const std::string &hash = "");
// The row of an events.log's event.
Row event_log_row(const journal::EventRecord &e, const std::string &site, const std::string &scale,
                  const std::string &hash = "");
// The row of a tags.csv line, keyed by its line number `line`, with its hash as above.
Row tag_row(const eid::TagLine &l, long line, const std::string &site, const std::string &scale,
            const std::string &hash = "");

// `values` as a PostgreSQL array literal: {50000,49999.5}.
std::string array_text(const std::vector<std::string> &values);

// The SHA-256 of `text`, in lower-case hex: how a journal's line is named
// where the line itself is too long to be a key.
std::string sha256_hex(const std::string &text);

} // namespace office
