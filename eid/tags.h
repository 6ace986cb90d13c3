// tags.h - DIR/tags.csv: the EID tags read at the scale, with their lots.
//
// CSV as lots.csv (UTF-8, LF line ends, RFC 4180 quoting), the header line
// first, each line written in one write and flushed to disk before the
// program goes on; a last line that does not read is torn and cut off at
// the next start. The columns:
//   time    local time with its UTC offset, to the second (lots.csv's)
//   run     the run of the journal
//   lot     the lot of the run the read belongs to (or is held for, when
//           read between lots); empty: of no lot (the lot was abandoned
//           with ALT-R before it was recorded)
//   ticket  the lot's ticket, once the lot is recorded; empty before
//   tag     the tag's 15 digits
//   kind    official (840), unofficial (a manufacturer's code, another
//           country's), test (999)
//   reads   the reads of the tag in the lot so far
//   twice   yes when the tag is also in another lot of the same day (an
//           animal weighed twice, or a mis-read), else no
// A tag's first read in a lot is one line (no ticket, 1 read), on disk
// before the next read is taken. When the lot is recorded each of its tags
// is one line more with the ticket, its reads and the time of its last
// read, all written before the lot's record in lots.csv; a lot abandoned
// with ALT-R gives one line per tag of no lot. So a recorded lot's tags are
// the lines with its ticket, each tag's first time that of its first line
// in the lot.
#pragma once

#include "eid/eid.h"
#include "journal/chain.h"
#include "journal/journal.h"
#include "journal/lots.h"
#include "journal/verify.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace eid {

constexpr const char *tags_name = journal::tags_file; // journal/verify.h checks its chain
extern const std::vector<std::string> tag_columns;

struct TagLine {
    std::string time;
    int run = 1;
    int lot = 0;    // 0: of no lot
    int ticket = 0; // 0: not recorded yet
    Tag tag;
    int reads = 1;
    bool twice = false;
    bool operator==(const TagLine &) const = default;
};

struct TagsFile {
    std::vector<TagLine> records;
    std::vector<std::pair<size_t, std::string>> bad; // line number (header 1), what is wrong
    size_t whole = 0;  // bytes up to the end of the last whole line that reads
    bool torn = false; // the last line does not read (left out)
    std::string torn_why;
    journal::Chain chain;
};

std::string tags_header();
std::string tag_line(const TagLine &l);
// tags.csv's text. False with `why` when its first line is not the header.
bool parse_tags(const std::string &text, TagsFile &f, std::string *why);
// DIR/tags.csv, read only as a regular file of bounded size, opened without
// blocking (folder/file.h). False with `why` ("tags.csv: what is wrong"); `missing` is set
// when there is none (an empty TagsFile, true).
bool read_tags(const std::string &dir, TagsFile &f, std::string *why, bool *missing = nullptr);

// One tag of a recorded lot.
struct LotTag {
    Tag tag;
    int reads = 0;
    std::string first, last; // the times of its first and last reads
    bool twice = false;
};
// Every recorded lot's tags by ticket, each lot's in the order of their
// first reads.
std::map<int, std::vector<LotTag>> tags_by_ticket(const TagsFile &f);
// The tags of a list that are official, unofficial or test.
int count_kind(const std::vector<LotTag> &tags, Kind kind);

// The report's part on the tags (kestavo-report): each of `lots` with
// tags, its tags listed, then the lots whose tag count differs from their
// head; `tags` by ticket (tags_by_ticket, or the office's rows).
std::string tags_report(const std::vector<journal::LotRecord> &lots, const std::map<int, std::vector<LotTag>> &tags);

// ---- recording (kestavo --eid with a journal) ------------------------------------

// Read DIR/tags.csv for recording. `resuming`: the journal brings a run
// back (journal::Opened), whose lot in hand keeps the tags read for it
// before the stop. False with `error` when tags.csv is not one or cannot
// be written, or when its chain does not hold (a line changed, removed or
// moved after it was written). Then listen to the journal (record_heard) and to the reader
// (record_read).
bool record_open(const std::string &dir, bool resuming, std::string *error);
// A step of the weighing loop (journal::Options::heard): binds the tags in
// hand to the lot recorded, or marks them of no lot when the run was
// abandoned. Throws pc::Stop with status 3 when tags.csv cannot be written.
void record_heard(const journal::Heard &h);
// A read from the reader (eid::listen), at `now_ms` of the monotonic clock.
// A tag's first read in the lot in hand is on disk when this returns.
void record_read(const Tag &tag, int64_t now_ms);
// What the operator sees: "TAGS 14 / HEAD 15  LAST 840 003123456789",
// with "READER AWAY" while the reader is.
std::string record_status();
// The last lot recorded had as many tags as head, or not: true once for
// each lot recorded with a variance.
bool record_variance();
// Forget the recording (tests).
void record_close();

} // namespace eid
