// The key log and lots.csv as text: written, read back, and the lines a
// power cut or another program leaves, from tables.
#include "folder/time.h"
#include "journal/events.h"
#include "journal/keylog.h"
#include "journal/lots.h"
#include "journal/zero.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <string>

namespace {

using namespace journal;

// The header of all the cases below that read; its 40 bytes are the base of the expected `whole`.
const std::string header = "kestavo-keys 1 run 3 adapter vga mode 3\n";

// The exact text is checked first, then a log built from the same functions is parsed, so a change
// of format made alike in writer and reader still fails here. The key's word takes four lower-case
// hex digits, its shift two, and the time is decimal.
TEST(KeyLog, LinesRoundTrip) {
    EXPECT_EQ(header_line(3, pc::Adapter::vga_colour, 3), header);
    EXPECT_EQ(header_line(1, pc::Adapter::mda, 7), "kestavo-keys 1 run 1 adapter mda mode 7\n");
    EXPECT_EQ(key_line({0x1C0D, 0, 1766412231}), "1c0d 00 1766412231\n");
    EXPECT_EQ(key_line({0x1300, 0x08, 5}), "1300 08 5\n");
    KeyLog log;
    std::string error;
    ASSERT_TRUE(parse_keylog(header_line(2, pc::Adapter::mda, 7) + key_line({0x1300, 0x08, 5}), log, &error)) << error;
    EXPECT_EQ(log.run, 2);
    EXPECT_EQ(log.adapter, pc::Adapter::mda);
    EXPECT_EQ(log.mode, 7);
    ASSERT_EQ(log.keys.size(), 1u);
    EXPECT_EQ(log.keys[0].word, 0x1300);
    EXPECT_EQ(log.keys[0].shift, 0x08);
    EXPECT_EQ(log.keys[0].time, 5);
    EXPECT_FALSE(log.torn);
}

// What a reader makes of a log: the keys kept, whether a torn last line was
// dropped, and the bytes kept whole; or the error.
TEST(KeyLog, TornAndForeignFiles) {
    // Both keys are 12 bytes long, and must stay the same length: the check of `whole` below
    // multiplies the number of keys by k1's size.
    const std::string k1 = "0231 00 100\n", k2 = "1c0d 00 101\n";
    // The same damage is judged by its place: in the last line it makes the log torn and the keys
    // before it are kept, in an earlier line it fails the whole log. `error` is compared only when
    // `ok` is false, `keys` and `torn` only when it is true.
    struct Case {
        const char *what;
        std::string text;
        bool ok;
        size_t keys;
        bool torn;
        const char *error;
    } cases[] = {
        {"header only", header, true, 0, false, ""},
        {"two keys", header + k1 + k2, true, 2, false, ""},
        {"last key cut in its word", header + k1 + "1c", true, 1, true, ""},
        {"last key cut before its line end", header + k1 + "1c0d 00 101", true, 1, true, ""},
        {"zeros after a power cut", header + k1 + std::string(12, '\0'), true, 1, true, ""},
        {"zeros with a line end", header + k1 + std::string(5, '\0') + "\n", true, 1, true, ""},
        {"a damaged line before the last", header + "1c0d 0\n" + k2, false, 0, false, "line 2 is not a key"},
        {"upper-case hex is not ours", header + "1C0D 00 101\n" + k2, false, 0, false, "line 2 is not a key"},
        {"a time past any clock, last", header + k1 + "0231 00 9223372036854775808\n", true, 1, true, ""},
        {"a time past any clock before the last", header + "0231 00 99999999999999999999\n" + k2, false, 0, false,
         "line 2 is not a key"},
        {"empty", "", false, 0, false, "an empty file, not a kestavo key log"},
        {"another program's file", "time,run,lot\n", false, 0, false, "not a kestavo key log"},
        {"no line end at all", "kestavo-keys 1 run 1", false, 0, false, "not a kestavo key log"},
        {"a later format", "kestavo-keys 2 run 1 adapter vga mode 3\n", false, 0, false,
         "a key log of format 2, which this kestavo cannot read (it reads 1)"},
        {"an unknown adapter", "kestavo-keys 1 run 1 adapter hercules mode 3\n", false, 0, false,
         "a damaged key log header"},
        {"run 0", "kestavo-keys 1 run 0 adapter vga mode 3\n", false, 0, false, "a damaged key log header"},
        {"trailing text", "kestavo-keys 1 run 1 adapter vga mode 3 x\n", false, 0, false, "a damaged key log header"},
    };
    for (const Case &c : cases) {
        KeyLog log;
        std::string error;
        EXPECT_EQ(parse_keylog(c.text, log, &error), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(log.keys.size(), c.keys) << c.what;
            EXPECT_EQ(log.torn, c.torn) << c.what;
            // With one key kept, 40 + 12 = 52 bytes, whatever the torn line after it holds.
            EXPECT_EQ(log.whole, header.size() + c.keys * k1.size()) << c.what;
        } else {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

// The figures agree: 1001 less 0.5 percent is 995.995, rounded to 996, and 996 over 2 head is 498.
// With from_indicator and ticket left alone, lot_line() writes the 12 plain columns.
LotRecord sample() {
    LotRecord r;
    r.time = "2026-12-22T14:03:51+01:00";
    r.run = 2;
    r.lot = 7;
    r.head = 2;
    r.scale_weights = {1001};
    r.weight_before_shrinkage = 1001;
    r.shrinkage_rate = 0.5;
    r.shrinkage_taken = true;
    r.weight = 996;
    r.average = 498;
    return r;
}

TEST(LotsCsv, RecordsAsWritten) {
    // Without an argument the header is the widest form: 12 plain columns, from_indicator, then
    // the three ticket columns, 16 in all.
    EXPECT_EQ(lots_header(), "time,run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,"
                             "shrinkage_rate,shrinkage_taken,weight,average,from_indicator,ticket,weigher,"
                             "draft_sources\n");
    EXPECT_EQ(lots_header(LotsForm::indicator), "time,run,lot,head,calves,calf_weight,scale_weights,"
                                                "weight_before_shrinkage,shrinkage_rate,shrinkage_taken,weight,"
                                                "average,from_indicator\n");
    LotRecord r = sample();
    EXPECT_EQ(lot_line(r), "2026-12-22T14:03:51+01:00,2,7,2,0,0,1001,1001,0.5,yes,996,498\n"); // an older lots.csv's
    // The line grows with what the record holds: this adds a 13th column, and the ticket below
    // adds three more.
    r.from_indicator = 1;
    EXPECT_EQ(lot_line(r), "2026-12-22T14:03:51+01:00,2,7,2,0,0,1001,1001,0.5,yes,996,498,1\n");
    r.ticket = 12;
    // Has both a comma and quotes, so the field must be quoted as a whole and each quote inside it
    // doubled.
    r.weigher = "J. \"Red\" Smith, 4";
    r.draft_sources = "I";
    EXPECT_EQ(lot_line(r), "2026-12-22T14:03:51+01:00,2,7,2,0,0,1001,1001,0.5,yes,996,498,1,12,"
                           "\"J. \"\"Red\"\" Smith, 4\",I\n");
    // in_form() drops the columns a narrower form lacks, so a full record can be added to an older
    // file without a line wider than its header.
    EXPECT_EQ(lot_line(in_form(r, LotsForm::indicator)), "2026-12-22T14:03:51+01:00,2,7,2,0,0,1001,1001,0.5,yes,996,498,1\n");
    EXPECT_EQ(lot_line(in_form(r, LotsForm::plain)), "2026-12-22T14:03:51+01:00,2,7,2,0,0,1001,1001,0.5,yes,996,498\n");
    // Back to the sample, so the ticket columns are gone again and `more` follows straight after
    // the average.
    r = sample();
    r.head = 1;
    r.calves = 2;
    r.calf_weight = 300;
    r.scale_weights = {50000, 49999};
    // 50000 + 49999 - 300 = 99699. The weight and average stay the sample's and do not fit these
    // drafts: lot_line() writes the fields it is given and works nothing out.
    r.weight_before_shrinkage = 99699;
    r.shrinkage_rate = 0.005 * 100.0; // the fraction as the loop holds it, in percent again
    r.shrinkage_taken = false;
    r.more = {"a,b \"c\""};
    EXPECT_EQ(lot_line(r), "2026-12-22T14:03:51+01:00,2,7,1,2,300,50000+49999,99699,0.5,no,996,498,\"a,b \"\"c\"\"\"\n");
    r.more.clear();
    // A product such as 0.007 * 100 need not be exactly 0.7 in a double, but the file must show
    // the short figure, and a whole rate without a decimal point.
    for (auto [rate, text] : {std::pair{0.0, "0"}, {2.0, "2"}, {0.007 * 100, "0.7"}, {9.9, "9.9"}}) {
        r.shrinkage_rate = rate;
        std::vector<std::string> f;
        // split_csv() takes a line without its line end, so the last character is cut off.
        ASSERT_TRUE(split_csv(lot_line(r).substr(0, lot_line(r).size() - 1), f));
        EXPECT_EQ(f[8], text) << rate;
    }
}

TEST(LotsCsv, ReadBackAndLinesThatDoNotParse) {
    const std::string good = lot_line(sample());
    std::string text = lots_header(LotsForm::plain) + good + "garbage\n" + good + "2026-12-22T14:03:51+01:00,2,8,x,0,0,1,1,0,no,1,1\n" +
                       "\"unclosed,2\n" + good.substr(0, 20);
    LotsFile f;
    std::string why;
    ASSERT_TRUE(parse_lots(text, f, &why)) << why;
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_FALSE(f.indicator);
    EXPECT_EQ(lot_line(f.records[0]), good);
    ASSERT_EQ(f.bad.size(), 3u);
    EXPECT_EQ(f.bad[0].first, 3u);
    EXPECT_EQ(f.bad[0].second, "1 fields where 12 are needed");
    EXPECT_EQ(f.bad[1].first, 5u);
    EXPECT_EQ(f.bad[1].second, "column head holds \"x\"");
    EXPECT_EQ(f.bad[2].first, 6u);
    EXPECT_EQ(f.bad[2].second, "its quoting is broken");
    EXPECT_TRUE(f.torn); // the last line, cut short
    // `whole` ends after the last complete line: the bad lines before it count, the 20 bytes cut
    // short do not.
    EXPECT_EQ(f.whole, text.size() - 20);
}

// The last line of lots.csv damaged by a power cut, with or without its line
// end, is torn (written again by the catch-up); a damaged line before it is
// no write's own and is left out for good.
TEST(LotsCsv, AnUnreadableLastLineIsTorn) {
    const std::string good = lot_line(sample());
    std::string nuls = good;
    // The line is 62 bytes, so 31 become zeros. They take the time and the next three fields with
    // three commas, which leaves 9 fields of 12.
    std::fill(nuls.begin(), nuls.begin() + long(nuls.size() / 2), '\0'); // its first sectors lost
    // A torn line is not counted in `bad` as well, and its reason goes to torn_why. With two
    // damaged lines the first is bad and the last torn, so `whole` takes in only the first, 62
    // bytes.
    struct Case {
        std::string after_header;
        size_t records, bad;
        bool torn;
        std::string why;
        size_t whole; // bytes after the header
    } cases[] = {
        {good + good, 2, 0, false, "", 2 * good.size()},
        {good + good.substr(0, 20), 1, 0, true, "no line end", good.size()},
        {good + nuls, 1, 0, true, "9 fields where 12 are needed", good.size()},
        {good + std::string(good.size() - 1, '\0') + "\n", 1, 0, true, "1 fields where 12 are needed", good.size()},
        {good + "\"open\n", 1, 0, true, "its quoting is broken", good.size()},
        {good + "\r\n", 1, 0, true, "1 fields where 12 are needed", good.size()},
        {nuls + good, 1, 1, false, "", nuls.size() + good.size()},
        {nuls + nuls, 0, 1, true, "9 fields where 12 are needed", nuls.size()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.after_header));
        LotsFile f;
        std::string why;
        ASSERT_TRUE(parse_lots(lots_header(LotsForm::plain) + c.after_header, f, &why)) << why;
        EXPECT_EQ(f.records.size(), c.records);
        EXPECT_EQ(f.bad.size(), c.bad);
        EXPECT_EQ(f.torn, c.torn);
        EXPECT_EQ(f.torn_why, c.why);
        EXPECT_EQ(f.whole, lots_header(LotsForm::plain).size() + c.whole);
    }
}

// A number is read only in the form it is written in, and every number is
// written whole, so that a record read and written back (as the office keeps
// it) reads the same.
TEST(LotsCsv, NumbersReadAsTheyAreWritten) {
    // Forms that strtod would take in whole or in part: 1e3 as 1000, 0x10 as 16, 1.2.3 as 1.2.
    // Each must be refused, not read as another number.
    for (const char *head : {"1e3", "1E30", "0x10", "1.2.3", "12e-1", "1.5e2"}) {
        LotsFile f;
        std::string why;
        // A good record follows, as an unreadable last line would be torn and not listed in `bad`.
        ASSERT_TRUE(parse_lots(lots_header(LotsForm::plain) + "2026-12-22T14:03:51+01:00,2,8," + head +
                                   ",0,0,1,1,0,no,1,1\n" + lot_line(sample()),
                               f, &why))
            << why;
        ASSERT_EQ(f.bad.size(), 1u) << head;
        EXPECT_EQ(f.bad[0].second, "column head holds \"" + std::string(head) + "\"");
    }
    // -1.7e308 written without an exponent is a sign and 309 digits, so a short buffer would cut
    // it. The comparison below is exact: the double read must be the one written.
    for (double weight : {3.3e63, -1.7e308, 1e300}) {
        const std::string line = zero_line({1, "2026-12-22T14:03:51+01:00", weight, "kg"});
        ZeroFile f;
        std::string why;
        ASSERT_TRUE(parse_zero(zero_header() + line, f, &why)) << why;
        ASSERT_EQ(f.records.size(), 1u) << line;
        EXPECT_EQ(f.records[0].weight, weight) << line;
    }
}

TEST(LotsCsv, QuotingAndTheHeader) {
    // A comma at the end makes one more empty field, and a quoted empty field is still one field.
    // A quote inside a bare field, text after a closing quote and a quote left open all fail; what
    // `fields` then holds is not checked.
    struct Case {
        const char *line;
        bool ok;
        std::vector<std::string> fields;
    } cases[] = {
        {"a,b,,c", true, {"a", "b", "", "c"}},
        {"\"a,b\",\"say \"\"hi\"\"\",", true, {"a,b", "say \"hi\"", ""}},
        {"\"\"", true, {""}},
        {"a\"b", false, {}},
        {"\"a\"b", false, {}},
        {"\"open", false, {}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> f;
        EXPECT_EQ(split_csv(c.line, f), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(f, c.fields) << c.line;
        }
    }
    // The same `f` goes through all the calls below, so the counts of one record also need
    // parse_lots() to start it afresh.
    LotsFile f;
    std::string why;
    EXPECT_FALSE(parse_lots("time,run\n", f, &why));
    EXPECT_EQ(why, "not a lots.csv (its first line is not the header)");
    EXPECT_FALSE(parse_lots("", f, &why));
    // Further columns of a later program are kept, after those of each form.
    for (LotsForm form : {LotsForm::plain, LotsForm::indicator, LotsForm::tickets}) {
        std::string wider = lots_header(form);
        // Put in before the line end, so the new column comes last; the record's line gets its
        // value in the same way.
        wider.insert(wider.size() - 1, ",price");
        LotRecord r = sample();
        // Filled for the widest form; in_form() takes out what a narrower one lacks. One weight
        // not from the indicator needs exactly one source, K.
        r.from_indicator = 0;
        r.ticket = 1;
        r.draft_sources = "K";
        std::string line = lot_line(in_form(r, form));
        line.insert(line.size() - 1, ",yes");
        ASSERT_TRUE(parse_lots(wider + line, f, &why)) << why;
        ASSERT_EQ(f.records.size(), 1u);
        EXPECT_EQ(f.form, form);
        EXPECT_EQ(f.records[0].more, std::vector<std::string>{"yes"});
        // Written back, the record gives the same bytes, so a program that does not know the
        // column keeps its value.
        EXPECT_EQ(lot_line(f.records[0]), line);
    }
    // Saved again with CR LF line ends, it still reads.
    ASSERT_TRUE(parse_lots("time,run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,"
                           "shrinkage_rate,shrinkage_taken,weight,average\r\n" +
                               lot_line(sample()).insert(lot_line(sample()).size() - 1, "\r"),
                           f, &why))
        << why;
    // A CR left on would make the average "498\r", and the record would not be read.
    EXPECT_EQ(f.records.size(), 1u);
    EXPECT_TRUE(f.bad.empty());
}

// Each form read back: the columns it has, the defaults for those it lacks.
TEST(LotsCsv, TheThreeForms) {
    // The 12 plain fields without a line end, for each case to add its own columns. Its two
    // weights, 600+700, are what the sources are counted against.
    const std::string first = "2026-12-22T14:03:51+01:00,1,1,2,0,0,600+700,1300,0,no,1300,650";
    struct Case {
        LotsForm form;
        std::string line;
        // -1 says that the file has no such column, which differs from 0, a lot with no weight
        // from the indicator. A ticket of 0 likewise means none, and is refused when a file holds
        // it.
        int from_indicator, ticket;
        const char *weigher, *sources;
    } cases[] = {
        {LotsForm::plain, first, -1, 0, "", ""},
        {LotsForm::indicator, first + ",1", 1, 0, "", ""},
        {LotsForm::tickets, first + ",1,41,JS,IK", 1, 41, "JS", "IK"},
        {LotsForm::tickets, first + ",0,7,\"Smith, J\",KK", 0, 7, "Smith, J", "KK"},
    };
    for (const Case &c : cases) {
        LotsFile f;
        std::string why;
        ASSERT_TRUE(parse_lots(lots_header(c.form) + c.line + "\n", f, &why)) << why;
        EXPECT_EQ(f.form, c.form) << c.line;
        // The forms build on each other: a file with tickets has the indicator column too, so both
        // flags are set for it.
        EXPECT_EQ(f.indicator, c.form != LotsForm::plain) << c.line;
        EXPECT_EQ(f.tickets, c.form == LotsForm::tickets) << c.line;
        ASSERT_EQ(f.records.size(), 1u) << c.line << (f.bad.empty() ? "" : f.bad[0].second);
        EXPECT_EQ(f.records[0].from_indicator, c.from_indicator) << c.line;
        EXPECT_EQ(f.records[0].ticket, c.ticket) << c.line;
        EXPECT_EQ(f.records[0].weigher, c.weigher) << c.line;
        EXPECT_EQ(f.records[0].draft_sources, c.sources) << c.line;
        EXPECT_TRUE(f.records[0].more.empty()) << c.line;
    }
    // The ticket columns hold what they should, the sources one per weight.
    const std::pair<std::string, std::string> bad[] = {
        {",1,41,JS", "15 fields where 16 are needed"},
        {",x,41,JS,IK", "column from_indicator holds \"x\""},
        {",1,0,JS,IK", "column ticket holds \"0\""},
        {",1,-3,JS,IK", "column ticket holds \"-3\""},
        {",1,41,JS,I", "column draft_sources holds \"I\""},   // two weights
        {",1,41,JS,IKK", "column draft_sources holds \"IKK\""},
        {",1,41,JS,II", "column draft_sources holds \"II\""}, // one of them from the indicator
        {",1,41,JS,ik", "column draft_sources holds \"ik\""},
    };
    // The number of I's must equal from_indicator: for two weights and a 1, IK reads and II does
    // not, while 0 goes with KK as above.
    for (const auto &[tail, why_bad] : bad) {
        LotsFile f;
        std::string why;
        // Not the last line, which would be taken for one cut short.
        ASSERT_TRUE(parse_lots(lots_header() + first + tail + "\n" + first + ",1,42,JS,IK\n", f, &why)) << why;
        ASSERT_EQ(f.bad.size(), 1u) << tail;
        EXPECT_EQ(f.bad[0].second, why_bad) << tail;
    }
}

// A file without a ticket column numbers its records by their lines, so a
// line that does not parse moves no other; the next record's number is one
// after the highest.
TEST(LotsCsv, TicketNumbers) {
    LotRecord r = sample();
    LotsFile f;
    std::string why;
    ASSERT_TRUE(parse_lots(lots_header(LotsForm::plain) + lot_line(r) + "damaged\n" + lot_line(r), f, &why)) << why;
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(ticket_number(f, 0), 1);
    EXPECT_EQ(ticket_number(f, 1), 3);
    EXPECT_EQ(next_ticket(f, 1), 4);
    // Needed for the lines to read in the ticket form: none of the sample's one weight from the
    // indicator, so one K.
    r.from_indicator = 0;
    r.draft_sources = "K";
    std::string text = lots_header();
    // Out of order on purpose: one after the last record would be 103, which is taken, while one
    // after the highest is 104.
    for (int t : {100, 101, 103, 102}) {
        r.ticket = t;
        text += lot_line(r);
    }
    ASSERT_TRUE(parse_lots(text, f, &why)) << why;
    EXPECT_EQ(ticket_number(f, 3), 102);
    EXPECT_EQ(next_ticket(f, 1), 104);
    ASSERT_TRUE(parse_lots(lots_header(), f, &why)) << why;
    // With no records the second argument is the number to begin with; above, where there were
    // records, its 1 gave way to theirs.
    EXPECT_EQ(next_ticket(f, 500), 500);
}

// events.log: a serial past what a record holds is a line that does not
// read, not another serial.
TEST(EventsLog, ASerialPastAnyRecordsIsBad) {
    const std::string t = "2026-12-22T14:03:51+01:00";
    EventsFile f;
    std::string why;
    ASSERT_TRUE(parse_events(events_header() + "2147483648," + t + ",start,,0,\n2147483647," + t + ",start,,0,\n", f, &why))
        << why;
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].serial, 2147483647);
    ASSERT_EQ(f.bad.size(), 1u);
    EXPECT_EQ(f.bad[0], std::make_pair(size_t(2), std::string("column serial holds \"2147483648\"")));
}

// zero.csv: records written and read back, the lines that do not read.
TEST(ZeroCsv, RecordsAndLinesThatDoNotRead) {
    EXPECT_EQ(zero_header(), "serial,time,weight,unit\n");
    // A weight of 0 is a real reading and is written as 0; an empty weight is refused below. The
    // serial 7 also shows that a file's first record need not be 1.
    const std::string good = zero_line({7, "2026-12-22T14:03:51+01:00", 0, "kg"});
    EXPECT_EQ(good, "7,2026-12-22T14:03:51+01:00,0,kg\n");
    const std::pair<std::string, std::string> bad[] = {
        {"0,2026-12-22T14:03:51+01:00,0,lb", "column serial holds \"0\""},
        {"x,2026-12-22T14:03:51+01:00,0,lb", "column serial holds \"x\""},
        {"1,2026-12-22 14:03:51,0,lb", "column time holds \"2026-12-22 14:03:51\""},
        {"1,2026-12-22T14:03:51+01:00,,lb", "column weight holds \"\""},
        {"1,2026-12-22T14:03:51+01:00,nan,lb", "column weight holds \"nan\""},
        {"1,2026-12-22T14:03:51+01:00,0,t", "column unit holds \"t\""},
        {"1,2026-12-22T14:03:51+01:00,0", "3 fields where 4 are needed"},
    };
    // Each line is tried in two places: before a good record it is bad and named by its line, and
    // at the end it is torn and left out of `whole`.
    for (const auto &[line, why_bad] : bad) {
        ZeroFile f;
        std::string why;
        ASSERT_TRUE(parse_zero(zero_header() + line + "\n" + good, f, &why)) << why;
        ASSERT_EQ(f.records.size(), 1u) << line;
        EXPECT_EQ(zero_line(f.records[0]), good);
        ASSERT_EQ(f.bad.size(), 1u) << line;
        EXPECT_EQ(f.bad[0], std::make_pair(size_t(2), why_bad)) << line;
        // The last line, it is torn.
        ASSERT_TRUE(parse_zero(zero_header() + good + line + "\n", f, &why)) << why;
        EXPECT_TRUE(f.torn) << line;
        EXPECT_EQ(f.whole, zero_header().size() + good.size()) << line;
    }
    ZeroFile f;
    std::string why;
    EXPECT_FALSE(parse_zero("serial,time\n", f, &why));
    EXPECT_EQ(why, "not a zero.csv (its first line is not the header)");
    // A FIFO in its place is refused at once, never waited on.
    char dir[] = "/tmp/kestavo-zero-XXXXXX";
    // mkdtemp() writes the name it chose over the X's, so `dir` must be an array that can be
    // changed.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/" + zero_name;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO to read normally blocks until a writer comes, and none does here, so a plain
    // open would hang the test.
    EXPECT_FALSE(read_zero(dir, f, &why));
    EXPECT_EQ(why, "zero.csv: not a regular file");
    // The FIFO goes first, as rmdir() removes only an empty folder.
    unlink(fifo.c_str());
    rmdir(dir);
}

TEST(LotsCsv, LocalTimeWithItsOffset) {
    const char *before = std::getenv("TZ");
    // Copied now, since setenv() may make the pointer from getenv() invalid; `before` is
    // afterwards only tested for null.
    const std::string saved = before ? before : "";
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(local_time(1797944631), "2026-12-22T14:03:51+01:00");
    // The sign in TZ counts westward, the reverse of the one written: CET-1 is +01:00 and NST+3:30
    // is -03:30. 13:03:51 in UTC is thus 14:03:51 in the first and 09:33:51 in the second.
    setenv("TZ", "NST+3:30", 1);
    tzset();
    EXPECT_EQ(local_time(1797944631), "2026-12-22T09:33:51-03:30");
    // One instant in three offsets, read while TZ is still NST: time_of() must go by the offset in
    // the text, not by the local zone.
    for (const char *t : {"2026-12-22T14:03:51+01:00", "2026-12-22T09:33:51-03:30", "2026-12-22T13:03:51+00:00"})
        EXPECT_EQ(folder::time_of(t), 1797944631) << t;
    EXPECT_EQ(folder::time_of("2026-12-22 14:03:51"), -1);
    // TZ unset and TZ empty both leave `saved` empty, so `before` decides which to restore. The
    // last tzset() makes the old zone hold again for tests run later in this process.
    if (before) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

} // namespace
