// report.h - the day report: lots.csv as an 80-column table of plain
// text, each run with its totals (kestavo-report).
#pragma once

#include "journal/lots.h"

#include <string>

namespace journal {

// The table of `lots` (those of day `date`, YYYY-MM-DD, when not empty),
// headed by `title`: for each run its lots, then its totals of lots, head,
// weight and the average weight per head over the run (the total weight
// over the total head, halves rounded up as the panels round).
std::string report(const std::vector<LotRecord> &lots, const std::string &title, const std::string &date);

} // namespace journal
