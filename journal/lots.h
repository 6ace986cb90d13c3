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
//                            indicator (kestavo --scale)
//   ticket                   the lot's scale ticket number: the record's serial
//                            in the journal, from 1 (or kestavo --first-ticket),
//                            fixed when the record is written, never reused
//   weigher                  kestavo --weigher: the weigher's name, initials or
//                            number (empty when not given)
//   draft_sources            one letter per scale weight, in order: I from the
//                            indicator, K keyed (KIK); its I are from_indicator
// A file has one of three forms, told by its header: the first twelve
// columns alone (begun before from_indicator), with from_indicator, or with
// all of the above (a new lots.csv). A file keeps the form it was begun
// with: the records added to it leave out the columns its header lacks.
// A file may have further columns after those of its form; they are kept as
// text. A lots.csv begun since the chain exists has `hash` as its last
// column (chain.h), after any other. No field holds a line end, so each
// line is one record.
#pragma once

#include "journal/chain.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace journal {

constexpr const char *lots_name = "lots.csv";
// The columns every lots.csv begins with, in order.
extern const std::vector<std::string> lot_columns;
// The column after them in a lots.csv begun since it exists.
constexpr const char *indicator_column = "from_indicator";
// The columns after it in a lots.csv begun since they exist.
extern const std::vector<std::string> lot_ticket_columns;

// Which of the columns after lot_columns a lots.csv has.
enum class LotsForm : uint8_t { plain, indicator, tickets };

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
    int ticket = 0;                // 0: the file has no such column (see ticket_number)
    std::string weigher;           // empty when not given or the file has no such column
    std::string draft_sources;     // I or K per scale weight; empty when the file has no such column
    std::vector<std::string> more; // any further columns
};

// `t` as local time with its UTC offset: 2026-12-22T14:03:51+01:00.
std::string local_time(std::time_t t);

// A number as lots.csv writes it: whole numbers without a point, else to
// one decimal place (the rate) or as many as it needs.
std::string number_text(double v);

// The header line of a lots.csv of `form` (a new one's by default), and
// one record's line, each with its line end. The line has from_indicator
// when it is 0 or more, and the three ticket columns when `ticket` is 1 or
// more (from_indicator then written as 0 at least); then `more`.
std::string lots_header(LotsForm form = LotsForm::tickets);
std::string lot_line(const LotRecord &r);
// `r` cut to the columns of `form`: what a file of that form records of it.
LotRecord in_form(LotRecord r, LotsForm form);

// Fields joined into one CSV line with its line end, each quoted when it
// holds a comma, a quote or a line end.
std::string csv_line(const std::vector<std::string> &fields);

// One CSV line (without its line end) split into fields; false when its
// quoting is broken.
bool split_csv(const std::string &line, std::vector<std::string> &fields);

// A record from the fields of one line of a file of `form`; false with
// `why` when a field does not hold what its column should (draft_sources
// must have a letter per scale weight, as many I as from_indicator says).
bool parse_lot(const std::vector<std::string> &fields, LotRecord &r, std::string *why,
               LotsForm form = LotsForm::plain);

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
    bool tickets = false;   // and lot_ticket_columns after it
    LotsForm form = LotsForm::plain;
    std::vector<size_t> lines; // each record's line number (the header being 1)
    Chain chain;
};

// The ticket number of `f.records[i]`: its ticket column, or in a file
// without one its position among the file's lines, from 1 (its line number
// less the header's, so a line that does not parse moves no other).
int ticket_number(const LotsFile &f, size_t i);
// The number the next record of `f` takes: one after the highest ticket
// number in it, or `first` when it holds no record.
int next_ticket(const LotsFile &f, int first);

// The lines of a journal's CSV file (lots.csv, zero.csv) read with the
// folder's line reader (folder/lines.h): the first
// line's fields handed to `header`, false when they are not the file's
// header (read_records is then false); each line after it to `record`
// with its number, false with what is wrong. A line that does not read is
// in `bad`, but for the last, which is `torn`: each record is written in
// one write and flushed before the next, so only the last can have been
// damaged by a power cut. A file whose header ends with the hash column
// is chained: that column is taken off the header and off each line before
// they are handed over, and kept in `chain`.
struct Records {
    bool header = false; // the header line was whole
    std::vector<std::pair<size_t, std::string>> bad;
    size_t whole = 0;    // bytes up to the end of the last whole line that reads
    bool torn = false;
    std::string torn_why;
    Chain chain;
};
bool read_records(const std::string &text, const std::function<bool(const std::vector<std::string> &)> &header,
                  const std::function<bool(const std::vector<std::string> &, size_t, std::string *)> &record,
                  Records &out);
// What `r` says of the lines into the file's own struct (LotsFile, ZeroFile).
template <class File> void keep_lines(const Records &r, File &f) {
    f.bad = r.bad;
    f.whole = r.whole;
    f.torn = r.torn;
    f.torn_why = r.torn_why;
    f.chain = r.chain;
}

// The text of a journal's CSV file whose header is `columns` exactly (and
// the hash column, where it is chained), each record read by `parse_one`
// into `out.records` (and its line number into `out.lines`, where File has
// them): false with `why` when its first line is not that
// header. `article` goes before the file's `name` in it ("a", "an").
template <class File, class Record>
bool parse_columns(const std::string &text, const std::vector<std::string> &columns, const char *article,
                   const char *name, bool (*parse_one)(const std::vector<std::string> &, Record &, std::string *),
                   File &out, std::string *why) {
    out = File{};
    Records lines;
    const bool ours = read_records(
        text, [&](const std::vector<std::string> &fields) { return fields == columns; },
        [&](const std::vector<std::string> &fields, size_t line, std::string *wrong) {
            Record r;
            if (!parse_one(fields, r, wrong)) return false;
            out.records.push_back(r);
            if constexpr (requires { out.lines.push_back(line); }) out.lines.push_back(line);
            return true;
        },
        lines);
    if (!ours || !lines.header) {
        const std::string a = std::string(article) + " " + name;
        *why = text.empty() ? "an empty file, not " + a : "not " + a + " (its first line is not the header)";
        return false;
    }
    keep_lines(lines, out);
    return true;
}

// DIR/NAME read (as a regular file, so a FIFO in its place cannot hold
// the reader) and handed to `parse`; false with `why` ("NAME: what is
// wrong") when it cannot be read or parse says it is not that file.
// `missing` set (and true) when there is none.
bool read_journal_file(const std::string &dir, const char *name,
                       const std::function<bool(const std::string &text, std::string *why)> &parse, std::string *why,
                       bool *missing);

// Read lots.csv's text. False with `why` when its first line is not a
// lots.csv header.
bool parse_lots(const std::string &text, LotsFile &f, std::string *why);

} // namespace journal
