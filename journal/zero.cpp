// zero.cpp - zero.csv written and read.
#include "journal/zero.h"

#include "folder/file.h"
#include "folder/time.h"

#include "journal/lots.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace journal {

// parse_record reads its fields by these positions and zero_line writes them in the same order, so
// the three change together.
const std::vector<std::string> zero_columns = {"serial", "time", "weight", "unit"};

namespace {

bool parse_record(const std::vector<std::string> &f, ZeroRecord &r, std::string *why) {
    // Only too few fields are refused; further ones are left unread.
    if (f.size() < zero_columns.size()) {
        *why = std::to_string(f.size()) + " fields where " + std::to_string(zero_columns.size()) + " are needed";
        return false;
    }
    auto bad = [&](size_t column) {
        *why = "column " + zero_columns[column] + " holds \"" + f[column] + "\"";
        return false;
    };
    char *end = nullptr;
    const long serial = std::strtol(f[0].c_str(), &end, 10);
    // The first digit rules out blanks, signs and leading zeros, which strtol would take. The cap
    // keeps the value within int: 1000000001 has ten digits and is still refused.
    if (f[0].empty() || f[0].size() > 10 || f[0][0] < '1' || f[0][0] > '9' || *end || serial > 1000000000)
        return bad(0);
    r.serial = int(serial);
    if (!folder::is_local_time(f[1])) return bad(1);
    r.time = f[1];
    const char first = f[2].empty() ? 0 : f[2][0];
    r.weight = std::strtod(f[2].c_str(), &end);
    // strtod alone would also take " 5", "+5" or "nan". "-inf" and "1e999" pass the first
    // character and fall to isfinite; an empty field gives 0 as its first character and fails.
    if (!((first >= '0' && first <= '9') || first == '-') || *end || !std::isfinite(r.weight)) return bad(2);
    if (f[3] != "lb" && f[3] != "kg") return bad(3);
    r.unit = f[3];
    return true;
}

} // namespace

std::string zero_header() { return csv_line(zero_columns); }

std::string zero_line(const ZeroRecord &r) {
    return csv_line({std::to_string(r.serial), r.time, number_text(r.weight), r.unit});
}

bool parse_zero(const std::string &text, ZeroFile &out, std::string *why) {
    return parse_columns(text, zero_columns, "a", zero_name, parse_record, out, why);
}

bool read_zero(const std::string &dir, ZeroFile &f, std::string *why, bool *missing) {
    // Cleared first, so that nothing from an earlier read is left when no text gets parsed.
    f = ZeroFile{};
    // A FIFO put in its place cannot hold the reader (kestavo at its start,
    // kestavo-ticket, the office's sync).
    return read_journal_file(
        dir, zero_name, [&](const std::string &text, std::string *wrong) { return parse_zero(text, f, wrong); }, why,
        missing);
}

} // namespace journal
