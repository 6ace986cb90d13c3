// kestavo-report: the table of lots with each run's totals, one day's lots,
// lines left out, and the program's statuses.
#include "journal/lots.h"
#include "journal/report.h"
#include "journal/tickets.h"

#include "tests/shell.h"

#include <gtest/gtest.h>

#include <tuple>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace journal;

// The weight goes in both before and after shrinkage and the shrinkage flag stays unset, so the
// tables show "no" under Shrunk even though the rate is 0.5. The average is given by the caller,
// not worked out here, and the columns the newer forms of lots.csv add keep their defaults.
LotRecord lot(const char *time, int run, int n, double head, std::vector<double> weights, int32_t weight,
              int32_t average, double calves = 0, double calf_weight = 0) {
    LotRecord r;
    r.time = time;
    r.run = run;
    r.lot = n;
    r.head = head;
    r.calves = calves;
    r.calf_weight = calf_weight;
    r.scale_weights = std::move(weights);
    r.weight_before_shrinkage = weight;
    r.shrinkage_rate = 0.5;
    r.weight = weight;
    r.average = average;
    return r;
}

// The tests pick these by index and count on their order. Run 1 crosses midnight, so its table
// needs a second date heading and a one-day report has to split it. The second lot's five scale
// weights are too long for their column and must wrap.
const std::vector<LotRecord> lots = {
    lot("2026-12-22T23:59:10+01:00", 1, 1, 2, {1001}, 996, 498),
    lot("2026-12-23T00:01:00+01:00", 1, 2, 3, {50000, 40000, 9000, 900, 99}, 99999, 33333, 1, 300),
    lot("2026-12-23T08:00:00+01:00", 2, 1, 1, {7}, 7, 7),
};

TEST(Report, EachRunWithItsTotals) {
    // An empty day means all days. Run 1's totals come from its lots: 2 + 3 = 5 head, 996 + 99999
    // = 100995, and 100995 / 5 = 20199.
    const std::string t = report(lots, "Kestavo lots: j/lots.csv", "");
    EXPECT_EQ(t, "Kestavo lots: j/lots.csv\n"
                 "\n"
                 "Run 1, shrinkage rate 0.5%\n"
                 "\n"
                 "                            Calf                  Weight\n"
                 "Time     Lot Head Calves  weight Scale weights    before Shrunk Weight Average\n"
                 "2026-12-22\n"
                 "23:59:10   1    2      0       0 1001                996     no    996     498\n"
                 "2026-12-23\n"
                 "00:01:00   2    3      1     300 50000+40000+      99999     no  99999   33333\n"
                 "                                 9000+900+99\n"
                 "Run 1 totals: 2 lots, 5 head, weight 100995, average 20199 per head\n"
                 "\n"
                 "Run 2, shrinkage rate 0.5%\n"
                 "\n"
                 "                            Calf                  Weight\n"
                 "Time     Lot Head Calves  weight Scale weights    before Shrunk Weight Average\n"
                 "2026-12-23\n"
                 "08:00:00   1    1      0       0 7                     7     no      7       7\n"
                 "Run 2 totals: 1 lot, 1 head, weight 7, average 7 per head\n");
    // The table must fit 80 columns, the wrapped scale weights included; a line that is too long
    // is printed with the failure.
    std::stringstream rows(t);
    for (std::string line; std::getline(rows, line);) EXPECT_LE(line.size(), 80u) << line;
    // The average over the run rounds halves up: 1001 over 2 head is 501.
    EXPECT_NE(report({lot("2026-12-22T10:00:00+01:00", 1, 1, 2, {1001}, 1001, 501)}, "", "")
                  .find("1 lot, 2 head, weight 1001, average 501 per head"),
              std::string::npos);
}

// A head edited by hand to almost nothing: the average is as large as it
// comes, whole, never a number out of range.
TEST(Report, AnAverageOfAnySize) {
    EXPECT_NE(report({lot("2026-12-22T10:00:00+01:00", 1, 1, 1e-16, {1001}, 996, 498)}, "", "")
                  .find("average 9960000000000000000 per head"), // past the largest long
              std::string::npos);
}

TEST(Report, OneDay) {
    // The totals cover the chosen day's lots, not the whole run: run 1 loses its lot of the
    // evening before and is left with 3 head and 99999, while run 2 is unchanged.
    const std::string t = report(lots, "Kestavo lots of 2026-12-23: j", "2026-12-23");
    EXPECT_EQ(t.find("23:59:10"), std::string::npos);
    EXPECT_NE(t.find("Run 1 totals: 1 lot, 3 head, weight 99999, average 33333 per head"), std::string::npos);
    EXPECT_NE(t.find("Run 2 totals: 1 lot"), std::string::npos);
    // A day without lots gives the title and one sentence, with no run headings or totals.
    EXPECT_EQ(report(lots, "x", "2026-12-24"), "x\n\nNo lots on 2026-12-24.\n");
}

// A paper that went marked REPRINT after a print cut short is listed with
// those asked for; one after handovers that certainly printed nothing is
// the original.
TEST(Report, ReprintsAfterAPrintCutShortListed) {
    TicketsFile f;
    long serial = 0;
    for (const auto &[what, ticket, detail] : std::vector<std::tuple<const char *, long, const char *>>{
             {"sending", 1, "original"}, {"sending", 1, "original"}, {"printed", 1, "original"},
             {"sending", 2, "original"}, {"unsent", 2, "original"}, {"sending", 2, "original"},
             {"printed", 2, "original"}, {"reprint", 2, ""}, {"sending", 2, "reprint"}, {"printed", 2, "reprint"}}) {
        TicketEvent e;
        e.serial = ++serial;
        e.time = "2026-12-23T08:0" + std::to_string(serial % 10) + ":00+01:00";
        e.event = what;
        e.ticket = ticket;
        e.detail = detail;
        f.events.push_back(e);
    }
    const TicketNotes notes = ticket_notes(LotsFile{}, f);
    std::string list;
    for (const TicketEvent &e : notes.asked) list += e.event + " " + std::to_string(e.ticket) + " " + e.detail + "\n";
    EXPECT_EQ(list, "reprint 1 sent again after a print cut short\nreprint 2 \n");
}

// tickets.log's voids: the lot kept in its run's table, marked, left out of
// the totals, which say so; the voids and reprints listed after the runs.
TEST(Report, VoidedLotsAreLeftOutOfTheTotals) {
    TicketNotes notes;
    notes.numbers = {11, 12, 13};
    auto event = [](long serial, const char *time, const char *what, long ticket, const char *detail) {
        TicketEvent e;
        e.serial = serial;
        e.time = time;
        e.event = what;
        e.ticket = ticket;
        e.detail = detail;
        return e;
    };
    notes.asked = {event(1, "2026-12-23T00:02:00+01:00", "void", 12, "head count, 4 not 3"),
                   event(2, "2026-12-23T08:05:00+01:00", "reprint", 13, "")};
    notes.voided[12] = "head count, 4 not 3";
    // The table without the notes, but for the voided lot and its run's totals.
    std::string want = report(lots, "Kestavo lots: j/lots.csv", "");
    const std::string totals = "Run 1 totals: 2 lots, 5 head, weight 100995, average 20199 per head\n";
    ASSERT_NE(want.find(totals), std::string::npos);
    want.replace(want.find(totals), totals.size(),
                 "         VOID ticket 12\n"
                 "Run 1 totals: 1 lot, 2 head, weight 996, average 498 per head\n"
                 "  left out of the totals: 1 voided lot (ticket 12)\n");
    want += "\n"
            "Voids and reprints (tickets.log)\n"
            "\n"
            "2026-12-23 00:02:00  void     ticket 12: head count, 4 not 3\n"
            "2026-12-23 08:05:00  reprint  ticket 13\n";
    EXPECT_EQ(report(lots, "Kestavo lots: j/lots.csv", "", &notes), want);
    // One day: the events of its lots or on it.
    const std::string day = report(lots, "x", "2026-12-22", &notes);
    EXPECT_EQ(day.find("ticket 12"), std::string::npos) << day;
    EXPECT_EQ(day.find("Voids and reprints"), std::string::npos) << day;
    EXPECT_NE(report(lots, "x", "2026-12-23", &notes).find("ticket 13\n"), std::string::npos);
    // A run of voided lots alone.
    notes.voided[11] = "";
    EXPECT_NE(report(lots, "x", "", &notes).find("Run 1 totals: 0 lots, 0 head, weight 0, average 0 per head\n"
                                                 "  left out of the totals: 2 voided lots (tickets 11, 12)\n"),
              std::string::npos);
}

// The two streams are kept apart so that a test can check the messages without the table mixed in.
struct Ran {
    int status;
    std::string out, err;
};

// The arguments go to the shell unquoted, so "a b" reaches the program as two arguments and a path
// passed here must hold no spaces. Standard error goes through a file named by process id, which
// keeps test processes running side by side apart; it is read and removed before returning.
Ran run_report(const std::string &args) {
    const std::string err = ::testing::TempDir() + "report_err_" + std::to_string(getpid());
    Ran r;
    r.out = testshell::shell(std::string(KESTAVO_REPORT) + " " + args + " 2>" + err, &r.status);
    std::ifstream in(err);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    fs::remove(err);
    return r;
}

// The three forms of lots.csv give the same table; with a tickets.log the
// voids come from it, a lots.csv without a ticket column numbered by its
// lines.
TEST(Report, TheProgramReadsEveryFormAndTheTicketsLog) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("report_forms_" + std::to_string(getpid()));
    std::string plain;
    for (LotsForm form : {LotsForm::plain, LotsForm::indicator, LotsForm::tickets}) {
        // Each form starts in an empty folder, because the tickets.log of the pass before would
        // void a lot in the first report.
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream out(dir / "lots.csv");
        out << lots_header(form);
        int ticket = 40;
        for (LotRecord r : lots) {
            // These are the columns lot() leaves alone. Tickets run 41, 42, 43, and draft_sources
            // has one letter for each scale weight, five for the second lot.
            r.from_indicator = 0;
            r.ticket = ++ticket;
            r.weigher = "JS";
            r.draft_sources = std::string(r.scale_weights.size(), 'K');
            out << lot_line(in_form(r, form));
        }
        // Closing flushes the file before another process reads it; the log below is closed for
        // the same reason.
        out.close();
        const Ran r = run_report(dir.string());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        // The plain form comes first in the list, so its output is stored before the other two are
        // compared with it.
        if (form == LotsForm::plain) plain = r.out;
        EXPECT_EQ(r.out, plain);
        // Void the second lot: ticket 42 where the file numbers its tickets, else 2.
        std::ofstream log(dir / "tickets.log");
        TicketEvent e;
        e.serial = 1;
        e.time = "2026-12-23T09:00:00+01:00";
        e.event = "void";
        e.ticket = form == LotsForm::tickets ? 42 : 2;
        e.detail = "wrong scale";
        log << tickets_header() << ticket_event_line(e);
        log.close();
        const Ran voided = run_report(dir.string());
        EXPECT_EQ(voided.status, 0) << voided.err;
        EXPECT_NE(voided.out.find("Run 1 totals: 1 lot, 2 head, weight 996, average 498 per head\n"
                                  "  left out of the totals: 1 voided lot (ticket " +
                                  std::to_string(e.ticket) + ")\n"),
                  std::string::npos)
            << voided.out;
        EXPECT_NE(voided.out.find("void     ticket " + std::to_string(e.ticket) + ": wrong scale\n"), std::string::npos);
    }
    // A tickets.log that is not one: one line, status 2.
    std::ofstream(dir / "tickets.log") << "what,ever\n";
    const Ran bad = run_report(dir.string());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "kestavo-report: " + dir.string() + "/tickets.log: not a tickets.log (its first line is not the header)\n");
    fs::remove_all(dir);
}

TEST(Report, TheProgramNamesLinesLeftOutAndEndsAsItShould) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("report_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "lots.csv") << lots_header(LotsForm::plain) << lot_line(lots[0]) << "2026-12-22,1\n"
                                    << lot_line(lots[2]) << lot_line(lots[1]).substr(0, 30);
    const Ran r = run_report(dir.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestavo-report: " + (dir / "lots.csv").string() +
                         " line 3 left out: 2 fields where 12 are needed\n"
                         "kestavo-report: " + (dir / "lots.csv").string() + " line 5 left out: cut short (no line end)\n");
    EXPECT_EQ(r.out, report({lots[0], lots[2]}, "Kestavo lots: " + (dir / "lots.csv").string(), ""));
    // A lots.csv named, a clean one: status 0.
    std::ofstream(dir / "clean.csv") << lots_header(LotsForm::plain) << lot_line(lots[2]);
    EXPECT_EQ(run_report("--date 2026-12-23 " + (dir / "clean.csv").string()).status, 0);
    struct Case {
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {(dir / "missing").string(), 2,
         "kestavo-report: cannot read " + (dir / "missing").string() + ": No such file or directory\n"},
        {(dir / "lots.csv") .string() + "x", 2, ""},
        {"--date 2026-13-01 " + dir.string(), 2, "kestavo-report: --date needs a day as YYYY-MM-DD (try --help)\n"},
        {"", 2, "kestavo-report: name the journal folder or its lots.csv (try --help)\n"},
        {"--colour " + dir.string(), 2, "kestavo-report: unknown option --colour (try --help)\n"},
        {"a b", 2, "kestavo-report: one journal at a time (try --help)\n"},
        // The filters of the office's report, under names of their own.
        {"--only-scale R1 " + dir.string(), 2, "kestavo-report: --only-site and --only-scale go with --db (try --help)\n"},
        {"--site Y2 " + dir.string(), 2,
         "kestavo-report: --site is now --only-site (a site's or scale's code, with --db) (try --help)\n"},
        {"--db dbname=x --scale=R1", 2,
         "kestavo-report: --scale is now --only-scale (a site's or scale's code, with --db) (try --help)\n"},
    };
    std::ofstream(dir / "lots.csvx") << "name,price\n";
    cases[1].err = "kestavo-report: " + (dir / "lots.csvx").string() + ": not a lots.csv (its first line is not the header)\n";
    for (const Case &c : cases) {
        const Ran bad = run_report(c.args);
        EXPECT_EQ(bad.status, c.status) << c.args;
        EXPECT_EQ(bad.err, c.err) << c.args;
    }
    const Ran help = run_report("--help"), version = run_report("--version");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: kestavo-report [--date YYYY-MM-DD] DIR|FILE\n")) << help.out;
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("kestavo-report ")) << version.out;
    fs::remove_all(dir);
}

} // namespace
