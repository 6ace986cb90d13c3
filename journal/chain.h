// chain.h - the records of the journal's files chained by their hashes, so
// that a record changed, removed, moved or copied after it was written
// shows.
//
// Each journal has an id of its own: DIR/journal.id, one line of 32 hex
// digits (16 random bytes), written once when the journal's first file is
// made and never again. A chained file (lots.csv, zero.csv, tickets.log,
// events.log) has `hash` as its last column, in its header and in every
// record: SHA-256 as RFC 6962 hashes a tree, a leaf SHA-256(0x00 || data)
// and a node SHA-256(0x01 || left || right), so no leaf can pass for a
// node:
//   start   = leaf("kestavo-journal " + id + " " + the file's name)
//   hash(n) = node(hash(n - 1), leaf(record n's line up to its hash field))
// with hash(0) the start: each record's hash stands for the record and for
// every one before it in its file. A file begun before the column exists
// keeps its form and is unchained.
//
// A record's id, as a ticket prints it, is its ticket with the first 32
// bits of its hash as 8 hex digits in two groups: R2-000123 3F9A-C01B.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

constexpr const char *id_name = "journal.id";
constexpr const char *hash_column = "hash";

using Hash = std::array<uint8_t, 32>;

Hash leaf_hash(std::string_view data);
Hash node_hash(const Hash &left, const Hash &right);
// hash(0) of the file `name` of the journal `id`.
Hash chain_start(const std::string &id, const std::string &name);
// The hash of the record whose line, up to its hash field, is `text`,
// after the record whose hash is `before`.
inline Hash chain_next(const Hash &before, std::string_view text) { return node_hash(before, leaf_hash(text)); }

// 64 lower-case hex digits, and back (false when `s` is not that).
std::string hex(const Hash &h);
bool parse_hex(const std::string &s, Hash &h);
// The record id's hash part: 3F9A-C01B.
std::string short_id(const Hash &h);

// DIR/journal.id read: false with `why` when it cannot be read or is not
// an id; `missing` set (and true) when there is none.
bool read_journal_id(const std::string &dir, std::string &id, bool *missing, std::string *why);
// A new id written to DIR/journal.id (flushed, with the folder `dir_fd`).
bool make_journal_id(int dir_fd, const std::string &dir, std::string &id, std::string *why);

// What a chained file holds, as its reader found it: each whole line after
// the header (a line that does not parse among them; a torn last one not),
// with its text up to its hash field and that field.
struct Chain {
    bool chained = false; // the header's last column is `hash`
    struct Link {
        size_t line = 0;  // its line number (the header being 1)
        std::string text; // the line up to the comma before its hash
        std::string hash; // the hash field as it stands
    };
    std::vector<Link> links;
};

// The hash each record holds where its file is chained, by the records'
// line numbers `lines` (empty for a line with none, and for every line of
// an unchained file).
std::vector<std::string> hashes_of(const Chain &c, const std::vector<size_t> &lines);

// A chained line split: the text before its last comma and the field
// after it. False when it has no comma.
bool split_hash(const std::string &line, std::string &text, std::string &hash);

// Where a chain does not hold.
struct Break {
    size_t line = 0;  // the line whose hash is not its record's after the one before
    std::string why;
};

// The chain of one file checked from its start: `hashes` each link's hash
// as computed, `breaks` every line that does not follow the one before it
// (its own record changed, or lines removed, moved or added before it).
// Each line is checked against the hash the line before it holds, so one
// record changed is one break and the lines after it still hold.
struct ChainCheck {
    std::vector<Hash> hashes;
    std::vector<Break> breaks;
    Hash head{}; // the hash the next record follows: the last link's as it stands (the start when none)
    bool holds() const { return breaks.empty(); }
};
ChainCheck check_chain(const Chain &c, const std::string &id, const std::string &name);

} // namespace journal
