// Tag readers' lines from a table: the tags each stream holds, whole lines
// only, however the bytes are cut; numbers classed; repeats within a lot.
#include "eid/eid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using eid::Format;
using eid::Kind;

// Runs the line parser, the number rules and the tag list of one lot against tables of expected
// answers. In the first test a Case's bytes go through parse, which feeds them piecewise to a
// single Parser and gathers the outcome in a Parsed. Each case runs at several piece sizes, so an
// answer that depends on where a read was cut fails. The other two tests call the eid functions
// directly and share only the two tag numbers.
struct Parsed {
    std::vector<std::string> tags;
    long ignored = 0;
};

// One parser and one output vector last through the whole loop, so a line begun in one piece can
// be finished by a later one. The chunk must be above zero, or the loop would never advance.
Parsed parse(Format f, const std::string &bytes, size_t chunk) {
    eid::Parser p;
    eid::reset(p, f);
    std::vector<eid::Tag> out;
    // The last piece may be short: the 20 bytes of an LF-ended allflex line, cut in threes, end
    // with a piece of 2 at i = 18.
    for (size_t i = 0; i < bytes.size(); i += chunk)
        eid::feed(p, bytes.data() + i, std::min(chunk, bytes.size() - i), out);
    Parsed r;
    for (const auto &t : out) r.tags.push_back(t.number);
    r.ignored = p.ignored;
    return r;
}

struct Case {
    const char *what;
    Format format;
    std::string bytes;
    std::vector<std::string> tags;
    // Counts lines refused, not bytes. Blank lines, the power-on STX, an industrial tag and a line
    // still without its end add nothing; an overlong line adds one.
    long ignored;
};

// Fifteen digits: the three-digit code and the twelve-digit id of an allflex line, joined without
// the space.
const std::string tag982 = "982000001088420";
const std::string tag840 = "840003123456789";

TEST(EidParse, EachFormatsLinesGiveExactlyTheirTags) {
    // The two id cases sit on either side of the 38-bit limit: 2^38 - 1 = 274877906943 is taken,
    // one more is refused.
    const std::vector<Case> cases = {
        {"allflex CR LF", Format::allflex, "LA 982 000001088420\r\n", {tag982}, 0},
        {"allflex LF alone", Format::allflex, "LA 840 003123456789\n", {tag840}, 0},
        {"allflex CR alone", Format::allflex, "LA 840 003123456789\r", {tag840}, 0},
        {"allflex TIRIS-style", Format::allflex, "LA 00000 0 982 000001088420\r\n", {tag982}, 0},
        {"allflex TIRIS-style, data block", Format::allflex, "LA 00000 1 840 003123456789\r\n", {tag840}, 0},
        {"power-on STX", Format::allflex, "\x02\r\nLA 982 000001088420\r\n", {tag982}, 0},
        {"industrial tag passed over", Format::allflex, "LR 0006 0000000018514348\r\nLA 982 000001088420\r\n",
         {tag982}, 0},
        {"two lines in one read", Format::allflex, "LA 982 000001088420\r\nLA 840 003123456789\r\n",
         {tag982, tag840}, 0},
        {"a cut line, then a whole one", Format::allflex, "LA 982 0000010\r\nLA 840 003123456789\r\n", {tag840}, 1},
        {"a line cut and glued to the next", Format::allflex, "LA 982 0000LA 840 003123456789\r\n", {}, 1},
        {"no line end yet", Format::allflex, "LA 982 000001088420", {}, 0},
        {"noise", Format::allflex, "\xff\x01#@!\r\nLA 982 000001088420\r\n", {tag982}, 1},
        {"a decimal line is not allflex", Format::allflex, "982000001088420\r\n", {}, 1},
        {"a letter in the number", Format::allflex, "LA 982 00000108842O\r\n", {}, 1},
        {"trailing space", Format::allflex, "LA 982 000001088420 \r\n", {}, 1},
        {"bad data-block flag", Format::allflex, "LA 00000 2 982 000001088420\r\n", {}, 1},
        {"id past 38 bits", Format::allflex, "LA 982 274877906944\r\n", {}, 1},
        {"largest id", Format::allflex, "LA 982 274877906943\r\n", {"982274877906943"}, 0},
        {"code 000", Format::allflex, "LA 000 000001088420\r\n", {}, 1},
        {"a line past the longest", Format::allflex, std::string(200, '9') + "\r\nLA 982 000001088420\r\n", {tag982},
         1},
        {"decimal bare", Format::decimal, "982000001088420\r\n", {tag982}, 0},
        {"decimal spaced, LF", Format::decimal, "982 000001088420\n", {tag982}, 0},
        {"decimal with noise and blank lines", Format::decimal, "\n\n98200000108842\r\n?\r\n840003123456789\n",
         {tag840}, 2},
        {"decimal: 16 digits", Format::decimal, "9820000010884201\r\n", {}, 1},
        {"decimal: an allflex line is not", Format::decimal, "LA 982 000001088420\r\n", {}, 1},
        {"decimal: power-on STX", Format::decimal, "\x02\r\n999000000000001\r\n", {"999000000000001"}, 0},
    };
    // Pieces of 1 part a CR from its LF, which must still end one line; 1000 is longer than any
    // case, so everything arrives in one read.
    for (const Case &c : cases)
        for (size_t chunk : {size_t(1), size_t(3), size_t(1000)}) {
            SCOPED_TRACE(std::string(c.what) + ", in pieces of " + std::to_string(chunk));
            const Parsed got = parse(c.format, c.bytes, chunk);
            EXPECT_EQ(got.tags, c.tags);
            EXPECT_EQ(got.ignored, c.ignored);
        }
}

TEST(EidParse, NumbersAreClassed) {
    // In rows marked not valid the kind is only a filler and is never compared.
    const struct {
        std::string number;
        bool valid;
        Kind kind;
    } cases[] = {
        {"840003123456789", true, Kind::official},   {"982000001088420", true, Kind::unofficial},
        {"900000000000001", true, Kind::unofficial}, {"124000000000001", true, Kind::unofficial},
        {"999000000000001", true, Kind::test},       {"84000312345678", false, Kind::unofficial},
        {"000000000000001", false, Kind::unofficial}, {"84000312345678x", false, Kind::unofficial},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(eid::valid_number(c.number), c.valid);
        if (c.valid) {
            EXPECT_EQ(eid::kind_of(c.number), c.kind);
        }
    }
    Kind k{};
    for (Kind want : {Kind::official, Kind::unofficial, Kind::test}) {
        ASSERT_TRUE(eid::kind_from_name(eid::kind_name(want), &k));
        EXPECT_EQ(k, want);
    }
    // Names match by exact case.
    EXPECT_FALSE(eid::kind_from_name("Official", &k));
}

TEST(EidParse, RepeatsWithinALotAreOneAnimal) {
    eid::Lot lot;
    const eid::Tag a{tag982, Kind::unofficial}, b{tag840, Kind::official};
    EXPECT_EQ(lot.add(a, 10), eid::Lot::Added::first);
    EXPECT_EQ(lot.add(a, 11), eid::Lot::Added::again);
    EXPECT_EQ(lot.add(b, 12), eid::Lot::Added::first);
    EXPECT_EQ(lot.add(a, 15), eid::Lot::Added::again);
    // An assertion, since the lines below index both entries.
    ASSERT_EQ(lot.tags.size(), 2u);
    EXPECT_EQ(lot.tags[0].tag, a);
    // Added at 10, 11 and 15: three reads, where first stays 10 and last moves on to 15.
    EXPECT_EQ(lot.tags[0].reads, 3);
    EXPECT_EQ(lot.tags[0].first, 10);
    EXPECT_EQ(lot.tags[0].last, 15);
    EXPECT_EQ(lot.tags[1].reads, 1);

    // A reader gone wild fills a lot only up to its bound.
    eid::Lot flood;
    for (size_t i = 0; i < eid::most_tags + 10; i++) {
        std::string n = std::to_string(i);
        // Pads to twelve digits, so i = 7 gives 982000000000007 and every pass adds a different
        // tag.
        n = "982" + std::string(12 - n.size(), '0') + n;
        flood.add({n, Kind::unofficial}, 0);
    }
    EXPECT_EQ(flood.tags.size(), eid::most_tags);
    // This must be a tag the loop did not make, which holds while most_tags + 10 is no more than
    // 99999.
    EXPECT_EQ(flood.add({"982000000099999", Kind::unofficial}, 0),
              eid::Lot::Added::full);
}

} // namespace
