// lots.cpp - fuzz_lots: lots.csv's reader on any bytes, as a hand edit, a
// torn write or a foreign file gives it (the input is the file).
//
// Checked, for a file that reads:
//  - each record written back (`lot_line`) reads again in the file's form,
//    and is then written the same: what the office keeps of a record is the
//    same line at every reading;
//  - the file cut to `whole` (what a repair keeps) holds the same records
//    on the same lines: no record is lost by cutting a torn line off;
//  - the next ticket number is above every record's;
//  - the day report (kestavo-report) is made of the records;
//  - a chained file's lines given their hashes anew, one after the other,
//    read as a chain that holds.
#include "fuzz/chained.h"
#include "journal/lots.h"
#include "journal/report.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const journal::LotsFile &f) {
    std::vector<std::string> out;
    for (const journal::LotRecord &r : f.records) out.push_back(journal::lot_line(r));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text = fuzz::text(data, size);
    journal::LotsFile f;
    std::string why;
    if (!journal::parse_lots(text, f, &why)) {
        if (why.empty()) fuzz::broken_on("a file refused without a reason", text);
        return 0;
    }
    if (f.whole > text.size() || f.records.size() != f.lines.size()) fuzz::broken_on("the file's lines miscounted", text);

    const std::vector<std::string> written = lines_of(f);
    for (const std::string &line : written) {
        std::vector<std::string> fields;
        journal::LotRecord again;
        if (!journal::split_csv(line.substr(0, line.size() - 1), fields) ||
            !journal::parse_lot(fields, again, &why, f.form))
            fuzz::broken_on("a record written back does not read", line + why);
        if (journal::lot_line(again) != line) fuzz::broken_on("a record written back reads otherwise", line);
    }

    journal::LotsFile cut;
    if (!journal::parse_lots(text.substr(0, f.whole), cut, &why)) fuzz::broken_on("the file cut to its whole lines does not read", why);
    if (lines_of(cut) != written || cut.lines != f.lines) fuzz::broken_on("cutting the file to its whole lines lost a record", text);

    const int next = journal::next_ticket(f, 1);
    for (size_t i = 0; i < f.records.size(); i++)
        if (journal::ticket_number(f, i) >= next) fuzz::broken_on("the next ticket number is taken", text);

    fuzz::check_chain(text, f, journal::lots_name,
                      [](const std::string &t, journal::LotsFile &g, std::string *w) { return journal::parse_lots(t, g, w); });

    journal::report(f.records, "Lots", "");
    if (!f.records.empty()) journal::report(f.records, "Lots", f.records.back().time.substr(0, 10));
    return 0;
}
