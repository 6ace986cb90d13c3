// changes.cpp - the journal changed after the fact.
#include "changes.h"

#include "session.h"
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace changes {

namespace fs = std::filesystem;

namespace {

// lot(2, 1001) gives the keys 2<enter>1001<enter>n0<enter>n<enter>.
std::string lot(int head, int weight) {
    return std::to_string(head) + "<enter>" + std::to_string(weight) + "<enter>n0<enter>n<enter>";
}

void edit(const fs::path &file, const std::function<void(std::vector<std::string> &)> &change) {
    std::vector<std::string> lines = lines_of(testshell::read_file(file.string()));
    change(lines);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text_of(lines);
}

// Splits at bare commas and knows no quoting, so a quoted comma before field n would shift the
// count. The line must end in a line end, which is cut off first and put back last; at() throws
// when n is past the last field.
void set_field(std::string &line, size_t n, const std::function<void(std::string &)> &change) {
    std::vector<std::string> fields;
    std::stringstream in(line.substr(0, line.size() - 1));
    for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
    change(fields.at(n));
    line.clear();
    for (const std::string &f : fields) line += (line.empty() ? "" : ",") + f;
    line += "\n";
}

// The ASSERT returns from this function only, so make() goes on to its next run after a failure.
void run(const fs::path &dir, const std::string &keys) {
    ASSERT_EQ(session::run(dir, session::keys(keys)), "") << dir;
}

} // namespace

// A last piece without a line end is kept as it is, and an empty text gives no lines, so text_of()
// gives back the same bytes.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::string text_of(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) out += l;
    return out;
}

void make(const fs::path &dir, std::string *older, const fs::path &other) {
    for (const fs::path &d : {dir, other}) {
        run(d, "0.5<enter>" + lot(2, 1001) + lot(3, 600));
        // Read between the first and second run, when the file holds two lots.
        if (d == dir) *older = testshell::read_file((dir / "lots.csv").string());
        run(d, lot(4, 1500));
        run(d, lot(5, 1700) + "1");
    }
}

const std::vector<Change> &table() {
    static const std::vector<Change> t = {
        {"a digit of a weight",
         [](const fs::path &d, const std::string &, const fs::path &) {
             // Field 10, counted from 0, is the weight. Its first digit must be below 9, as one
             // more than '9' is ':'.
             edit(d / "lots.csv", [](auto &l) { set_field(l[2], 10, [](std::string &w) { w[0] = char(w[0] + 1); }); });
         },
         3, 2},
        {"a ticket number",
         [](const fs::path &d, const std::string &, const fs::path &) {
             // The ticket expected is the 7 now in the line, not the 2 it had.
             edit(d / "lots.csv", [](auto &l) { set_field(l[2], 13, [](std::string &number) { number = "7"; }); });
         },
         3, 7},
        {"a line removed from the middle",
         [](const fs::path &d, const std::string &, const fs::path &) {
             edit(d / "lots.csv", [](auto &l) { l.erase(l.begin() + 2); });
         },
         3, 3},
        {"two lines swapped",
         [](const fs::path &d, const std::string &, const fs::path &) {
             edit(d / "lots.csv", [](auto &l) { std::swap(l[2], l[3]); });
         },
         3, 3},
        {"a line copied",
         [](const fs::path &d, const std::string &, const fs::path &) {
             edit(d / "lots.csv", [](auto &l) { l.push_back(l[2]); });
         },
         6, 2},
        {"a record of another journal pasted",
         [](const fs::path &d, const std::string &, const fs::path &other) {
             const std::vector<std::string> theirs = lines_of(testshell::read_file((other / "lots.csv").string()));
             edit(d / "lots.csv", [&](auto &l) { l[3] = theirs[3]; });
         },
         4, 3},
        {"the last line removed",
         [](const fs::path &d, const std::string &, const fs::path &) {
             // What is left still links up from the start, so no line can be named.
             edit(d / "lots.csv", [](auto &l) { l.pop_back(); });
         },
         0, 0},
        {"lots.csv replaced by an older copy",
         [](const fs::path &d, const std::string &older, const fs::path &) {
             std::ofstream(d / "lots.csv", std::ios::binary | std::ios::trunc) << older;
         },
         0, 0},
    };
    return t;
}

} // namespace changes
