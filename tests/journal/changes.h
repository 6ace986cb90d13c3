// changes.h - a journal changed after the fact, every way its tests try:
// one journal of four lots over three starts, and a table of changes made
// to a copy of it, each with the line a reader must name.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace changes {

// The journal made in `dir`: lots 1 and 2 (tickets 1 and 2, lots.csv's
// lines 2 and 3), a stop, lot 3, a stop, lot 4 and a key of the next lot.
// `older` gets lots.csv as it was after the first start, `other` a journal
// of the same keys in a folder of its own (another id).
void make(const std::filesystem::path &dir, std::string *older, const std::filesystem::path &other);

struct Change {
    const char *name;
    // Changes the journal `dir`; `older` and `other` as make() gave them.
    std::function<void(const std::filesystem::path &dir, const std::string &older,
                       const std::filesystem::path &other)>
        apply;
    size_t line;   // the line of lots.csv whose chain breaks (0: the chain holds, the file is short)
    long ticket;   // that line's ticket (0: none)
};
const std::vector<Change> &table();

// The lines of a text and back, each with its line end.
std::vector<std::string> lines_of(const std::string &text);
std::string text_of(const std::vector<std::string> &lines);

} // namespace changes
