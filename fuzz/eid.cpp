// eid.cpp - fuzz_eid: the tag reader's lines and tags.csv on any bytes.
// The first byte picks the reader's format and the size of the pieces the
// rest arrives in; the rest is both the line's bytes and a tags.csv.
//
// Checked:
//  - the same bytes give the same tags and the same count of lines ignored
//    however they are cut up, and each tag is a whole number of its kind;
//  - each tags.csv line that reads is written back the same, and every
//    recorded lot's tags are tags of its lines, each once.
#include "eid/tags.h"
#include "fuzz/check.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

struct Parsed {
    std::vector<eid::Tag> tags;
    long ignored = 0;
    bool operator==(const Parsed &) const = default;
};

Parsed parse(eid::Format f, const std::string &bytes, size_t piece) {
    eid::Parser p;
    eid::reset(p, f);
    Parsed out;
    for (size_t at = 0; at < bytes.size(); at += piece)
        eid::feed(p, bytes.data() + at, std::min(piece, bytes.size() - at), out.tags);
    out.ignored = p.ignored;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const eid::Format f = data[0] & 1 ? eid::Format::decimal : eid::Format::allflex;
    const size_t piece = size_t((data[0] >> 1) % 31 + 1);
    const std::string bytes = fuzz::text(data + 1, size - 1);
    const Parsed whole = parse(f, bytes, bytes.size() + 1);
    if (parse(f, bytes, piece) != whole) fuzz::broken_on("tags that depend on how the line's bytes are cut", bytes);
    for (const eid::Tag &t : whole.tags)
        if (!eid::valid_number(t.number) || t.kind != eid::kind_of(t.number))
            fuzz::broken_on("a tag that is no tag's number, or of another kind", t.number);

    eid::TagsFile file;
    std::string why;
    if (!eid::parse_tags(bytes, file, &why)) return 0;
    std::set<std::string> lines;
    for (const eid::TagLine &l : file.records) {
        const std::string line = eid::tag_line(l);
        eid::TagsFile again;
        if (!eid::parse_tags(eid::tags_header() + line, again, &why) || again.records.size() != 1 ||
            eid::tag_line(again.records[0]) != line)
            fuzz::broken_on("a tags.csv line written back reads otherwise", line);
        if (l.ticket) lines.insert(std::to_string(l.ticket) + " " + l.tag.number);
    }
    for (const auto &[ticket, tags] : eid::tags_by_ticket(file)) {
        std::set<std::string> seen;
        for (const eid::LotTag &t : tags) {
            const std::string key = std::to_string(ticket) + " " + t.tag.number;
            if (!lines.count(key) || !seen.insert(t.tag.number).second)
                fuzz::broken_on("a recorded lot's tag that no line of its ticket holds, or twice", key);
        }
    }
    return 0;
}
