// lines.h - the one line reader of the journal's files. Each is a line a
// record, LF ended, each record written in one write and flushed before
// the next; so only the last line can be cut short by a power cut, and a
// line without its LF is never taken.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folder {

// How a file's lines are read.
struct LineRule {
    // A last line that does not read (with its LF) was cut short too: left
    // out as torn, its bytes not part of the whole file (lots.csv, zero.csv,
    // keys.log: the writer puts it back whole). False: a bad line is never
    // cut off, the last no more than any other (tickets.log, which many
    // programs append to, so that a line of its own is never lost).
    bool bad_last_torn = true;
    // A CR before the LF is dropped (a file saved again with CR LF ends).
    bool drop_cr = true;
};

// What was read of a file's lines.
struct Lines {
    size_t whole = 0;   // bytes up to the end of the last line taken (read well or bad)
    size_t count = 0;   // lines seen, the torn one with them
    bool torn = false;  // the last line left out
    std::string torn_why;
    std::vector<std::pair<size_t, std::string>> bad; // line number and what is wrong
};

// Called for each line (without its line end) with its number from 1: true
// to go on, with `wrong` left empty when the line reads, else what is
// wrong with it; false to stop there (the line is then neither taken nor
// counted whole).
using LineFn = std::function<bool(std::string_view line, size_t number, std::string *wrong)>;

// The lines of `text` handed to `each` by `rule`, counted on from what
// `out` holds (so that text read on from an offset numbers on). False when
// `each` stopped.
bool read_lines(std::string_view text, const LineRule &rule, const LineFn &each, Lines &out);

} // namespace folder
