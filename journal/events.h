// events.h - events.log: what changed how the journal's weights were
// taken, counted from the journal's first start and never reset, so that
// two tickets with the same count of events were weighed with nothing
// changed between them.
//
// CSV as lots.csv (UTF-8, LF line ends, RFC 4180 quoting), chained
// (chain.h), written by kestavo alone. The columns:
//   serial   the event's serial in the file, from 1
//   time     local time with its UTC offset, as lots.csv's
//   event    start       kestavo started on the journal (detail: its
//                        version, the scale's device, format, baud and
//                        unit, --first-ticket and --weigher as given, the
//                        adapter and mode)
//            clock-back  the clock is earlier than the journal's last
//                        record (detail: that record's file and time)
//            repaired    a last line cut short was cut off (detail: the
//                        file and why the line did not read)
//   detail   as above
//   lots     the records lots.csv held when the event was written
//   lots_head  the hash of the last of them (empty: none, or lots.csv is
//            unchained)
//   hash     the chain
// A start's head is a record the journal holds from then on: a lots.csv
// holding fewer records, or others, has lost some since (an older copy put
// back, its last lines cut off).
#pragma once

#include "journal/chain.h"

#include <string>
#include <utility>
#include <vector>

namespace journal {

constexpr const char *events_name = "events.log";
extern const std::vector<std::string> event_columns;

struct EventRecord {
    int serial = 1;
    std::string time;
    std::string event; // start, clock-back, repaired
    std::string detail;
    long lots = 0;
    std::string lots_head; // hex, or empty
};

struct EventsFile {
    std::vector<EventRecord> records;
    std::vector<std::pair<size_t, std::string>> bad;
    size_t whole = 0;
    bool torn = false;
    std::string torn_why;
    Chain chain;
    std::vector<size_t> lines; // each record's line number (the header being 1)
};

std::string events_header(); // without the hash column, which CsvLog adds
std::string event_line(const EventRecord &e);
bool parse_events(const std::string &text, EventsFile &f, std::string *why);
// DIR/events.log: `missing` set (and true) when there is none.
bool read_events(const std::string &dir, EventsFile &f, std::string *why, bool *missing = nullptr);

// The count of events a record was weighed after: those written while
// lots.csv held fewer than `position` records (the record's place in
// lots.csv, from 1).
long events_before(const EventsFile &f, long position);

} // namespace journal
