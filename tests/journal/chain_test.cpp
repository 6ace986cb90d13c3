// The journal's chain: every record's hash follows the one before it from
// the journal's own id, so a change after the fact is refused at the start,
// and a crash's torn last line is not one.
#include "changes.h"
#include "chained.h"
#include "session.h"

#include "journal/chain.h"
#include "journal/events.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/verify.h"
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using session::TempDir;

// The hashes as RFC 6962 has them: a leaf and a node never alike.
TEST(Chain, LeafAndNodeHashesAreSha256WithTheirPrefixes) {
    // SHA-256 of the single byte 0x00: the hash of an empty leaf.
    EXPECT_EQ(journal::hex(journal::leaf_hash("")), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d");
    journal::Hash zero{};
    EXPECT_NE(journal::node_hash(zero, zero), journal::leaf_hash(std::string(64, '\0')));
    journal::Hash back;
    const journal::Hash h = journal::leaf_hash("lot");
    ASSERT_TRUE(journal::parse_hex(journal::hex(h), back));
    EXPECT_EQ(back, h);
    EXPECT_FALSE(journal::parse_hex(std::string(64, 'G'), back));
    EXPECT_EQ(journal::short_id(journal::leaf_hash("")), "6E34-0B9C");
}

TEST(Chain, KestavoRefusesEveryChangeAfterTheFact) {
    TempDir made, other;
    std::string older;
    changes::make(made.path, &older, other.path);
    for (const changes::Change &c : changes::table()) {
        SCOPED_TRACE(c.name);
        TempDir d;
        fs::copy(made.path, d.path, fs::copy_options::recursive);
        c.apply(d.path, older, other.path);
        const std::string before = testshell::read_file((d.path / "lots.csv").string());
        int status = 0;
        const std::string said = session::run(d.path, {}, &status);
        EXPECT_TRUE(status == 0 || status == 2) << status;
        EXPECT_NE(said.find((d.path / "lots.csv").string()), std::string::npos) << said;
        EXPECT_NE(said.find("kestavo does not resume onto it"), std::string::npos) << said;
        if (c.line) {
            EXPECT_NE(said.find("lots.csv line " + std::to_string(c.line) + " (ticket " + std::to_string(c.ticket) + ")"),
                      std::string::npos)
                << said;
        }
        EXPECT_EQ(testshell::read_file((d.path / "lots.csv").string()), before); // nothing written onto it
    }
    // The journal unchanged resumes.
    EXPECT_EQ(session::run(made.path, session::keys("<enter>")), "");
}

TEST(Chain, TheJournalsOtherFilesChangedAreRefusedToo) {
    TempDir made, other;
    std::string older;
    changes::make(made.path, &older, other.path);
    const struct {
        const char *name;
        std::function<void(const fs::path &)> apply;
        const char *said;
    } cases[] = {
        {"journal.id removed", [](const fs::path &d) { fs::remove(d / "journal.id"); }, "journal.id is missing"},
        {"journal.id of another journal",
         [&](const fs::path &d) { fs::copy_file(other.path / "journal.id", d / "journal.id", fs::copy_options::overwrite_existing); },
         "lots.csv line 2 (ticket 1)"},
        {"events.log removed", [](const fs::path &d) { fs::remove(d / "events.log"); }, "events.log is missing"},
        {"an event's detail changed",
         [](const fs::path &d) {
             std::vector<std::string> l = changes::lines_of(testshell::read_file((d / "events.log").string()));
             l[1].replace(l[1].find("adapter"), 1, "A");
             std::ofstream(d / "events.log", std::ios::trunc) << changes::text_of(l);
         },
         "events.log line 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        fs::copy(made.path, d.path, fs::copy_options::recursive);
        c.apply(d.path);
        const std::string said = session::run(d.path, {});
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

// A power cut's torn last line is cut off and written again: no break, and
// an event says so.
TEST(Chain, ATornLastLineIsRepairedNotABreak) {
    TempDir d;
    // Stopped as the lot is written: the next key never came.
    ASSERT_EQ(session::run(d.path, session::keys("0<enter>2<enter>1001<enter>n0<enter>")), "");
    const std::string whole = testshell::read_file((d.path / "lots.csv").string());
    std::ofstream(d.path / "lots.csv", std::ios::trunc) << whole.substr(0, whole.size() - 20);
    ASSERT_EQ(session::run(d.path, {}), "");
    EXPECT_EQ(testshell::read_file((d.path / "lots.csv").string()).size(), whole.size());
    journal::EventsFile events;
    std::string why;
    ASSERT_TRUE(journal::read_events(d.path.string(), events, &why)) << why;
    ASSERT_EQ(events.records.size(), 3u); // started, repaired, started
    EXPECT_EQ(events.records[0].event, "start");
    EXPECT_EQ(events.records[1].event, "repaired");
    EXPECT_NE(events.records[1].detail.find("lots.csv"), std::string::npos);
    EXPECT_EQ(events.records[2].lots, 0); // the lot is written again by the catch-up, after the start
    ASSERT_EQ(session::run(d.path, session::keys("<enter>")), "");
    EXPECT_EQ(events.records[0].detail, "adapter vga mode 3");
}

// A journal begun before the chain keeps its form: read as it is, and its
// new records unchained.
TEST(Chain, AJournalBegunBeforeItStaysUnchained) {
    TempDir d;
    fs::create_directories(d.path);
    const std::string old = journal::lots_header() + "2026-12-22T14:03:51+01:00,1,1,2,0,0,1001,1001,0,no,1001,501,0,1,,K\n";
    std::ofstream(d.path / "lots.csv") << old;
    ASSERT_EQ(session::run(d.path, session::keys("0<enter>2<enter>600<enter>n0<enter>n<enter>")), "");
    const std::string now = testshell::read_file((d.path / "lots.csv").string());
    EXPECT_TRUE(now.starts_with(old)) << now;
    EXPECT_EQ(now.find("hash"), std::string::npos) << now;
    EXPECT_NE(now.find(",600,600,0,no,600,300,0,2,,K\n"), std::string::npos) << now;
    ASSERT_EQ(session::run(d.path, {}), "");
}

} // namespace

namespace {

// tickets.log, which many programs append to: chained from the journal's
// id, a write cut short stays a bad line of its own and breaks nothing;
// an event changed breaks.
TEST(Chain, TicketsLogIsChainedAndALineCutShortIsNoBreak) {
    TempDir d;
    ASSERT_EQ(session::run(d.path, session::keys("0<enter>2<enter>1001<enter>n0<enter>")), "");
    std::string why, id;
    const int fd = journal::open_tickets(d.path.string(), &why, &id);
    ASSERT_GE(fd, 0) << why;
    EXPECT_EQ(id.size(), 32u);
    auto append = [&](const char *event, const char *detail) {
        journal::TicketEvent e{0, "", event, 1, detail, ""};
        ASSERT_TRUE(journal::append_ticket_event(fd, e, &why, id)) << why;
    };
    append("sending", "original");
    ASSERT_EQ(::write(fd, "3,2027-01-04T10:00:00+00:00,prin", 32), 32); // a write cut short
    append("printed", "original");
    // A line written whole but for its line end: the next append ends it,
    // and follows it.
    append("reprint", "");
    const std::string with = testshell::read_file((d.path / "tickets.log").string());
    ASSERT_EQ(::ftruncate(fd, off_t(with.size() - 1)), 0);
    append("reprint", "");
    ::close(fd);
    const std::string log = testshell::read_file((d.path / "tickets.log").string());
    EXPECT_TRUE(log.starts_with("serial,time,event,ticket,detail,job,hash\n")) << log;
    journal::JournalCheck c = journal::check_journal(d.path.string());
    EXPECT_EQ(c.file("tickets.log").state, journal::FileCheck::State::holds) << log;
    EXPECT_EQ(c.file("lots.csv").state, journal::FileCheck::State::holds);

    std::vector<std::string> lines = changes::lines_of(log);
    lines[3].replace(lines[3].find("printed"), 7, "sending"); // the print taken, made a handover
    std::ofstream(d.path / "tickets.log", std::ios::trunc) << changes::text_of(lines);
    c = journal::check_journal(d.path.string());
    ASSERT_EQ(c.file("tickets.log").faults.size(), 1u) << changes::text_of(lines);
    EXPECT_EQ(c.file("tickets.log").faults[0].line, 4u); // the changed line, past the bad one
}

} // namespace

namespace {

// The clock earlier than the journal's latest record is an event, counted
// as any other.
TEST(Chain, AClockPutBackIsAnEvent) {
    TempDir d;
    fs::create_directories(d.path);
    journal::LotRecord r;
    r.time = "2099-01-01T08:00:00+00:00"; // written by a clock far ahead of this one
    r.head = 2;
    r.scale_weights = {1000};
    r.weight_before_shrinkage = r.weight = 1000;
    r.average = 500;
    r.from_indicator = 0;
    r.draft_sources = "K";
    chained::write_lots(d.path.string(), {r});
    ASSERT_EQ(session::run(d.path, session::keys("0<enter>")), "");
    journal::EventsFile events;
    std::string why;
    ASSERT_TRUE(journal::read_events(d.path.string(), events, &why)) << why;
    ASSERT_EQ(events.records.size(), 3u); // the first start, the clock, this start
    EXPECT_EQ(events.records[1].event, "clock-back");
    EXPECT_NE(events.records[1].detail.find("2099-01-01"), std::string::npos) << events.records[1].detail;
    EXPECT_EQ(events.records[2].event, "start");
    EXPECT_EQ(events.records[2].lots, 1);
}

} // namespace

namespace {

// zero.csv is chained as lots.csv is: a check's weight changed after it
// was written is refused at the start, naming its line.
TEST(Chain, AZeroCheckChangedIsRefused) {
    TempDir d;
    session::Options scale;
    scale.scale = true;
    scale.zero = [] { return pc::Host::ZeroCheck{true, 0, "lb"}; };
    ASSERT_EQ(session::run(d.path, session::keys("<f3><f3>0<enter>"), nullptr, {}, scale), "");
    std::vector<std::string> lines = changes::lines_of(testshell::read_file((d.path / "zero.csv").string()));
    ASSERT_EQ(lines.size(), 3u);
    lines[1].replace(lines[1].find(",0,lb,"), 6, ",1,lb,");
    std::ofstream(d.path / "zero.csv", std::ios::trunc) << changes::text_of(lines);
    const std::string said = session::run(d.path, {}, nullptr, {}, scale);
    EXPECT_NE(said.find("zero.csv line 2: changed after it was written"), std::string::npos) << said;
}

} // namespace
