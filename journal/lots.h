// lots.h - lots.csv: one record per lot whose figures became final.
//
// UTF-8, LF line ends, RFC 4180 quoting, the header line first. The
// columns, in order:
//   time                     local time with its UTC offset, to the second
//                            (2026-12-22T14:03:51+01:00)
//   run                      the run of the journal, from 1
//   lot                      the lot's number in its run, from 1
//   head                     the head count as finally shown (after calves)
//   calves, calf_weight      the calves subtracted and their weight (0 and 0)
//   scale_weights            each weight added to the lot, in order, joined
//                            by + (50000+49999)
//   weight_before_shrinkage  the lot's weight after calves, before shrinkage
//   shrinkage_rate           the run's rate in percent (0.5; 0 when none)
//   shrinkage_taken          yes or no
//   weight, average          what the weight and average panels show
//   from_indicator           how many of scale_weights came from the scale
//                            indicator (kestavo --scale): a new lots.csv ends
//                            with it; one begun before it existed keeps its
//                            header, and the records added leave it out
// A file may have further columns after these; they are kept as text. No
// field holds a line end, so each line is one record.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace journal {

constexpr const char *lots_name = "lots.csv";
// The columns every lots.csv begins with, in order.
extern const std::vector<std::string> lot_columns;
// The column after them in a lots.csv begun since it exists.
constexpr const char *indicator_column = "from_indicator";

struct LotRecord {
    std::string time;
    int run = 1, lot = 1;
    double head = 0, calves = 0, calf_weight = 0;
    std::vector<double> scale_weights;
    double weight_before_shrinkage = 0;
    double shrinkage_rate = 0; // percent
    bool shrinkage_taken = false;
    int32_t weight = 0, average = 0;
    int from_indicator = -1;       // -1: the file has no such column
    std::vector<std::string> more; // any further columns
};

// `t` as local time with its UTC offset: 2026-12-22T14:03:51+01:00.
std::string local_time(std::time_t t);
// `s` has that shape, digit for digit.
bool is_local_time(const std::string &s);

// A number as lots.csv writes it: whole numbers without a point, else to
// one decimal place (the rate) or as many as it needs.
std::string number_text(double v);

// The header line of a new lots.csv (from_indicator included), and one
// record's line, each with its line end.
std::string lots_header();
std::string lot_line(const LotRecord &r);

// Fields joined into one CSV line with its line end, each quoted when it
// holds a comma, a quote or a line end.
std::string csv_line(const std::vector<std::string> &fields);

// One CSV line (without its line end) split into fields; false when its
// quoting is broken.
bool split_csv(const std::string &line, std::vector<std::string> &fields);

// A record from the fields of one line; false with `why` when a field does
// not hold what its column should.
bool parse_lot(const std::vector<std::string> &fields, LotRecord &r, std::string *why);

struct LotsFile {
    std::vector<LotRecord> records;
    // Lines that do not parse: their numbers (from 1, the header being 1)
    // and what is wrong.
    std::vector<std::pair<size_t, std::string>> bad;
    size_t whole = 0;  // bytes up to the end of the last whole line
    // The last line does not read: a write cut short (no line end) or with
    // part of it lost (a power cut that wrote its sectors out of order). It
    // is left out of `records` and `bad`, and is not counted in `whole`.
    bool torn = false;
    std::string torn_why; // "no line end", or what is wrong with it
    bool indicator = false; // the header has from_indicator after lot_columns
};

// Read lots.csv's text. False with `why` when its first line is not a
// lots.csv header.
bool parse_lots(const std::string &text, LotsFile &f, std::string *why);

} // namespace journal
