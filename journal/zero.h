// zero.h - zero.csv: the zero checks of the journal's scale (kestavo
// --scale, F3), one record per check that found the scale at zero.
//
// CSV as lots.csv (UTF-8, LF line ends, RFC 4180 quoting), the header line
// first. The columns:
//   serial   the check's serial in the file, from 1
//   time     local time with its UTC offset, to the second, as lots.csv's
//   weight   the gross reading the indicator sent (0)
//   unit     lb or kg
// kestavo makes the file, header alone, when it starts with a journal and
// a scale, so a zero.csv in a journal says its scale is checked; each
// record is written in one write and flushed to disk before the program
// goes on. A last line that does not read is torn, as in lots.csv.
#pragma once

#include "journal/chain.h"

#include <string>
#include <utility>
#include <vector>

namespace journal {

constexpr const char *zero_name = "zero.csv";
extern const std::vector<std::string> zero_columns;

struct ZeroRecord {
    int serial = 1;
    std::string time;
    double weight = 0;
    std::string unit; // lb or kg
};

struct ZeroFile {
    std::vector<ZeroRecord> records;
    std::vector<std::pair<size_t, std::string>> bad; // line number (header 1), what is wrong
    size_t whole = 0;  // bytes up to the end of the last whole line that reads
    bool torn = false; // the last line does not read (left out)
    std::string torn_why;
    Chain chain;       // a zero.csv begun since the chain exists has the hash column last
    std::vector<size_t> lines; // each record's line number (the header being 1)
};

// The header line and one record's line, each with its line end.
std::string zero_header();
std::string zero_line(const ZeroRecord &r);

// zero.csv's text. False with `why` when its first line is not the header.
bool parse_zero(const std::string &text, ZeroFile &f, std::string *why);
// DIR/zero.csv. False with `why` ("zero.csv: what is wrong") when it
// cannot be read or is not a zero.csv; `missing` is set when there is none
// (an empty ZeroFile, true).
bool read_zero(const std::string &dir, ZeroFile &f, std::string *why, bool *missing = nullptr);

} // namespace journal
