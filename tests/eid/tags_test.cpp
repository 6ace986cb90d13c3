// tags.csv: its lines written and read (torn, foreign, bad fields), and the
// tags read bound to lots through kestavo's journal on the headless host:
// reads between lots held for the next, repeats counted, ALT-R's lot of no
// lot, a stop mid-lot brought back with its tags, a tag in two lots.
#include "eid/tags.h"
#include "tests/journal/session.h"
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using eid::Kind;
using eid::TagLine;

const eid::Tag A{"982000001088420", Kind::unofficial}, B{"840003123456789", Kind::official},
    C{"999000000000001", Kind::test}, D{"840003123456790", Kind::official}, E{"124000000000007", Kind::unofficial},
    F{"840000000000042", Kind::official};

std::string read(const fs::path &p) { return testshell::read_file(p.string()); }

// tags.csv without its time and hash columns.
std::string untimed(const fs::path &dir) {
    std::stringstream in(read(dir / eid::tags_name));
    std::string out;
    for (std::string line; std::getline(in, line);)
        out += line.substr(line.find(',') + 1, line.rfind(',') - line.find(',') - 1) + "\n";
    return out;
}

TEST(EidTagsFile, LinesWrittenAndReadBack) {
    const TagLine first{"2027-01-04T10:00:00+00:00", 2, 3, 0, A, 1, false};
    const TagLine bound{"2027-01-04T10:00:09+00:00", 2, 3, 17, A, 4, true};
    const TagLine none{"2027-01-04T10:01:00+00:00", 2, 0, 0, C, 2, false};
    const std::string text = eid::tags_header() + eid::tag_line(first) + eid::tag_line(bound) + eid::tag_line(none);
    EXPECT_EQ(text, "time,run,lot,ticket,tag,kind,reads,twice\n"
                    "2027-01-04T10:00:00+00:00,2,3,,982000001088420,unofficial,1,no\n"
                    "2027-01-04T10:00:09+00:00,2,3,17,982000001088420,unofficial,4,yes\n"
                    "2027-01-04T10:01:00+00:00,2,,,999000000000001,test,2,no\n");
    eid::TagsFile f;
    std::string why;
    ASSERT_TRUE(eid::parse_tags(text, f, &why)) << why;
    EXPECT_EQ(f.records, (std::vector<TagLine>{first, bound, none}));
    EXPECT_FALSE(f.torn);
    EXPECT_EQ(f.whole, text.size());

    // A last line cut short is torn; a bad line before it is bad, not torn.
    const std::string bad_kind = "2027-01-04T10:00:00+00:00,2,3,,840003123456789,unofficial,1,no\n";
    const std::string cut = eid::tag_line(first).substr(0, 30);
    ASSERT_TRUE(eid::parse_tags(eid::tags_header() + bad_kind + eid::tag_line(first) + cut, f, &why));
    EXPECT_EQ(f.records.size(), 1u);
    ASSERT_EQ(f.bad.size(), 1u);
    EXPECT_EQ(f.bad[0].first, 2u);
    EXPECT_TRUE(f.torn);

    const struct {
        const char *what;
        std::string line;
    } refused[] = {
        {"a ticket without a lot", "2027-01-04T10:00:00+00:00,2,,5,982000001088420,unofficial,1,no"},
        {"no reads", "2027-01-04T10:00:00+00:00,2,3,,982000001088420,unofficial,0,no"},
        {"not a tag", "2027-01-04T10:00:00+00:00,2,3,,98200000108842,unofficial,1,no"},
        {"no time", "10:00,2,3,,982000001088420,unofficial,1,no"},
        {"twice neither yes nor no", "2027-01-04T10:00:00+00:00,2,3,,982000001088420,unofficial,1,"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(eid::parse_tags(eid::tags_header() + r.line + "\n" + eid::tag_line(first), f, &why));
        EXPECT_EQ(f.bad.size(), 1u);
    }
    EXPECT_FALSE(eid::parse_tags("time,run,lot\n", f, &why));
    EXPECT_FALSE(eid::parse_tags("", f, &why));
}

TEST(EidTagsFile, ARecordedLotsTagsAreTheLinesWithItsTicket) {
    eid::TagsFile f;
    f.records = {
        {"2027-01-04T10:00:00+00:00", 1, 1, 0, A, 1, false}, {"2027-01-04T10:00:05+00:00", 1, 1, 0, B, 1, false},
        {"2027-01-04T10:00:30+00:00", 1, 2, 0, C, 1, false}, // held for lot 2, abandoned:
        {"2027-01-04T10:00:40+00:00", 1, 0, 0, C, 1, false},
        {"2027-01-04T10:00:20+00:00", 1, 1, 7, A, 3, false}, {"2027-01-04T10:00:21+00:00", 1, 1, 7, B, 1, true},
    };
    const auto lots = eid::tags_by_ticket(f);
    ASSERT_EQ(lots.size(), 1u);
    const auto &t = lots.at(7);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].tag, A);
    EXPECT_EQ(t[0].reads, 3);
    EXPECT_EQ(t[0].first, "2027-01-04T10:00:00+00:00");
    EXPECT_EQ(t[0].last, "2027-01-04T10:00:20+00:00");
    EXPECT_TRUE(t[1].twice);
    EXPECT_EQ(eid::count_kind(t, Kind::official), 1);
}

// A session whose tags are read at given keys: before each part's keys,
// its reads.
struct Part {
    std::string keys;
    std::vector<eid::Tag> reads;
};

std::string run(const fs::path &dir, const std::vector<Part> &parts) {
    std::string error;
    fs::create_directories(dir); // kestavo reads tags.csv once the journal has its folder
    EXPECT_TRUE(eid::record_open(dir.string(), fs::exists(dir / "keys.log"), &error)) << error;
    std::vector<host::Key> keys;
    std::vector<std::pair<size_t, std::vector<eid::Tag>>> at;
    for (const Part &p : parts) {
        at.push_back({keys.size(), p.reads});
        const auto k = session::keys(p.keys);
        keys.insert(keys.end(), k.begin(), k.end());
    }
    size_t waits = 0;
    session::Options options;
    options.heard = eid::record_heard;
    const std::string said = session::run(
        dir, keys, nullptr,
        [&](const char *what, unsigned) {
            if (std::string(what) != "key") return;
            for (const auto &[index, reads] : at)
                if (index == waits)
                    for (const eid::Tag &t : reads) eid::record_read(t, 0);
            waits++;
        },
        options);
    return said;
}

TEST(EidRecording, TagsBoundToLotsThroughAStopAndAResume) {
    session::TempDir d;
    ASSERT_EQ(run(d.path, {{"0<enter>", {}},
                           {"2<enter>", {A}},        // held for lot 1 at the rate's prompt
                           {"1001<enter>", {A, B, A}}, // repeats are one animal
                           {"n0<enter>", {}},        // lot 1 recorded: ticket 1, two tags for two head
                           {"x", {C}},               // between lots: for lot 2
                           {"1<enter>500<enter>n", {}},
                           {"<space>", {D}},
                           {"2<enter>", {A}},
                           {"<alt-r>", {}},          // lot 3 abandoned: D and A of no lot
                           {"0<enter>", {E}}}),      // run 2, lot 1; the program stops there
              "");
    EXPECT_FALSE(eid::record_variance());
    EXPECT_EQ(untimed(d.path), "run,lot,ticket,tag,kind,reads,twice\n"
                               "1,1,,982000001088420,unofficial,1,no\n"
                               "1,1,,840003123456789,official,1,no\n"
                               "1,1,1,982000001088420,unofficial,3,no\n"
                               "1,1,1,840003123456789,official,1,no\n"
                               "1,2,,999000000000001,test,1,no\n"
                               "1,2,2,999000000000001,test,1,no\n"
                               "1,3,,840003123456790,official,1,no\n"
                               "1,3,,982000001088420,unofficial,1,no\n"
                               "1,,,840003123456790,official,1,no\n"
                               "1,,,982000001088420,unofficial,1,no\n"
                               "2,1,,124000000000007,unofficial,1,no\n");
    eid::record_close();

    // Brought back: E is still in hand, read again; C was in ticket 2 today.
    ASSERT_EQ(run(d.path, {{"1<enter>", {}}, {"700<enter>", {E, F, C}}, {"n", {}}}), "");
    EXPECT_TRUE(eid::record_variance()); // three tags for one head
    EXPECT_FALSE(eid::record_variance()); // once
    const std::string all = untimed(d.path);
    EXPECT_EQ(all.substr(all.find("2,1,,124")),
              "2,1,,124000000000007,unofficial,1,no\n"
              "2,1,,840000000000042,official,1,no\n"
              "2,1,,999000000000001,test,1,no\n"
              "2,1,3,124000000000007,unofficial,2,no\n"
              "2,1,3,840000000000042,official,1,no\n"
              "2,1,3,999000000000001,test,1,yes\n");
    eid::record_close();

    eid::TagsFile f;
    std::string why;
    ASSERT_TRUE(eid::read_tags(d.path.string(), f, &why)) << why;
    const auto lots = eid::tags_by_ticket(f);
    ASSERT_EQ(lots.size(), 3u);
    EXPECT_EQ(lots.at(1).size(), 2u);
    EXPECT_EQ(lots.at(2).size(), 1u);
    EXPECT_EQ(lots.at(3).size(), 3u);
    EXPECT_EQ(lots.at(3)[0].reads, 2);

    // The file is chained from the journal's id, and checked with its
    // other files: a line changed after it was written is refused, never
    // recorded onto.
    EXPECT_EQ(journal::check_journal(d.path.string()).file(eid::tags_name).state, journal::FileCheck::State::holds);
    std::string text = read(d.path / eid::tags_name);
    const size_t at = text.find(",unofficial,3,");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 14, ",unofficial,2,");
    { std::ofstream(d.path / eid::tags_name, std::ios::binary | std::ios::trunc) << text; }
    std::string error;
    EXPECT_FALSE(eid::record_open(d.path.string(), true, &error));
    EXPECT_NE(error.find("tags.csv line 4: changed after it was written"), std::string::npos) << error;
    const journal::JournalCheck check = journal::check_journal(d.path.string());
    const journal::FileCheck &changed = check.file(eid::tags_name);
    EXPECT_EQ(changed.state, journal::FileCheck::State::broken);
    EXPECT_EQ(changed.first_untrusted, 4u);
}

TEST(EidRecording, ATornLastLineIsCutOffAndAForeignFileRefused) {
    session::TempDir d;
    fs::create_directories(d.path);
    const std::string whole = eid::tags_header() + eid::tag_line({"2027-01-04T10:00:00+00:00", 1, 1, 0, A, 1, false});
    { std::ofstream(d.path / eid::tags_name) << whole << "2027-01-04T10:0"; }
    ASSERT_EQ(run(d.path, {{"0<enter>", {}}}), "");
    EXPECT_EQ(read(d.path / eid::tags_name), whole);
    eid::record_close();

    { std::ofstream(d.path / eid::tags_name) << "serial,time\n"; }
    std::string error;
    EXPECT_FALSE(eid::record_open(d.path.string(), true, &error));
    EXPECT_EQ(error, d.path.string() + "/tags.csv: not a tags.csv (its first line is not the header)");
    fs::remove(d.path / eid::tags_name);
    ASSERT_EQ(::mkfifo((d.path / eid::tags_name).c_str(), 0600), 0);
    EXPECT_FALSE(eid::record_open(d.path.string(), true, &error)); // and does not wait for a writer
    EXPECT_EQ(error, d.path.string() + "/tags.csv: not a regular file");
}

} // namespace
