// parse.cpp - tag readers' lines to tags, strictly; a lot's tags counted.
#include "eid/eid.h"

#include <cstring>

namespace eid {

// Matches the exact lower-case names; on false `*out` keeps its old value.
bool format_from_name(const std::string &name, Format *out) {
    if (name == "allflex") *out = Format::allflex;
    else if (name == "decimal") *out = Format::decimal;
    else return false;
    return true;
}

const char *format_name(Format f) { return f == Format::allflex ? "allflex" : "decimal"; }

const char *kind_name(Kind k) {
    switch (k) {
    case Kind::official: return "official";
    case Kind::test: return "test";
    case Kind::unofficial: break;
    }
    return "unofficial";
}

// Compares against kind_name's own texts, so the spellings live in one place; `*out` is set only
// on a match.
bool kind_from_name(const std::string &name, Kind *out) {
    for (Kind k : {Kind::official, Kind::unofficial, Kind::test})
        if (name == kind_name(k)) {
            *out = k;
            return true;
        }
    return false;
}

namespace {

// The length test comes first, so the loop never reads past the end of `s`.
bool digits(const std::string &s, size_t from, size_t n) {
    if (from + n > s.size()) return false;
    for (size_t i = from; i < from + n; i++)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// The national id is 38 bits on the tag.
constexpr long long largest_id = (1LL << 38) - 1;

// `line` from `at` on is exactly a number: 3 digits, `gap` (a space or
// nothing), 12 digits.
bool number_at(const std::string &line, size_t at, bool spaced, Tag *tag) {
    // With `at` 3 and a space, the id starts at 7 and the line must be exactly 19 characters, as
    // "LA 982 000001088420" is. The exact size refuses trailing characters and keeps the later
    // index of the gap in bounds.
    const size_t id_at = at + 3 + (spaced ? 1 : 0);
    if (line.size() != id_at + 12 || !digits(line, at, 3) || !digits(line, id_at, 12)) return false;
    if (spaced && line[at + 3] != ' ') return false;
    const std::string number = line.substr(at, 3) + line.substr(id_at, 12);
    if (!valid_number(number)) return false;
    *tag = {number, kind_of(number)};
    return true;
}

enum class Line : uint8_t { tag, nothing, bad };

Line allflex_line(const std::string &line, Tag *tag) {
    // Passed over as `nothing`, so it does not add to the ignored count as a bad line would.
    if (line.size() >= 2 && line[0] == 'L' && line[1] == 'R') return Line::nothing; // an industrial tag
    if (line.size() < 3 || line.compare(0, 3, "LA ") != 0) return Line::bad;
    if (number_at(line, 3, true, tag)) return Line::tag;
    // TIRIS-style: the reserved field (5 digits) and the data-block flag.
    if (digits(line, 3, 5) && line.size() > 10 && line[8] == ' ' && (line[9] == '0' || line[9] == '1') &&
        line[10] == ' ' && number_at(line, 11, true, tag))
        return Line::tag;
    return Line::bad;
}

Line decimal_line(const std::string &line, Tag *tag) {
    return number_at(line, 0, false, tag) || number_at(line, 0, true, tag) ? Line::tag : Line::bad;
}

// Runs at every CR or LF, so the LF of a CR LF pair ends an empty line, which is neither parsed
// nor counted.
void end_line(Parser &p, std::vector<Tag> &out) {
    if (p.overlong) {
        p.ignored++;
    } else if (!p.line.empty() && p.line != "\x02") { // an empty line, or the power-on STX: nothing
        Tag tag;
        const Line l = p.format == Format::allflex ? allflex_line(p.line, &tag) : decimal_line(p.line, &tag);
        if (l == Line::tag) out.push_back(tag);
        else if (l == Line::bad) p.ignored++;
    }
    p.line.clear();
    p.overlong = false;
}

} // namespace

bool valid_number(const std::string &n) {
    if (n.size() != 15 || !digits(n, 0, 15) || n.compare(0, 3, "000") == 0) return false;
    // The digit test above has to come first: std::stoll then sees 12 digits, which can neither
    // throw nor overflow. The limit is 274877906943, so an id of 274877906944 is refused.
    return std::stoll(n.substr(3)) <= largest_id;
}

Kind kind_of(const std::string &number) {
    if (number.compare(0, 3, "840") == 0) return Kind::official;
    if (number.compare(0, 3, "999") == 0) return Kind::test;
    return Kind::unofficial;
}

// The ignored count carries over; the format is set, and a partial line is dropped.
void reset(Parser &p, Format f) { p = Parser{f, {}, false, p.ignored}; }

// An unfinished line stays in the parser between calls, so a tag split over two slices still comes
// out whole. Tags are appended to `out`, which is not cleared.
void feed(Parser &p, const char *data, size_t n, std::vector<Tag> &out) {
    for (size_t i = 0; i < n; i++) {
        const char c = data[i];
        if (c == '\r' || c == '\n') {
            end_line(p, out);
        } else if (p.line.size() >= longest_line) {
            // A line of exactly 64 characters is still kept; the 65th drops the text, and the flag
            // discards the rest until the line ends, when it counts as one ignored line.
            p.overlong = true;
            p.line.clear();
        } else if (!p.overlong) {
            p.line += c;
        }
    }
}

Lot::Added Lot::add(const Tag &tag, int64_t when) {
    for (Seen &s : tags)
        if (s.tag.number == tag.number) {
            s.reads++;
            s.last = when;
            return Added::again;
        }
    // Checked after the search, so a full lot still counts further reads of the tags it holds.
    if (tags.size() >= most_tags) return Added::full;
    tags.push_back({tag, 1, when, when});
    return Added::first;
}

// The pointer is into `tags`: a later add of a new tag may move the elements and leave it
// dangling.
const Seen *Lot::find(const std::string &number) const {
    for (const Seen &s : tags)
        if (s.tag.number == number) return &s;
    return nullptr;
}

} // namespace eid
