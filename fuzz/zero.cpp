// zero.cpp - fuzz_zero: zero.csv's reader on any bytes (the input is the
// file).
//
// Checked, for a file that reads:
//  - each check written back (`zero_line`) reads again, and is then
//    written the same;
//  - the file cut to `whole` holds the same checks;
//  - a chained file's lines given their hashes anew read as a chain that holds.
#include "fuzz/chained.h"
#include "journal/zero.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const journal::ZeroFile &f) {
    std::vector<std::string> out;
    for (const journal::ZeroRecord &r : f.records) out.push_back(journal::zero_line(r));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text = fuzz::text(data, size);
    journal::ZeroFile f;
    std::string why;
    if (!journal::parse_zero(text, f, &why)) {
        if (why.empty()) fuzz::broken_on("a file refused without a reason", text);
        return 0;
    }
    if (f.whole > text.size()) fuzz::broken_on("the file's lines miscounted", text);

    const std::vector<std::string> written = lines_of(f);
    for (const std::string &line : written) {
        journal::ZeroFile again;
        if (!journal::parse_zero(journal::zero_header() + line, again, &why) || again.records.size() != 1 ||
            journal::zero_line(again.records[0]) != line)
            fuzz::broken_on("a check written back reads otherwise", line);
    }

    fuzz::check_chain(text, f, journal::zero_name,
                      [](const std::string &t, journal::ZeroFile &g, std::string *w) { return journal::parse_zero(t, g, w); });

    journal::ZeroFile cut;
    if (!journal::parse_zero(text.substr(0, f.whole), cut, &why) || lines_of(cut) != written)
        fuzz::broken_on("cutting the file to its whole lines lost a check", text);
    return 0;
}
