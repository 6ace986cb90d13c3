// events.cpp - events.log written and read.
#include "journal/events.h"

#include "folder/file.h"
#include "folder/time.h"
#include "journal/lots.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace journal {

// Turns events into CSV lines and back, checking each field on the way in. The order of these
// names is the file's format: the record parser picks fields by index and event_line writes them
// in the same order, so all three must change together. The hash column is not among them, so a
// record must reach the parser without it.
const std::vector<std::string> event_columns = {"serial", "time", "event", "detail", "lots", "lots_head"};

namespace {

bool parse_event_record(const std::vector<std::string> &f, EventRecord &e, std::string *why) {
    if (f.size() != event_columns.size()) {
        *why = std::to_string(f.size()) + " fields where " + std::to_string(event_columns.size()) + " are needed";
        return false;
    }
    auto bad = [&](size_t column) {
        *why = "column " + event_columns[column] + " holds \"" + f[column] + "\"";
        return false;
    };
    auto count = [](const std::string &s, long lo, long &v) {
        // strtol would take a leading space or sign, so the first character must be a digit. Ten
        // digits can still exceed an int, as 9999999999 does, hence the INT_MAX test on the
        // serial.
        if (s.empty() || s.size() > 10 || s[0] < '0' || s[0] > '9') return false;
        char *end = nullptr;
        v = std::strtol(s.c_str(), &end, 10);
        return *end == 0 && v >= lo;
    };
    long serial = 0;
    if (!count(f[0], 1, serial) || serial > INT_MAX) return bad(0);
    e.serial = int(serial);
    if (!folder::is_local_time(f[1])) return bad(1);
    e.time = f[1];
    if (f[2] != "start" && f[2] != "clock-back" && f[2] != "repaired") return bad(2);
    e.event = f[2];
    e.detail = f[3];
    if (!count(f[4], 0, e.lots)) return bad(4);
    Hash h;
    // Parsed only to prove it is a hash; the record keeps the text.
    if (!f[5].empty() && !parse_hex(f[5], h)) return bad(5);
    e.lots_head = f[5];
    return true;
}

} // namespace

std::string events_header() { return csv_line(event_columns); }

std::string event_line(const EventRecord &e) {
    return csv_line({std::to_string(e.serial), e.time, e.event, e.detail, std::to_string(e.lots), e.lots_head});
}

bool parse_events(const std::string &text, EventsFile &out, std::string *why) {
    return parse_columns(text, event_columns, "an", events_name, parse_event_record, out, why);
}

bool read_events(const std::string &dir, EventsFile &f, std::string *why, bool *missing) {
    // A reused `f` keeps nothing from an earlier read.
    f = EventsFile{};
    return read_journal_file(
        dir, events_name, [&](const std::string &text, std::string *wrong) { return parse_events(text, f, wrong); },
        why, missing);
}

long events_before(const EventsFile &f, long position) {
    long n = 0;
    // With events written at 0, 0 and 2 lots, record 2 counts two and record 3 counts three: an
    // event at 2 lots came after record 2.
    for (const EventRecord &e : f.records) n += e.lots < position;
    return n;
}

} // namespace journal
