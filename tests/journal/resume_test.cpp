// Recording and resuming on the headless host: a session stopped anywhere
// and started again comes back to the same screen, records every lot once,
// and ends as the same keys typed without a stop.
#include "session.h"

#include "folder/time.h"
#include "journal/files.h"
#include "journal/keylog.h"
#include "journal/journal.h"
#include "journal/lots.h"
#include "journal/rerun.h"
#include "journal/zero.h"
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using session::TempDir;

// Two lots, a third with digits typed at SCALE WEIGHT, then its end; one
// with calves and the shrinkage.
const std::string two_lots = "0.5<enter>2<enter>1001<enter>n0<enter>y<space>"            // no calves, shrunk
                             "3<enter>600<enter>y700<enter>n1<enter>100<enter>n<enter>"; // a calf
const std::string third_begun = "1<enter>12";
const std::string third_rest = "34<enter>nn<enter>";

std::string count_lines(const std::string &text) { return std::to_string(std::count(text.begin(), text.end(), '\n')); }

TEST(Resume, TheSameScreenAndNoLotTwice) {
    TempDir stopped, straight;
    ASSERT_EQ(session::run(stopped.path, session::keys(two_lots + third_begun)), "");
    const session::Screen before = session::screen();
    EXPECT_EQ(count_lines(session::lots(stopped.path)), "3"); // the header and two lots

    // Started again with no key typed: the screen it had, the field with its digits.
    ASSERT_EQ(session::run(stopped.path, {}), "");
    EXPECT_EQ(session::screen(), before);
    EXPECT_EQ(count_lines(session::lots(stopped.path)), "3");

    ASSERT_EQ(session::run(stopped.path, session::keys(third_rest)), "");
    const session::Screen after = session::screen();
    ASSERT_EQ(session::run(straight.path, session::keys(two_lots + third_begun + third_rest)), "");
    EXPECT_EQ(session::screen(), after);
    EXPECT_EQ(session::lots(stopped.path), session::lots(straight.path));
    EXPECT_EQ(session::lots(straight.path),
              "run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,shrinkage_rate,shrinkage_taken,"
              "weight,average,from_indicator,ticket,weigher,draft_sources\n"
              "1,1,2,0,0,1001,1001,0.5,yes,996,498,0,1,,K\n"
              "1,2,2,1,100,600+700,1200,0.5,no,1200,600,0,2,,KK\n"
              "1,3,1,0,0,1234,1234,0.5,no,1234,1234,0,3,,K\n");
}

// Stopped after every key in turn, through a lot, a restart and the next
// run: the end is always the same as without a stop.
TEST(Resume, StoppedAfterAnyKey) {
    const std::vector<host::Key> all = session::keys("1<enter>3<enter>500<enter>n2<enter>0<enter>y<enter>"
                                                     "<alt-r>2<enter>1<enter>9<enter>nn<enter>1<enter>4");
    TempDir straight;
    ASSERT_EQ(session::run(straight.path, all), "");
    const session::Screen end = session::screen();
    for (size_t k = 0; k <= all.size(); k++) {
        TempDir stopped;
        ASSERT_EQ(session::run(stopped.path, {all.begin(), all.begin() + long(k)}), "");
        ASSERT_EQ(session::run(stopped.path, {all.begin() + long(k), all.end()}), "");
        EXPECT_EQ(session::screen(), end) << "stopped after key " << k;
        EXPECT_EQ(session::lots(stopped.path), session::lots(straight.path)) << "stopped after key " << k;
        EXPECT_EQ(session::keylog(stopped.path).substr(0, 40), session::keylog(straight.path).substr(0, 40));
    }
    // The key log holds the current run only; lots.csv every run.
    journal::KeyLog log;
    std::string error;
    ASSERT_TRUE(journal::read_keylog((straight.path / "keys.log").string(), log, &error)) << error;
    EXPECT_EQ(log.run, 2);
    EXPECT_EQ(log.keys.size(), 12u);
    EXPECT_EQ(session::lots(straight.path),
              "run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,shrinkage_rate,shrinkage_taken,"
              "weight,average,from_indicator,ticket,weigher,draft_sources\n"
              "1,1,1,2,0,500,500,1,yes,495,495,0,1,,K\n" // two calves weighing nothing
              "2,1,1,0,0,9,9,2,no,9,9,0,2,,K\n");
}

TEST(Resume, TornLinesAreDroppedAndTheRecordWrittenAgainWhole) {
    TempDir d;
    ASSERT_EQ(session::run(d.path, session::keys("0<enter>2<enter>1001<enter>n0<enter>")), "");
    const session::Screen before = session::screen();
    const std::string lots = session::lots(d.path), keys = session::keylog(d.path);
    // A power cut: the lot's record cut short, a key's line half written.
    fs::resize_file(d.path / "lots.csv", fs::file_size(d.path / "lots.csv") - 10);
    std::ofstream(d.path / "keys.log", std::ios::app) << "1c0d 0";
    ASSERT_EQ(session::run(d.path, {}), "");
    EXPECT_EQ(session::screen(), before);
    EXPECT_EQ(session::lots(d.path), lots);
    EXPECT_EQ(session::keylog(d.path), keys);
    // The next key starts a line of its own.
    ASSERT_EQ(session::run(d.path, session::keys("x")), "");
    journal::KeyLog log;
    std::string error;
    ASSERT_TRUE(journal::read_keylog((d.path / "keys.log").string(), log, &error)) << error;
    EXPECT_FALSE(log.torn);
    EXPECT_EQ(log.keys.size(), 13u);
}

// The last lot's record damaged by a power cut, cut short or with its first
// half lost and its line end kept: written again whole, and lots.csv reads
// clean from then on.
TEST(Resume, ADamagedLastRecordIsWrittenAgainWhole) {
    const std::string lot = "0<enter>2<enter>1001<enter>n0<enter>", next = "x3<enter>";
    TempDir straight;
    ASSERT_EQ(session::run(straight.path, session::keys(lot + next)), "");
    const std::function<void(std::string &)> damages[] = {
        [](std::string &last) { last.resize(last.size() - 10); },
        [](std::string &last) { std::fill(last.begin(), last.begin() + long(last.size() / 2), '\0'); },
    };
    for (const auto &damage : damages) {
        TempDir d;
        ASSERT_EQ(session::run(d.path, session::keys(lot)), "");
        std::string text = testshell::read_file(d.path / "lots.csv");
        std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
        text.resize(text.size() - last.size());
        damage(last);
        std::ofstream(d.path / "lots.csv", std::ios::trunc) << text << last;
        ASSERT_EQ(session::run(d.path, session::keys(next)), "");
        EXPECT_EQ(session::lots(d.path), session::lots(straight.path));
        journal::LotsFile f;
        std::string why;
        ASSERT_TRUE(journal::parse_lots(testshell::read_file(d.path / "lots.csv"), f, &why)) << why;
        EXPECT_TRUE(f.bad.empty());
        EXPECT_FALSE(f.torn);
    }
}

TEST(Resume, AFailedWriteStopsWithStatus3AndLosesNothingRecorded) {
    TempDir d, straight;
    const std::vector<host::Key> all = session::keys("0<enter>2<enter>1001<enter>n0<enter>x3<enter>");
    // The journal's id, the key log's and lots.csv's headers, events.log's
    // header and its start, then three keys.
    journal::fault_after(8, false);
    int status = 0;
    const std::string said = session::run(d.path, all, &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(said, "cannot write " + (d.path / "keys.log").string() +
                        " (Input/output error); the journal holds everything up to the last key recorded");
    journal::KeyLog log;
    std::string error;
    ASSERT_TRUE(journal::read_keylog((d.path / "keys.log").string(), log, &error)) << error;
    EXPECT_EQ(log.keys.size(), 3u);
    // Started again, it goes on from the last key recorded.
    ASSERT_EQ(session::run(d.path, {all.begin() + 3, all.end()}), "");
    const session::Screen resumed = session::screen();
    ASSERT_EQ(session::run(straight.path, all), "");
    EXPECT_EQ(session::screen(), resumed);
    EXPECT_EQ(session::lots(d.path), session::lots(straight.path));

    // The lot's record failing: stopped before the key at PRESS ANY KEY.
    TempDir l;
    journal::fault_after(5 + 12, false); // the id, the headers, the start and the lot's twelve keys
    EXPECT_TRUE(session::run(l.path, all, &status).starts_with("cannot write " + (l.path / "lots.csv").string()));
    EXPECT_EQ(status, 3);
    ASSERT_EQ(session::run(l.path, {all.begin() + 12, all.end()}), "");
    EXPECT_EQ(session::lots(l.path), session::lots(straight.path));
}

TEST(Resume, TheFolderRemovedWhileItRunsStopsIt) {
    TempDir d;
    int status = 0, waits = 0;
    const std::string said = session::run(d.path, session::keys("1<enter>2<enter>"), &status, [&](const char *, unsigned) {
        if (++waits == 3) fs::remove_all(d.path);
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(said, "cannot write " + (d.path / "keys.log").string() +
                        " (the file has been removed); the journal holds everything up to the last key recorded");
}

TEST(Resume, RefusedWithNothingChanged) {
    TempDir d;
    fs::create_directories(d.path);
    std::ofstream(d.path / "not-a-folder") << "x";
    EXPECT_EQ(session::run(d.path / "not-a-folder", {}), (d.path / "not-a-folder").string() + ": not a folder");
    EXPECT_EQ(session::run(d.path / "a" / "b", {}),
              "cannot make the journal folder " + (d.path / "a" / "b").string() + ": No such file or directory");

    struct Case {
        const char *file, *text, *error;
    } cases[] = {
        {"keys.log", "kestavo-keys 2 run 1 adapter vga mode 3\n",
         ": a key log of format 2, which this kestavo cannot read (it reads 1)"},
        {"keys.log", "#!/bin/sh\necho hello\n", ": not a kestavo key log"},
        {"keys.log", "kestavo-keys 1 run 1 adapter cga mode 7\n", ": the cga adapter cannot show mode 7"},
        {"lots.csv", "name,price\nhay,3\n", ": not a lots.csv (its first line is not the header)"},
    };
    for (const Case &c : cases) {
        TempDir j;
        fs::create_directories(j.path);
        std::ofstream(j.path / c.file) << c.text;
        EXPECT_EQ(session::run(j.path, session::keys("1<enter>")), (j.path / c.file).string() + c.error);
        EXPECT_EQ(std::distance(fs::directory_iterator(j.path), fs::directory_iterator{}), 1) << c.file;
        EXPECT_EQ(session::keylog(j.path).size() + session::lots(j.path).size() > 0, true);
    }
}

// A start powers the PC on once, with the run's own adapter and mode,
// before the journal starts: opening the journal and starting it leave
// the machine as it is (a keystroke queued stays queued).
TEST(Resume, TheStartPowersThePcOnOnce) {
    TempDir d;
    fs::create_directories(d.path);
    std::ofstream(d.path / "keys.log") << "kestavo-keys 1 run 4 adapter mda mode 7\n";
    pc::poweron(pc::Adapter::vga_colour, 3);
    pc::kb_push(0x1C0D);
    std::string error;
    journal::Opened opened;
    ASSERT_TRUE(journal::open({.dir = d.path.string()}, &error, &opened)) << error;
    EXPECT_EQ(pc::kb_pending(), 1u);
    ASSERT_TRUE(opened.resuming);
    EXPECT_EQ(opened.adapter, pc::Adapter::mda);
    EXPECT_EQ(opened.mode, 7);
    host::Headless h;
    pc::set_host(&h);
    journal::start();
    EXPECT_EQ(pc::kb_pending(), 1u);
    EXPECT_EQ(pc::adapter(), pc::Adapter::vga_colour);
    EXPECT_NE(pc::host(), &h); // the journal in front of the host
    journal::close();
    EXPECT_EQ(pc::host(), &h);
    pc::set_host(nullptr);

    TempDir fresh;
    opened = {};
    ASSERT_TRUE(journal::open({.dir = fresh.path.string()}, &error, &opened)) << error;
    EXPECT_FALSE(opened.resuming);
    journal::close();
}

TEST(Resume, OneProgramAtATime) {
    TempDir d;
    ASSERT_EQ(session::run(d.path, session::keys("1<enter>")), "");
    const std::string keys = session::keylog(d.path);
    const int other = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0); // another kestavo has it
    EXPECT_EQ(session::run(d.path, session::keys("2<enter>")), d.path.string() + ": the journal is in use by another kestavo");
    EXPECT_EQ(session::keylog(d.path), keys);
    ::close(other);
    EXPECT_EQ(session::run(d.path, session::keys("2<enter>")), "");
}

// Tickets are numbered as the records are written, from --first-ticket:
// a lot caught up with keeps its number, a run abandoned with its lot
// half weighed (ALT-R) takes none, and the weigher of the start that wrote
// the record goes with it.
TEST(Resume, TicketNumbersAndTheWeigher) {
    TempDir d;
    auto tickets = [](int first, const std::string &weigher) {
        session::Options o;
        o.first = first;
        o.weigher = weigher;
        return o;
    };
    const session::Options book = tickets(4711, "J. Smith, 7");
    ASSERT_EQ(session::run(d.path, session::keys(two_lots + third_begun), nullptr, {}, book), "");
    ASSERT_EQ(session::run(d.path, session::keys(third_rest + "<alt-r>0<enter>2<enter>500<enter>"), nullptr, {},
                           tickets(4711, "RB")),
              "");
    ASSERT_EQ(session::run(d.path, session::keys("<alt-r>0<enter>1<enter>9<enter>n0<enter>")), "");
    EXPECT_EQ(session::lots(d.path),
              "run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,shrinkage_rate,shrinkage_taken,"
              "weight,average,from_indicator,ticket,weigher,draft_sources\n"
              "1,1,2,0,0,1001,1001,0.5,yes,996,498,0,4711,\"J. Smith, 7\",K\n"
              "1,2,2,1,100,600+700,1200,0.5,no,1200,600,0,4712,\"J. Smith, 7\",KK\n"
              "1,3,1,0,0,1234,1234,0.5,no,1234,1234,0,4713,RB,K\n"
              "3,1,1,0,0,9,9,0,no,9,9,0,4714,,K\n");
    // The journal's first number is fixed with its first record.
    EXPECT_EQ(session::run(d.path, {}, nullptr, {}, tickets(12, "")),
              "--first-ticket 12: the tickets of " + (d.path / "lots.csv").string() + " begin at 4711");
    // A lots.csv begun before the ticket column numbers its records by
    // their lines, which no --first-ticket can move.
    TempDir old;
    fs::create_directories(old.path);
    std::ofstream(old.path / "lots.csv") << journal::lots_header(journal::LotsForm::indicator);
    EXPECT_EQ(session::run(old.path, {}, nullptr, {}, tickets(5, "")),
              "--first-ticket: " + (old.path / "lots.csv").string() +
                  " was begun without the ticket column; its tickets are its records' positions");
}

// F3 with a scale: each check that finds zero is in zero.csv, in order and
// on disk; the F3 is never a key the program takes, so the key log does
// not hold it and a resumed run neither asks the scale again nor records
// a check twice. Without a scale F3 is a key as before.
TEST(Resume, ZeroChecks) {
    TempDir d, plain;
    std::vector<pc::Host::ZeroCheck> answers = {{true, 0, "lb"}, {false, 20, "lb"}, {true, 0.1, "kg"}};
    size_t asked = 0;
    session::Options scale;
    scale.scale = true;
    scale.zero = [&] { return answers.at(asked++); };
    const std::string keys = "<f3>0.5<enter>2<enter>10<f3>01<enter>n0<enter><f3>y<space>";
    std::string without = keys;
    for (size_t at; (at = without.find("<f3>")) != std::string::npos;) without.erase(at, 4);
    ASSERT_EQ(session::run(plain.path, session::keys(without)), "");
    const session::Screen screen = session::screen();
    ASSERT_EQ(session::run(d.path, session::keys(keys), nullptr, {}, scale), "");
    EXPECT_EQ(asked, 3u);
    EXPECT_EQ(session::screen(), screen);
    EXPECT_EQ(session::lots(d.path), session::lots(plain.path));
    EXPECT_EQ(session::keylog(d.path).find("3d00"), std::string::npos);
    auto checks = [&](const fs::path &dir) {
        journal::ZeroFile z;
        std::string error;
        EXPECT_TRUE(journal::read_zero(dir.string(), z, &error)) << error;
        EXPECT_TRUE(z.bad.empty());
        EXPECT_FALSE(z.torn);
        std::string out;
        for (const journal::ZeroRecord &r : z.records) {
            EXPECT_TRUE(folder::is_local_time(r.time)) << r.time;
            out += std::to_string(r.serial) + " " + journal::number_text(r.weight) + " " + r.unit + "\n";
        }
        return out;
    };
    EXPECT_EQ(checks(d.path), "1 0 lb\n2 0.1 kg\n");
    // Started again: the run comes back without asking the scale.
    session::Options unasked;
    unasked.scale = true;
    ASSERT_EQ(session::run(d.path, {}, nullptr, {}, unasked), "");
    EXPECT_EQ(session::screen(), screen);
    EXPECT_EQ(checks(d.path), "1 0 lb\n2 0.1 kg\n");
    // A check cut short by a power cut was never done; the next takes its serial.
    std::ofstream(d.path / "zero.csv", std::ios::app) << "3,2026-12-2";
    answers.push_back({true, 0, "lb"});
    ASSERT_EQ(session::run(d.path, session::keys("<f3>"), nullptr, {}, scale), "");
    EXPECT_EQ(checks(d.path), "1 0 lb\n2 0.1 kg\n3 0 lb\n");

    // F3 taken as a key without a scale, then the run resumed with one: the
    // F3 in the log is typed as the key it was, nothing asked of the scale.
    TempDir later;
    ASSERT_EQ(session::run(later.path, session::keys("0<enter><f3>2<enter>")), "");
    EXPECT_NE(session::keylog(later.path).find("3d00"), std::string::npos);
    EXPECT_FALSE(fs::exists(later.path / "zero.csv")); // the journal has no scale
    ASSERT_EQ(session::run(later.path, {}, nullptr, {}, unasked), "");
    EXPECT_EQ(checks(later.path), "");
    // A zero.csv that is not one is refused.
    std::ofstream(later.path / "zero.csv") << "time,weight\n";
    EXPECT_EQ(session::run(later.path, {}, nullptr, {}, unasked),
              later.path.string() + "/zero.csv: not a zero.csv (its first line is not the header)");
}

TEST(Resume, TheReplayOfTheKeyLogShowsWhatTheProgramShowed) {
    TempDir d;
    ASSERT_EQ(session::run(d.path, session::keys(two_lots + third_begun)), "");
    const session::Screen live = session::screen();
    journal::KeyLog log;
    std::string error;
    ASSERT_TRUE(journal::read_keylog((d.path / "keys.log").string(), log, &error)) << error;
    host::Headless h;
    const journal::Rerun r = journal::rerun(log, h);
    EXPECT_EQ(session::screen(), live);
    ASSERT_EQ(r.lots.size(), 2u);
    EXPECT_EQ(r.run, 1);
    std::string lines = journal::lots_header();
    int ticket = 0;
    for (journal::LotRecord lot : r.lots) { // numbered by the journal as it writes them
        lot.ticket = ++ticket;
        lines += journal::lot_line(lot);
    }
    std::ofstream(d.path / "replayed.csv") << lines;
    EXPECT_EQ(lines, session::without_hash(
                         std::string(std::istreambuf_iterator<char>(std::ifstream(d.path / "lots.csv").rdbuf()), {})));
}

} // namespace

namespace {

// The keys a scale reading of `digits` types into a field `width` wide, as
// the keyboard service hands them over: Home, Del to empty it, the digits,
// all with Num Lock on.
std::vector<host::Key> reading(const std::string &digits, int width) {
    std::vector<host::Key> keys = session::keys("<home>");
    for (int i = 0; i < width; i++) keys.push_back(session::keys("<del>")[0]);
    for (const host::Key &k : session::keys(digits)) keys.push_back(k);
    for (host::Key &k : keys) k.shift |= pc::shift_numlock;
    return keys;
}

std::vector<host::Key> operator+(std::vector<host::Key> a, const std::vector<host::Key> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Two scale weights from the indicator and one typed, a reading edited
// before Enter (typed, then), and the calf weight (no scale weight): each
// lot's count in from_indicator, the same after a stop anywhere.
TEST(Resume, ScaleWeightsFromTheIndicatorAreCounted) {
    const std::vector<host::Key> keys =
        session::keys("0<enter>3<enter>") + reading("1234", 5) + session::keys("<enter>y") + reading("600", 5) +
        session::keys("<enter>y700<enter>n1<enter>") + reading("100", 4) + session::keys("<enter><space>") +
        session::keys("2<enter>") + reading("1234", 5) + session::keys("<bs>5<enter>n0<enter><space>");
    TempDir straight;
    ASSERT_EQ(session::run(straight.path, keys), "");
    EXPECT_EQ(session::lots(straight.path),
              "run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,shrinkage_rate,shrinkage_taken,"
              "weight,average,from_indicator,ticket,weigher,draft_sources\n"
              "1,1,2,1,100,1234+600+700,2434,0,no,2434,1217,2,1,,IIK\n"
              "1,2,2,0,0,1235,1235,0,no,1235,618,0,2,,K\n");
    for (size_t k : {size_t(5), size_t(12), size_t(20), size_t(30)}) {
        TempDir stopped;
        ASSERT_EQ(session::run(stopped.path, {keys.begin(), keys.begin() + long(k)}), "");
        ASSERT_EQ(session::run(stopped.path, {keys.begin() + long(k), keys.end()}), "");
        EXPECT_EQ(session::lots(stopped.path), session::lots(straight.path)) << "stopped after key " << k;
    }
}

// A lots.csv begun before from_indicator keeps its header, and the records
// added to it leave the column out.
TEST(Resume, AnOlderLotsCsvKeepsItsColumns) {
    TempDir dir;
    const std::string old_header = "time,run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,"
                                   "shrinkage_rate,shrinkage_taken,weight,average\n";
    fs::create_directories(dir.path);
    std::ofstream(dir.path / "lots.csv") << old_header;
    ASSERT_EQ(session::run(dir.path, session::keys("0<enter>1<enter>") + reading("900", 5) +
                                         session::keys("<enter>n<space>")),
              "");
    EXPECT_EQ(session::lots(dir.path), old_header.substr(old_header.find(',') + 1) + "1,1,1,0,0,900,900,0,no,900,900\n");
}

} // namespace
