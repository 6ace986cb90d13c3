// kestavo --eid in a tmux pane with kestavo-eid-sim as the tag reader: the
// tags of a lot on the status line below the PC's screen and in tags.csv,
// reads between lots held for the next, a variance ringing, a kill -9 mid
// lot and the resume losing no tag; on a 25-row terminal the screen as
// without a reader and the count in the title; a reader gone away and a
// flood; bad options refused.
#include "sim.h"
#ifdef KESTAVO_SYNC
#include "tests/office/pg.h"
#endif

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tmuxsim::Pane;
using tmuxsim::Sim;
using tmuxsim::have_tmux;
using tmuxsim::replayed;
using tmuxsim::trimmed;
using testshell::shell;

const std::string A = "982000001088420", B = "840003123456789", C = "999000000000001", D = "840003123456790";

std::string read(const fs::path &p) { return testshell::read_file(p.string()); }

// tags.csv without its time and hash columns.
std::string untimed(const fs::path &dir) {
    std::istringstream in(read(dir / "tags.csv"));
    std::string out;
    for (std::string line; std::getline(in, line);)
        out += line.substr(line.find(',') + 1, line.rfind(',') - line.find(',') - 1) + "\n";
    return out;
}

bool gone(pid_t pid) {
    const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z');
}

struct Journal {
    fs::path dir;
    Journal() {
        static int n = 0;
        dir = fs::temp_directory_path() / ("kestavo-eid-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++n));
        fs::remove_all(dir);
    }
    ~Journal() { fs::remove_all(dir); }
};

struct Format {
    const char *name;
    std::vector<std::string> sim_args;
};

class EidTmux : public testing::TestWithParam<Format> {};

TEST_P(EidTmux, ALotsTagsOnTheStatusLineInTagsCsvAndThroughAKill) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    Sim sim(KESTAVO_EID_SIM, GetParam().sim_args, "sent ");
    ASSERT_FALSE(sim.device.empty());
    Journal j;
    const std::string program = std::string(KESTAVO) + " --journal " + j.dir.string() + " --eid " + sim.device +
                                " --eid-format " + GetParam().name;
    {
        Pane pane(program, 26);
        ASSERT_TRUE(pane.wait_for("SHRINKAGE RATE"));
        EXPECT_TRUE(pane.row_has(26, "TAGS 0"));
        sim.say(A); // at the rate's prompt: held for the first lot
        EXPECT_TRUE(pane.row_has(26, "TAGS 1  LAST 982 000001088420"));
        pane.keys("0 Enter 2 Enter");
        ASSERT_TRUE(pane.wait_for("SCALE WEIGHT"));
        sim.say("power");
        sim.say("repeat 4 " + B); // a stick reader held on one tag: one animal
        sim.say("noise");
        EXPECT_TRUE(pane.row_has(26, "TAGS 2  LAST 840 003123456789"));
        pane.keys("1 0 0 0 Enter n 0 Enter");
        ASSERT_TRUE(pane.wait_for("PRESS ANY KEY TO CONTINUE"));
        EXPECT_TRUE(pane.row_has(26, "TAGS 0"));
        // The PC's screen is the program's own.
        EXPECT_EQ(trimmed(pane.text()), replayed("0<enter>2<enter>1000<enter>n0<enter>"));
        EXPECT_EQ(pane.bells(), 0); // two tags for two head

        // Read between lots: the next lot's. One tag for three head rings.
        sim.say(C);
        pane.keys("x 3 Enter 5 0 0 Enter n 0 Enter");
        ASSERT_TRUE(pane.wait_for("PRESS ANY KEY TO CONTINUE"));
        EXPECT_TRUE(pane.bell_after(0));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(pane.bells(), 1); // once

        // The third lot: a tag, then kestavo killed.
        pane.keys("x 2 Enter");
        ASSERT_TRUE(pane.wait_for("SCALE WEIGHT"));
        sim.say(D);
        ASSERT_TRUE(pane.row_has(26, "TAGS 1"));
        const pid_t pid = pane.pid();
        ASSERT_GT(pid, 0);
        kill(pid, SIGKILL);
        for (int i = 0; i < 500 && !gone(pid); i++) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(gone(pid));
    }
    {
        // Brought back: the lot in hand keeps its tag; another read, and recorded.
        Pane pane(program, 26);
        ASSERT_TRUE(pane.wait_for("SCALE WEIGHT"));
        EXPECT_TRUE(pane.row_has(26, "TAGS 1  LAST 840 003123456790"));
        sim.say(D);
        sim.say(A); // in lot 1 today too
        EXPECT_TRUE(pane.row_has(26, "TAGS 2  LAST 982 000001088420"));
        pane.keys("9 0 0 Enter n 0 Enter");
        ASSERT_TRUE(pane.wait_for("PRESS ANY KEY TO CONTINUE"));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(pane.bells(), 0);
    }
    EXPECT_EQ(untimed(j.dir), "run,lot,ticket,tag,kind,reads,twice\n"
                              "1,1,,982000001088420,unofficial,1,no\n"
                              "1,1,,840003123456789,official,1,no\n"
                              "1,1,1,982000001088420,unofficial,1,no\n"
                              "1,1,1,840003123456789,official,4,no\n"
                              "1,2,,999000000000001,test,1,no\n"
                              "1,2,2,999000000000001,test,1,no\n"
                              "1,3,,840003123456790,official,1,no\n"
                              "1,3,,982000001088420,unofficial,1,no\n"
                              "1,3,3,840003123456790,official,2,no\n"
                              "1,3,3,982000001088420,unofficial,1,yes\n");

    // The tickets kestavo-ticket prints from the journal list each lot's tags.
    const fs::path out = j.dir / "tickets";
    fs::create_directories(out);
    testshell::shell("printf 'agency = Hartley Sale Barn\\nlocation = Hartley, Iowa\\nsite = HSB\\nscale = R2\\n"
                     "unit = lb\\n' > " + (j.dir / "site.conf").string());
    const std::string pid = testshell::shell(std::string(KESTAVO_TICKET) + " " + j.dir.string() + " --site " +
                                             (j.dir / "site.conf").string() + " --printer pdf:" + out.string() +
                                             " --from-ticket 1 >/dev/null 2>" + (j.dir / "ticket.err").string() + " & echo $!");
    auto text_of = [&](const char *id) {
        const fs::path pdf = out / (std::string(id) + ".pdf");
        for (int i = 0; i < 1000 && !fs::exists(out / "R2-000003.pdf"); i++) std::this_thread::sleep_for(30ms);
        std::this_thread::sleep_for(200ms); // the last one written whole
        return tmuxsim::collapsed(shell("pdftotext -layout " + pdf.string() + " - 2>/dev/null"));
    };
    const std::string second = text_of("R2-000002"), third = text_of("R2-000003");
    kill(pid_t(std::atoi(pid.c_str())), SIGTERM);
    if (second.empty() && shell("command -v pdftotext").empty())
        GTEST_SKIP() << "pdftotext is not installed (Debian package poppler-utils)";
    ASSERT_FALSE(second.empty()) << read(j.dir / "ticket.err");
    for (const char *want : {"Head 3\nTAGS 1 OF 3 HEAD\n", "EID tags read 1\n", "999 000000000001 TEST TAG\n"})
        EXPECT_NE(second.find(want), std::string::npos) << want << "\n" << second;
    for (const char *want : {"EID tags read 2\n", "840 003123456790 official\n",
                             "982 000001088420 TWICE TODAY NOT OFFICIAL\n"})
        EXPECT_NE(third.find(want), std::string::npos) << want << "\n" << third;
    EXPECT_EQ(third.find("TAGS 2 OF"), std::string::npos);

#ifdef KESTAVO_SYNC
    // And the office's rows, from kestavo-sync following the journal.
    std::string why;
    if (!testpg::available(&why)) GTEST_SKIP() << "no PostgreSQL server for the office's part: " << why;
    testpg::Server db;
    ASSERT_TRUE(db.start()) << db.log();
    int status = -1;
    const std::string db_arg = " --db " + testshell::quote(db.conninfo());
    shell(std::string(KESTAVO_SYNC) + " --init" + db_arg + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    const std::string sync = shell(std::string(KESTAVO_SYNC) + " " + j.dir.string() + " --site " +
                                   (j.dir / "site.conf").string() + db_arg + " >/dev/null 2>" +
                                   (j.dir / "sync.err").string() + " & echo $!");
    const std::string rows = "SELECT string_agg(ticket || ' ' || tag || ' ' || kind || ' ' || reads || ' ' || twice, ','"
                             " ORDER BY ticket, line) FROM kestavo.tags";
    const std::string want = "1 982000001088420 unofficial 1 false,1 840003123456789 official 4 false,"
                             "2 999000000000001 test 1 false,3 840003123456790 official 2 false,"
                             "3 982000001088420 unofficial 1 true";
    for (int i = 0; i < 1000 && db.value(rows) != want; i++) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(db.value(rows), want) << read(j.dir / "sync.err");
    kill(pid_t(std::atoi(sync.c_str())), SIGTERM);
#endif
}

INSTANTIATE_TEST_SUITE_P(Formats, EidTmux,
                         testing::Values(Format{"allflex", {}}, Format{"allflex", {"--tiris"}},
                                         Format{"decimal", {"--format", "decimal"}}),
                         [](const auto &p) { return std::string(p.param.name) + std::to_string(p.index); });

TEST(EidTmuxScreen, On25RowsTheScreenIsUnchangedAndTheTitleCounts) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    Sim sim(KESTAVO_EID_SIM, {}, "sent ");
    Journal j;
    Pane pane(std::string(KESTAVO) + " --journal " + j.dir.string() + " --eid " + sim.device, 25);
    ASSERT_TRUE(pane.wait_for("SHRINKAGE RATE"));
    pane.keys("0 Enter 1 Enter");
    ASSERT_TRUE(pane.wait_for("SCALE WEIGHT"));
    sim.say(B);
    auto title = [&] { return pane.tmux("display -p -t k '#{pane_title}'"); };
    for (int i = 0; i < 500 && title().find("TAGS 1") == std::string::npos; i++) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(title(), "kestavo: TAGS 1  LAST 840 003123456789\n");
    EXPECT_EQ(trimmed(pane.text()), replayed("0<enter>1<enter>"));
}

TEST(EidTmuxReader, AwayShownAndAFloodHoldsNoKeyBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    Sim sim(KESTAVO_EID_SIM, {"--baud", "115200"}, "sent ");
    Journal j;
    // The sanitizer's quarantine would hold on to what is freed: off, so
    // that what stays is what the program keeps.
    Pane pane("env ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0 " + std::string(KESTAVO) + " --journal " +
                  j.dir.string() + " --eid " + sim.device + " --eid-baud 115200",
              26);
    ASSERT_TRUE(pane.wait_for("SHRINKAGE RATE"));
    pane.keys("0 Enter 9 Enter");
    ASSERT_TRUE(pane.wait_for("SCALE WEIGHT"));
    const pid_t pid = pane.pid();
    auto rss_kb = [&] {
        std::istringstream s(read("/proc/" + std::to_string(pid) + "/status"));
        for (std::string line; std::getline(s, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0L;
    };
    const long before = rss_kb();
    // 3,000 lines at 1,000 a second, keys typed meanwhile: every key taken,
    // 50 tags, the memory as it was.
    (void)!::write(sim.in, "flood 1000 3000 982000000000100\n", 32);
    pane.keys("1 2 3 4");
    EXPECT_TRUE(pane.row_has(21, "1234"));
    EXPECT_EQ(sim.said(), "sent flood 1000 3000 982000000000100");
    EXPECT_TRUE(pane.row_has(26, "TAGS 50"));
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("ADD TO SCALE WEIGHT"));
    EXPECT_EQ(trimmed(pane.text()), replayed("0<enter>9<enter>1234<enter>"));
#if !defined(__SANITIZE_ADDRESS__)
    // (the address sanitizer's quarantine keeps freed memory: the figure
    // means something only in a plain build)
    EXPECT_LT(rss_kb() - before, 2048);
#else
    (void)before;
#endif

    sim.say("away");
    EXPECT_TRUE(pane.row_has(26, "READER AWAY"));
    pane.keys("n 0 Enter");
    ASSERT_TRUE(pane.wait_for("PRESS ANY KEY TO CONTINUE"));
    // A pseudo-terminal lost is never opened again: the new one, here often
    // with the same number, may be anyone's.
    (void)!::write(sim.in, "back\n", 5);
    EXPECT_FALSE(sim.said().empty()); // its path
    EXPECT_EQ(sim.said(), "sent back");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(pane.row_has(26, "READER AWAY"));
}

TEST(EidOption, BadValuesAndDevicesAreRefusedAtStart) {
    const std::string k = KESTAVO, sim = KESTAVO_EID_SIM;
    const fs::path dir = fs::temp_directory_path() / ("kestavo-eid-option-" + std::to_string(getpid()));
    const std::string journal = " --journal " + dir.string();
    const struct {
        std::string command;
        int status;
        std::string err;
    } cases[] = {
        {k + " --eid /dev/null", 2, "kestavo: --eid needs --journal DIR (the tags are kept in it with their lots) (try --help)\n"},
        {k + journal + " --eid /dev/null", 2, "kestavo: /dev/null: not a terminal device\n"},
        {k + journal + " --eid /nonexistent/rfcomm0", 2, "kestavo: /nonexistent/rfcomm0: No such file or directory\n"},
        {k + journal + " --eid-format decimal", 2, "kestavo: the --eid-* options need --eid DEVICE (try --help)\n"},
        {k + journal + " --eid /dev/null --eid-format iso", 2,
         "kestavo: --eid-format: allflex or decimal, not \"iso\" (try --help)\n"},
        {k + journal + " --eid /dev/null --eid-baud 1234", 2,
         "kestavo: --eid-baud: no such line speed 1234 (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or "
         "115200) (try --help)\n"},
        {sim + " --format=iso", 2, "kestavo-eid-sim: --format: allflex or decimal, not \"iso\" (try --help)\n"},
    };
    const std::string err = (fs::temp_directory_path() / ("eid-err-" + std::to_string(getpid()))).string();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        int status = 0;
        shell(c.command + " </dev/null >/dev/null 2>" + err, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(read(err), c.err);
    }
    fs::remove(err);
    fs::remove_all(dir);
}

} // namespace
