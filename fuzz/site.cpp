// site.cpp - fuzz_site: the site file's reader on any bytes (the input is
// the file).
//
// Checked, for a file that reads: written back as `key = value` lines it
// reads as the same site, and its texts pass the one check of a text that
// reaches a ticket (a ticket prints them as they are).
#include "cli/text.h"
#include "fuzz/check.h"
#include "site/site.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool same(const site::Site &a, const site::Site &b) {
    return a.agency == b.agency && a.location == b.location && a.site == b.site && a.scale == b.scale &&
           a.unit == b.unit && a.paper == b.paper && a.copies == b.copies;
}

std::string written(const site::Site &s) {
    return "agency = " + s.agency + "\nlocation = " + s.location + "\nsite = " + s.site + "\nscale = " + s.scale +
           "\nunit = " + s.unit + "\npaper = " + site::paper_name(s.paper) + "\ncopies = " + std::to_string(s.copies) +
           "\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text = fuzz::text(data, size);
    site::Site s;
    std::string why;
    if (!site::parse_site(text, s, &why)) {
        if (why.empty()) fuzz::broken_on("a file refused without a reason", text);
        return 0;
    }
    for (const std::string *t : {&s.agency, &s.location, &s.site, &s.scale})
        if (const std::string fault = cli::text_fault(*t, 60); !fault.empty())
            fuzz::broken_on(("a site's text that " + fault).c_str(), *t);
    site::Site again;
    if (!site::parse_site(written(s), again, &why) || !same(again, s)) fuzz::broken_on("the site written back reads otherwise", written(s));
    return 0;
}
