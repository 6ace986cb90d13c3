// events.cpp - fuzz_events: events.log's reader on any bytes (the input is
// the file).
//
// Checked, for a file that reads:
//  - each event written back (`event_line`) reads again as the same event;
//  - the file cut to `whole` holds the same events;
//  - a chained file's lines given their hashes anew read as a chain that
//    holds, and the count of events before a record never falls as the
//    record's place grows.
#include "fuzz/chained.h"
#include "journal/events.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const journal::EventsFile &f) {
    std::vector<std::string> out;
    for (const journal::EventRecord &e : f.records) out.push_back(journal::event_line(e));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text = fuzz::text(data, size);
    journal::EventsFile f;
    std::string why;
    if (!journal::parse_events(text, f, &why)) {
        if (why.empty()) fuzz::broken_on("a file refused without a reason", text);
        return 0;
    }
    if (f.whole > text.size()) fuzz::broken_on("the file's lines miscounted", text);

    const std::vector<std::string> written = lines_of(f);
    for (const std::string &line : written) {
        journal::EventsFile again;
        if (!journal::parse_events(journal::events_header() + line, again, &why) || lines_of(again) != std::vector{line})
            fuzz::broken_on("an event written back reads otherwise", line);
    }

    journal::EventsFile cut;
    if (!journal::parse_events(text.substr(0, f.whole), cut, &why) || lines_of(cut) != written)
        fuzz::broken_on("cutting the file to its whole lines lost an event", text);

    fuzz::check_chain(text, f, journal::events_name,
                      [](const std::string &t, journal::EventsFile &g, std::string *w) { return journal::parse_events(t, g, w); });

    long before = 0;
    for (long position = 1; position <= long(f.records.size()) + 1; position++) {
        const long n = journal::events_before(f, position);
        if (n < before || n > long(f.records.size())) fuzz::broken_on("events before a record miscounted", text);
        before = n;
    }
    return 0;
}
