// The four serial formats from tables of frames: what each frame reads as,
// and which frames are never readings (damaged, partial, bad checksums),
// then the same streams split, glued and with noise between frames.
#include "scale/scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scale::Format;
using scale::Reading;
using scale::Unit;

// One parser takes all the pieces, so a frame cut between two calls must be kept and finished by
// the later one. A chunk of 0 hands over everything in a single call.
std::vector<Reading> parse(Format f, const std::string &bytes, size_t chunk = 0) {
    scale::Parser p;
    scale::reset(p, f);
    std::vector<Reading> out;
    // With no bytes at all the chunk stays 0, but then the loop has nothing to step through and
    // the result is empty.
    if (!chunk) chunk = bytes.size();
    for (size_t i = 0; i < bytes.size(); i += chunk)
        scale::feed(p, bytes.data() + i, std::min(chunk, bytes.size() - i), out);
    return out;
}

// The defaults describe the plain case: gross, at rest, no fault. The braces fill the first five
// fields in this order, and the centre-of-zero flag keeps its own default.
Reading reading(double w, Unit u, bool gross = true, bool motion = false, bool fault = false) {
    return Reading{w, u, gross, motion, fault};
}

// A reading with the indicator's centre-of-zero flag.
Reading centred(Reading r) {
    r.centre_zero = true;
    return r;
}

// toledo: the checksum byte after CR.
std::string with_checksum(const std::string &frame) {
    unsigned sum = 0;
    for (unsigned char c : frame) sum += c;
    // Chosen so that the low seven bits of the whole sum come to 0. For the stable 1234 frame the
    // sum is 0x2BB, its low bits 0x3B, and the byte 0x80 - 0x3B = 0x45. The outer mask turns 0x80
    // into 0 when the sum already fits.
    return frame + char((0x80 - (sum & 0x7F)) & 0x7F);
}

struct Case {
    const char *what;
    std::string frame;
    bool valid;
    // Ignored for a frame that is not valid; those rows leave it empty.
    Reading r;
};

// Here after is what follows the frame on the line: the start byte of the next one for the
// continuous formats, and nothing for the two whose frame is over at its CR.
void check(Format f, const std::vector<Case> &cases, const std::string &after) {
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(scale::format_name(f)) + ": " + c.what);
        // The frame alone, then followed by the next frame's start (the
        // continuous formats know a frame ends only when the next begins).
        const auto got = parse(f, c.frame + after);
        if (!c.valid) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        // Exactly one: the start byte added behind the frame must not give a second reading. It is
        // an ASSERT because the next line needs an element to look at.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.r);
    }
}

// A std::string, so that + can join it to the literals in the tables; two bare literals can't be
// added.
const std::string stx = "\x02";

// After the line feed come the status, the range digit, the mode, twelve characters that begin
// with the motion mark and end with the weight, then three for the unit and the CR. Places are
// fixed, so a frame one blank short is refused though its number could still be read.
TEST(ScaleParse, Sma) {
    // Net and tare both read as not gross, in upper or lower case, and four different status
    // letters all become a fault. An unknown unit still makes a valid reading; whether it may be
    // used is for the judging step.
    check(Format::sma,
          {
              {"stable gross", "\n 1G        1234lb \r", true, reading(1234, Unit::lb)},
              {"centre of zero", "\nZ1G           0lb \r", true, centred(reading(0, Unit::lb))},
              {"motion", "\n 1GM       1234lb \r", true, reading(1234, Unit::lb, true, true)},
              {"over", "\nO1G        1234lb \r", true, reading(1234, Unit::lb, true, false, true)},
              {"under", "\nU1G        1234lb \r", true, reading(1234, Unit::lb, true, false, true)},
              {"zero error", "\nE1G        1234lb \r", true, reading(1234, Unit::lb, true, false, true)},
              {"not displayed", "\ne1G        1234lb \r", true, reading(1234, Unit::lb, true, false, true)},
              {"net", "\n 1N        1234kg \r", true, reading(1234, Unit::kg, false)},
              {"tare, high resolution", "\n 1t        1234kg \r", true, reading(1234, Unit::kg, false)},
              {"negative", "\n 1G       -1234lb \r", true, reading(-1234, Unit::lb)},
              {"decimals", "\n 1g      1234.5kg \r", true, reading(1234.5, Unit::kg)},
              {"another unit", "\n 1G        1234oz \r", true, reading(1234, Unit::other)},
              {"unknown status", "\nX1G        1234lb \r", false, {}},
              {"range not a digit", "\n G         1234lb \r", false, {}},
              {"bad mode", "\n 1X        1234lb \r", false, {}},
              {"two points", "\n 1G     12.34.5lb \r", false, {}},
              {"digit in the unit", "\n 1G        12341b \r", false, {}},
              {"space inside the weight", "\n 1G       12 34lb \r", false, {}},
              {"no digits", "\n 1G            lb \r", false, {}},
              {"one short", "\n 1G       1234lb \r", false, {}},
              {"no CR", "\n 1G      1234lb  ", false, {}},
              {"unknown command", "\n?\r", false, {}},
              {"communication error", "\n!\r", false, {}},
          },
          "");
}

// Three status bytes come before twelve digits, of which the first six are the weight. The first
// status byte places the point: 000012 under 0x20 is 1200, and 012345 under 0x23 is 1234.5. In the
// second, bits 0 to 4 mean net, negative, out of range, motion and kg. Literals are split after an
// escape, because \x would take the digits that follow as part of its number.
TEST(ScaleParse, Toledo) {
    // SWA 0x22: no point; SWB 0x20 gross lb stable; SWC 0x20.
    check(Format::toledo,
          {
              {"stable gross, no checksum", stx + "\x22\x20\x20" "001234000000\r", true, reading(1234, Unit::lb)},
              {"leading blanks", stx + "\x22\x20\x20" "  1234     0\r", true, reading(1234, Unit::lb)},
              {"checksum", with_checksum(stx + "\x22\x20\x20" "001234000000\r"), true, reading(1234, Unit::lb)},
              {"bad checksum", stx + "\x22\x20\x20" "001234000000\r" "\x11", false, {}},
              {"net", stx + "\x22\x21\x20" "001234000100\r", true, reading(1234, Unit::lb, false)},
              {"negative", stx + "\x22\x22\x20" "001234000000\r", true, reading(-1234, Unit::lb)},
              {"out of range", stx + "\x22\x24\x20" "001234000000\r", true, reading(1234, Unit::lb, true, false, true)},
              {"motion", stx + "\x22\x28\x20" "001234000000\r", true, reading(1234, Unit::lb, true, true)},
              {"kg", stx + "\x22\x30\x20" "001234000000\r", true, reading(1234, Unit::kg)},
              {"times 100", stx + "\x20\x20\x20" "000012000000\r", true, reading(1200, Unit::lb)},
              {"times 10", stx + "\x21\x20\x20" "000123000000\r", true, reading(1230, Unit::lb)},
              {"one decimal", stx + "\x23\x20\x20" "012345000000\r", true, reading(1234.5, Unit::lb)},
              {"two decimals", stx + "\x24\x20\x20" "123456000000\r", true, reading(1234.56, Unit::lb)},
              {"status without bit 5", stx + "\x02\x20\x20" "001234000000\r", false, {}},
              {"letter in the weight", stx + "\x22\x20\x20" "0012A4000000\r", false, {}},
              {"a point in the weight", stx + "\x22\x20\x20" "0012.4000000\r", false, {}},
              {"one short", stx + "\x22\x20\x20" "00123000000\r", false, {}},
          },
          stx);
    // CR LF after the frame is a frame without checksum.
    EXPECT_EQ(parse(Format::toledo, stx + "\x22\x20\x20" "001234000000\r\n"),
              std::vector<Reading>{reading(1234, Unit::lb)});
}

// The start byte is followed by a sign place, seven characters of weight, one letter for the unit,
// one for gross or net, a status and the CR. The minus belongs in the sign place only, which is
// why one next to the digits makes the frame bad.
TEST(ScaleParse, RiceLake) {
    // Tons are a sound frame in a unit that is neither lb nor kg, so they read as other instead of
    // being dropped. Over, under and invalid all end as a fault.
    check(Format::rice_lake,
          {
              {"stable gross", stx + "    1234LG \r", true, reading(1234, Unit::lb)},
              {"CR LF", stx + "    1234LG \r\n", true, reading(1234, Unit::lb)},
              {"centre of zero", stx + "       0KGZ\r", true, centred(reading(0, Unit::kg))},
              {"motion", stx + "    1234LGM\r", true, reading(1234, Unit::lb, true, true)},
              {"over or under", stx + "    1234LGO\r", true, reading(1234, Unit::lb, true, false, true)},
              {"invalid", stx + "    1234LGI\r", true, reading(1234, Unit::lb, true, false, true)},
              {"net", stx + "    1234KN \r", true, reading(1234, Unit::kg, false)},
              {"negative", stx + "-   1234LG \r", true, reading(-1234, Unit::lb)},
              {"decimals", stx + "  1234.5KG \r", true, reading(1234.5, Unit::kg)},
              {"tons", stx + "   12.34TG \r", true, reading(12.34, Unit::other)},
              {"bad polarity", stx + "+   1234LG \r", false, {}},
              {"bad unit", stx + "    1234XG \r", false, {}},
              {"bad status", stx + "    1234LGQ\r", false, {}},
              {"minus inside", stx + "   -1234LG \r", false, {}},
              {"one short", stx + "   1234LG \r", false, {}},
          },
          stx);
}

// With no start byte, a frame is known by its line alone: sign, weight, two letters of unit, the
// mode, two letters of status and CR. The weight is always six digits, and a point comes on top of
// them: 01234.5 is accepted, 1234.5 is one digit short.
TEST(ScaleParse, Cardinal) {
    // A weight below zero with status BZ carries both the minus and the fault; the one does not
    // replace the other.
    check(Format::cardinal,
          {
              {"stable gross", " 001234lbG  \r", true, reading(1234, Unit::lb)},
              {"leading blanks", "   1234lbG  \r", true, reading(1234, Unit::lb)},
              {"CR LF", " 001234kgG  \r\n", true, reading(1234, Unit::kg)},
              {"centre of zero", " 000000lbGCZ\r", true, centred(reading(0, Unit::lb))},
              {"motion", " 001234lbGMO\r", true, reading(1234, Unit::lb, true, true)},
              {"over capacity", " 001234lbGOC\r", true, reading(1234, Unit::lb, true, false, true)},
              {"below zero", "-001234lbGBZ\r", true, reading(-1234, Unit::lb, true, false, true)},
              {"not displayed", " 001234lbGee\r", true, reading(1234, Unit::lb, true, false, true)},
              {"net", " 001234kgN  \r", true, reading(1234, Unit::kg, false)},
              {"negative", "-001234lbG  \r", true, reading(-1234, Unit::lb)},
              {"decimals", " 01234.5kgG  \r", true, reading(1234.5, Unit::kg)},
              {"bad status", " 001234lbGXX\r", false, {}},
              {"bad mode", " 001234lbX  \r", false, {}},
              {"point without its digit", " 1234.5kgG  \r", false, {}},
              {"one short", " 01234lbG  \r", false, {}},
          },
          "");
}

// A stream of three frames, cut into pieces of every size, glued, with
// noise before, between and after: the same three readings each time.
TEST(ScaleParse, SplitGluedAndNoisyStreams) {
    struct Stream {
        Format f;
        // Here a and b are whole frames that read 1234 and 4321, so the order of the results shows
        // which frame gave which. The noise often starts like a frame of the same format and then
        // goes wrong, which makes the parser give up a frame it has begun.
        std::string a, b, noise;
    };
    const std::vector<Stream> streams = {
        {Format::sma, "\n 1G        1234lb \r", "\n 1G        4321lb \r", "\n 1G  \x7f#x\r\n"},
        {Format::toledo, stx + "\x22\x20\x20" "001234000000\r", with_checksum(stx + "\x22\x20\x20" "004321000000\r"),
         stx + "\x22\x20\x20" "00\x01zz"},
        {Format::rice_lake, stx + "    1234LG \r\n", stx + "    4321LG \r", stx + "  12\r\x03x"},
        {Format::cardinal, " 001234lbG  \r", " 004321lbG  \r\n", "#garbage\r\n 00\r"},
    };
    for (const Stream &s : streams) {
        SCOPED_TRACE(scale::format_name(s.f));
        // The continuous formats see the next frame's start after the last.
        const std::string tail = scale::continuous(s.f) ? stx : "";
        // The second a is glued straight onto b with nothing between them. The lone CR after the
        // last noise ends whatever that noise had begun, so the final b starts clean even where
        // frames have no start byte.
        const std::string bytes = s.noise + s.a + s.noise + s.b + s.a + s.noise + "\r" + s.b + tail;
        // One reading for each of the four whole frames, in order, and none from the noise.
        const std::vector<Reading> want = {reading(1234, Unit::lb), reading(4321, Unit::lb),
                                           reading(1234, Unit::lb), reading(4321, Unit::lb)};
        // Size 1 cuts between all bytes, 13 puts the cuts at changing places in the frames, and 0
        // hands over the whole stream at once. The readings may not depend on this, since a serial
        // port delivers bytes in pieces of its own choosing.
        for (size_t chunk : {size_t(1), size_t(2), size_t(5), size_t(13), size_t(0)}) {
            SCOPED_TRACE("pieces of " + std::to_string(chunk));
            EXPECT_EQ(parse(s.f, bytes, chunk), want);
        }
        // A frame cut short by the next one is never read (cardinal frames
        // have no start byte: the two are one damaged line).
        const std::vector<Reading> after_cut = s.f == Format::cardinal ? std::vector<Reading>{}
                                                                         : std::vector<Reading>{reading(4321, Unit::lb)};
        // The first six bytes of a hold only part of its weight. Where frames have a start byte,
        // that of b throws the remains away and 4321 is read; in the cardinal format the line
        // becomes " 00123 004321lbG" and gives nothing.
        EXPECT_EQ(parse(s.f, s.a.substr(0, 6) + s.b + tail, 3), after_cut);
    }
}

// Bytes that are no frame after the last whole one: the reading is no longer
// the indicator's own (it may show another weight by now). However the
// bytes are cut, and whatever came before.
TEST(ScaleParse, DamageAfterTheLastFrameIsSeen) {
    const std::string toledo = stx + "\x22\x20\x20" "001234000000\r", rice = stx + "    1234LG \r";
    struct Row {
        Format f;
        std::string bytes;
        // Whole frames read from the stream, damaged ones not counted.
        size_t readings;
        // Tells only of what follows the last good frame. Noise before it is forgotten once that
        // frame is read, and a bare start byte or a line feed after it is no damage, because that
        // is how an intact stream goes on.
        bool damaged;
    } rows[] = {
        {Format::toledo, with_checksum(toledo) + stx, 1, false},
        {Format::toledo, toledo + "\n" + stx, 1, false},                          // no checksum, a line feed
        {Format::toledo, with_checksum(toledo) + stx + "\x22\x20\x20" "00x234000000\r" + stx, 1, true},
        {Format::toledo, with_checksum(toledo) + toledo + "\x7f" + stx, 1, true}, // a wrong checksum
        {Format::toledo, with_checksum(toledo) + "\x22\x20\x20" "001234000000\r", 1, true}, // its STX lost
        {Format::toledo, "#x" + with_checksum(toledo) + stx, 1, false},            // damage before: read again
        {Format::rice_lake, rice + "\r\n" + rice + "\n" + stx, 2, false},
        {Format::rice_lake, rice + "\n" + stx + "    12\x01\x01LG \r\n" + stx, 1, true},
        {Format::rice_lake, rice + "\n" + std::string(13, '\0'), 1, true},
        {Format::sma, "\n 1G        1234lb \r\n 1G     \x7f  1234lb \r", 1, true},
        {Format::sma, "\n?\r\n 1G        1234lb \r", 1, false},
        {Format::cardinal, " 001234lbG  \r\n 0012x4lbG  \r\n", 1, true},
        {Format::cardinal, "#x\r\n 001234lbG  \r\n", 1, false},
    };
    for (const Row &row : rows) {
        // Printed with escapes, so that the control bytes in a failing row can be read in the
        // test's message.
        SCOPED_TRACE(std::string(scale::format_name(row.f)) + ": " + testing::PrintToString(row.bytes));
        for (size_t chunk : {size_t(1), size_t(3), row.bytes.size()}) {
            // The loop of parse() is repeated here because that helper keeps its parser to itself,
            // and this test has to look at the parser's flag after the last piece. A new parser
            // for each size keeps the runs apart.
            scale::Parser p;
            scale::reset(p, row.f);
            std::vector<Reading> out;
            for (size_t i = 0; i < row.bytes.size(); i += chunk)
                scale::feed(p, row.bytes.data() + i, std::min(chunk, row.bytes.size() - i), out);
            EXPECT_EQ(out.size(), row.readings) << "pieces of " << chunk;
            // The flag must come out the same for all piece sizes, even when the damage arrives in
            // a later call than the frame it follows.
            EXPECT_EQ(p.damaged, row.damaged) << "pieces of " << chunk;
        }
    }
}

TEST(ScaleJudge, WhatMayGoIntoTheField) {
    struct Row {
        const char *what;
        Reading r;
        // The unit asked for. Here other means that lb and kg are both welcome, whereas a reading
        // whose own unit is other is refused.
        Unit unit;
        // How many digits the field holds. The weight is rounded first and measured after: 99999.4
        // becomes 99999 and fits five, but 9999.5 becomes 10000 and is too wide for four.
        int width;
        scale::Verdict verdict;
        const char *digits;
    };
    using V = scale::Verdict;
    // Motion alone gives wait, since a later reading may settle. A fault is looked at before
    // motion, so a scale that is over capacity and still moving is refused at once. A negative or
    // net weight is refused as well, however steady it is.
    const Row rows[] = {
        {"stable gross", reading(1234, Unit::lb), Unit::other, 5, V::take, "1234"},
        {"half rounds up", reading(1234.5, Unit::lb), Unit::other, 5, V::take, "1235"},
        {"below a half rounds down", reading(1234.49, Unit::kg), Unit::other, 5, V::take, "1234"},
        {"zero", reading(0, Unit::lb), Unit::other, 5, V::take, "0"},
        {"the unit asked for", reading(1234, Unit::kg), Unit::kg, 5, V::take, "1234"},
        {"another unit than asked", reading(1234, Unit::kg), Unit::lb, 5, V::refuse, ""},
        {"neither lb nor kg", reading(12, Unit::other), Unit::other, 5, V::refuse, ""},
        {"motion", reading(1234, Unit::lb, true, true), Unit::other, 5, V::wait, ""},
        {"over in motion", reading(1234, Unit::lb, true, true, true), Unit::other, 5, V::refuse, ""},
        {"fault", reading(1234, Unit::lb, true, false, true), Unit::other, 5, V::refuse, ""},
        {"net", reading(1234, Unit::lb, false), Unit::other, 5, V::refuse, ""},
        {"negative", reading(-1, Unit::lb), Unit::other, 5, V::refuse, ""},
        {"fills the field", reading(99999.4, Unit::lb), Unit::other, 5, V::take, "99999"},
        {"wider once rounded", reading(9999.5, Unit::lb), Unit::other, 4, V::refuse, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Empty again for each row, so the rows that are refused or told to wait also check that
        // no digits were handed out.
        std::string digits;
        EXPECT_EQ(scale::judge(row.r, row.unit, row.width, &digits), row.verdict);
        EXPECT_EQ(digits, row.digits);
    }
}

// A zero check takes a stable gross 0, or the centre-of-zero flag.
TEST(ScaleJudge, ZeroChecks) {
    using V = scale::Verdict;
    const struct {
        const char *what;
        Reading r;
        // As in the weight table, other accepts lb and kg alike, and a named unit refuses the
        // other one even when the weight is 0.
        Unit unit;
        // The centre-of-zero flag is enough even when the weight shows 0.1, but it does not make
        // up for a net reading: a tare hides what is really on the scale. Motion again means wait,
        // while a fault or a missing unit refuses a perfect 0.
        V verdict;
    } rows[] = {
        {"gross 0", reading(0, Unit::lb), Unit::other, V::take},
        {"gross 0.0 in kg", reading(0.0, Unit::kg), Unit::kg, V::take},
        {"centre of zero at a fraction", centred(reading(0.1, Unit::kg)), Unit::other, V::take},
        {"a weight on the scale", reading(20, Unit::lb), Unit::other, V::refuse},
        {"below zero", reading(-2, Unit::lb), Unit::other, V::refuse},
        {"net 0 (a tare on)", reading(0, Unit::lb, false), Unit::other, V::refuse},
        {"net at centre of zero", centred(reading(0, Unit::lb, false)), Unit::other, V::refuse},
        {"in motion", reading(0, Unit::lb, true, true), Unit::other, V::wait},
        {"a fault", reading(0, Unit::lb, true, false, true), Unit::other, V::refuse},
        {"no unit", reading(0, Unit::other), Unit::other, V::refuse},
        {"another unit than asked", reading(0, Unit::kg), Unit::lb, V::refuse},
    };
    // There are no digits to compare, as a zero check answers only with its verdict.
    for (const auto &row : rows) EXPECT_EQ(scale::judge_zero(row.r, row.unit), row.verdict) << row.what;
}

} // namespace
