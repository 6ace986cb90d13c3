// report.h - the office's report: the lots of every site and scale in the
// database as kestavo-report prints a journal's, each run with its totals,
// then a total per scale and per site. Voided tickets are left out and
// counted; the conflicts found are named.
#pragma once

#include "office/pq.h"

#include <string>

namespace office {

struct ReportFilter {
    std::string site, scale; // empty: all
    std::string date;        // YYYY-MM-DD, the scales' own day; empty: all
};

// The report in `out`. Not ok when a query failed (`why` says why).
pq::Status office_report(pq::Connection &c, const ReportFilter &f, std::string &out, std::string *why);

} // namespace office
