// verify.h - a journal's records checked as kestavo-verify, kestavo-ticket
// and kestavo-report need it: every chained file's chain (chain.h), the
// records lots.csv held at each start (events.h), and the lots the key
// log shows were written.
#pragma once

#include "journal/chain.h"
#include "journal/lots.h"

#include <string>
#include <vector>

namespace journal {

// The file of the EID tags read (kestavo --eid; its format: eid/tags.h).
constexpr const char *tags_file = "tags.csv";

// One file of the journal, as checked.
struct FileCheck {
    std::string name;
    enum class State { missing, unchained, holds, broken, unreadable } state = State::missing;
    size_t records = 0; // whole lines after the header (a bad one too)
    struct Fault {
        size_t line = 0;    // 0: no line of the file (records missing at its end)
        std::string ticket; // the line's ticket, where the file has one
        std::string why;
        std::string text;   // the line as it stands
    };
    std::vector<Fault> faults;
    std::string why;    // unreadable: what is wrong
    // The first line that cannot be trusted: its chain from the start does
    // not hold there (0: every line holds).
    size_t first_untrusted = 0;
};

const char *state_name(FileCheck::State s); // "missing", "unchained", "holds", "changed", "unreadable"

struct JournalCheck {
    std::string id;               // journal.id's, empty when none
    std::vector<FileCheck> files; // lots.csv, zero.csv, tickets.log, events.log, and tags.csv where there is one
    LotsFile lots;                // lots.csv as read
    std::vector<Hash> lot_hashes; // each record's hash, by its place in lots.csv's chain (chained only)
    bool holds() const;           // no file broken nor unreadable
    bool readable() const;        // no file unreadable
    const FileCheck &file(const std::string &name) const;
};

// Check the journal in `dir`; only reads.
JournalCheck check_journal(const std::string &dir);

// The hash of the record on lots.csv's `line` (false when the file is
// unchained, or the line holds no record of its chain).
bool record_hash(const JournalCheck &c, size_t line, Hash &h);

} // namespace journal
