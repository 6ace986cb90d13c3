// rows.cpp - journal records as rows.
#include "office/rows.h"

#include <sodium.h>

namespace office {

// Turns parsed journal records into rows of text, one optional string per database column, and
// describes the tables those rows go to. The tables and the row builders are tied together by
// position alone: a row's values follow its table's column list, so a column added, dropped or
// moved here needs the same change in its builder. Each builder also sets the row's key, the
// number the sender uses to keep duplicates out of a batch. Small helpers write arrays, turn empty
// hashes into NULL and compute the digest that marks how far a file was sent.
const Table lots_table = {"lots",
                          "lot",
                          "ticket",
                          "lots.csv",
                          {{"site", "text"},
                           {"scale", "text"},
                           {"ticket", "integer"},
                           {"time", "timestamptz"},
                           {"local_time", "timestamp"},
                           {"run", "integer"},
                           {"lot", "integer"},
                           {"head", "numeric"},
                           {"calves", "numeric"},
                           {"calf_weight", "numeric"},
                           {"weight_before_shrinkage", "numeric"},
                           {"shrinkage_rate", "numeric"},
                           {"shrinkage_taken", "boolean"},
                           {"weight", "integer"},
                           {"average", "integer"},
                           {"weigher", "text"},
                           {"draft_weights", "numeric[]"},
                           {"draft_from_indicator", "boolean[]"},
                           {"hash", "text"}}};

// Numbered by serial; the ticket is an ordinary column here, unlike in the lots table, where it is
// the key.
const Table ticket_events_table = {"ticket_events",
                                   "ticket_event",
                                   "serial",
                                   "tickets.log",
                                   {{"site", "text"},
                                    {"scale", "text"},
                                    {"ticket", "integer"},
                                    {"serial", "integer"},
                                    {"time", "timestamptz"},
                                    {"local_time", "timestamp"},
                                    {"event", "text"},
                                    {"detail", "text"},
                                    {"job", "text"},
                                    {"hash", "text"}}};

const Table zero_checks_table = {"zero_checks",
                                 "zero_check",
                                 "serial",
                                 "zero.csv",
                                 {{"site", "text"},
                                  {"scale", "text"},
                                  {"serial", "integer"},
                                  {"time", "timestamptz"},
                                  {"local_time", "timestamp"},
                                  {"weight", "numeric"},
                                  {"unit", "text"},
                                  {"hash", "text"}}};

// Both lots_head and hash go through hash_value, so either may arrive as NULL.
const Table events_table = {"events",
                            "event",
                            "serial",
                            "events.log",
                            {{"site", "text"},
                             {"scale", "text"},
                             {"serial", "integer"},
                             {"time", "timestamptz"},
                             {"local_time", "timestamp"},
                             {"event", "text"},
                             {"detail", "text"},
                             {"lots", "integer"},
                             {"lots_head", "text"},
                             {"hash", "text"}}};

// The key is the line number handed to tag_row by its caller, not a field of the record. The lot
// and ticket columns must accept NULL, since tag_row sends that for zero.
const Table tag_reads_table = {"tag_reads",
                               "tag_read",
                               "line",
                               "tags.csv",
                               {{"site", "text"},
                                {"scale", "text"},
                                {"line", "integer"},
                                {"time", "timestamptz"},
                                {"local_time", "timestamp"},
                                {"run", "integer"},
                                {"lot", "integer"},
                                {"ticket", "integer"},
                                {"tag", "text"},
                                {"kind", "text"},
                                {"reads", "integer"},
                                {"twice", "boolean"},
                                {"hash", "text"}}};

// Joins the values with commas and adds no quotes or escapes, so it suits only elements that need
// none, such as numbers and the t and f flags. An empty vector gives {}, an empty array, which is
// not the same as NULL.
std::string array_text(const std::vector<std::string> &values) {
    std::string out = "{";
    for (size_t i = 0; i < values.size(); i++) out += (i ? "," : "") + values[i];
    return out + "}";
}

namespace {

// Whether each scale weight came from the indicator: from the letters of
// draft_sources where the file has them, else from the count where it
// settles every weight (none or all), else unknown.
std::optional<std::string> from_indicator(const journal::LotRecord &r) {
    std::vector<std::string> flags;
    const size_t n = r.scale_weights.size();
    if (!r.draft_sources.empty()) {
        // With a letter too few or too many, no flag could be matched to its weight, so the whole
        // column becomes NULL.
        if (r.draft_sources.size() != n) return std::nullopt;
        for (char c : r.draft_sources) flags.push_back(c == 'I' ? "t" : "f");
    } else if (r.from_indicator == 0 || (r.from_indicator >= 0 && size_t(r.from_indicator) == n)) {
        // With three weights, a count of 0 gives {f,f,f} and 3 gives {t,t,t}; 2 gives NULL, as it
        // does not say which two. The sign is tested before the cast because a negative count
        // would turn into a huge unsigned number.
        flags.assign(n, r.from_indicator == 0 ? "f" : "t");
    } else {
        return std::nullopt;
    }
    return array_text(flags);
}

} // namespace

// Keeps "no hash" distinct from a hash in the database: an empty string would be stored as a text
// value, NULL is not.
std::optional<std::string> hash_value(const std::string &hash) {
    if (hash.empty()) return std::nullopt;
    return hash;
}

Row lot_row(const journal::LotRecord &r, long ticket, const std::string &site, const std::string &scale,
            const std::string &hash) {
    Row row;
    row.key = ticket;
    std::vector<std::string> weights;
    for (double w : r.scale_weights) weights.push_back(journal::number_text(w));
    // The order is that of lots_table's columns, which the compiler cannot check. The first 19
    // characters of a time such as 2024-05-01T08:30:00-05:00 are the date and clock time without
    // the offset, so local_time keeps the scale's own clock while time keeps the instant. A
    // shorter time is passed on whole.
    row.values = {site,
                  scale,
                  std::to_string(row.key),
                  r.time,
                  r.time.substr(0, 19),
                  std::to_string(r.run),
                  std::to_string(r.lot),
                  journal::number_text(r.head),
                  journal::number_text(r.calves),
                  journal::number_text(r.calf_weight),
                  journal::number_text(r.weight_before_shrinkage),
                  journal::number_text(r.shrinkage_rate),
                  r.shrinkage_taken ? "true" : "false",
                  std::to_string(r.weight),
                  std::to_string(r.average),
                  r.weigher,
                  array_text(weights),
                  from_indicator(r),
                  hash_value(hash)};
    return row;
}

std::vector<Row> lot_rows(const journal::LotsFile &lots, const std::string &site, const std::string &scale) {
    std::vector<Row> rows;
    rows.reserve(lots.records.size());
    // Worked out once for the whole file, then read by the record's index without a bounds check:
    // the list must hold an entry for every record, in the same order, with an empty one becoming
    // NULL.
    const std::vector<std::string> hashes = journal::hashes_of(lots.chain, lots.lines);
    for (size_t i = 0; i < lots.records.size(); i++)
        rows.push_back(lot_row(lots.records[i], journal::ticket_number(lots, i), site, scale, hashes[i]));
    return rows;
}

// Key and serial column both come from the event's serial, so several events of one ticket remain
// separate rows.
Row event_row(const journal::TicketEvent &e, const std::string &site, const std::string &scale,
              const std::string &hash) {
    Row row;
    row.key = e.serial;
    row.values = {site,    scale,    std::to_string(e.ticket), std::to_string(e.serial), e.time, e.time.substr(0, 19),
                  e.event, e.detail, e.job,                    hash_value(hash)};
    return row;
}

Row zero_row(const journal::ZeroRecord &z, const std::string &site, const std::string &scale,
             const std::string &hash) {
    Row row;
    row.key = z.serial;
    row.values = {site,   scale, std::to_string(z.serial), z.time, z.time.substr(0, 19), journal::number_text(z.weight),
                  z.unit, hash_value(hash)};
    return row;
}

Row event_log_row(const journal::EventRecord &e, const std::string &site, const std::string &scale,
                  const std::string &hash) {
    Row row;
    row.key = e.serial;
    row.values = {site,    scale,    std::to_string(e.serial),  e.time,
                  e.time.substr(0, 19), e.event, e.detail, std::to_string(e.lots),
                  hash_value(e.lots_head), hash_value(hash)};
    // The line is rebuilt from the parsed record rather than taken from the file's text.
    row.journal = journal::event_line(e);
    // The line end is dropped because Row::journal is defined without it, and a digest of the line
    // would differ with it. The empty test comes first because back() on an empty string is
    // undefined.
    if (!row.journal.empty() && row.journal.back() == '\n') row.journal.pop_back();
    return row;
}

// Returns 64 characters. The follower stores this digest of the last sent row's line beside the
// offset, and later checks the file against it before reading on from there, so a change to its
// form would make stored positions stop matching.
std::string sha256_hex(const std::string &text) {
    // A local static, so the library is set up once, at the first call. sodium_init gives 0 on
    // success and 1 when already set up, hence the test for zero or more.
    static const bool ready = sodium_init() >= 0; // picks the fastest code; hashing works either way
    (void)ready;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(text.data()), text.size());
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (unsigned char b : digest) {
        // High half first, then low: the byte 0xAF gives 10 and 15, written "af". The bytes are
        // unsigned, so both indexes stay within 0 to 15.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

Row tag_row(const eid::TagLine &l, long line, const std::string &site, const std::string &scale,
            const std::string &hash) {
    Row row;
    row.key = line;
    // Zero stands for no lot or no ticket and becomes NULL, while 7 becomes "7". The run is
    // written as it is, even when zero.
    auto or_null = [](int v) { return v ? std::optional<std::string>(std::to_string(v)) : std::nullopt; };
    row.values = {site,         scale,       std::to_string(line),       l.time, l.time.substr(0, 19),
                  std::to_string(l.run),     or_null(l.lot),             or_null(l.ticket),
                  l.tag.number, eid::kind_name(l.tag.kind), std::to_string(l.reads), l.twice ? "true" : "false",
                  hash_value(hash)};
    return row;
}

} // namespace office
