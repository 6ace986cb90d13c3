// kestavo --scale in a tmux pane with kestavo-scale-sim as the indicator:
// F2 at SCALE WEIGHT and CALF WEIGHT, motion settling, over capacity and
// the indicator gone ringing the bell while typing goes on, F2 at a
// question, for a polled and a continuous format.
#include "tests/shell.h"
#include "sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testshell::shell;

using tmuxsim::Pane;
using tmuxsim::Sim;
using tmuxsim::have_tmux;
using tmuxsim::replayed;
using tmuxsim::trimmed;

class ScaleTmux : public testing::TestWithParam<const char *> {};

TEST_P(ScaleTmux, F2TakesTheIndicatorsWeight) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    Sim sim(KESTAVO_SCALE_SIM, {"--format", GetParam()});
    ASSERT_FALSE(sim.device.empty());
    sim.say("1234");
    Pane pane(std::string(KESTAVO) + " --scale " + sim.device + " --scale-format " + GetParam());
    ASSERT_TRUE(pane.wait_for("SHRINKAGE RATE"));
    pane.keys("0 Enter 3 Enter");
    ASSERT_TRUE(pane.wait_for("SCALE WEIGHT")) << pane.text();

    // A stable 1234: in the field, and Enter shows it on the panels exactly
    // as if it had been typed.
    pane.keys("F2");
    ASSERT_TRUE(pane.row_has(21, "║ 1234 "));
    pane.keys("Enter");
    ASSERT_TRUE(pane.wait_for("ADD TO SCALE WEIGHT"));
    EXPECT_EQ(trimmed(pane.text()), replayed("0<enter>3<enter>1234<enter>"));

    // F2 at a question changes nothing and rings nothing.
    const int bells = pane.bells();
    const std::string before = pane.text();
    pane.keys("F2");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pane.text(), before);
    EXPECT_EQ(pane.bells(), bells);

    // Motion that settles within 3 s gives the settled weight.
    sim.say("motion");
    pane.keys("y");
    ASSERT_TRUE(pane.wait_for("SCALE WEIGHT"));
    pane.keys("F2");
    std::this_thread::sleep_for(250ms);
    sim.say("1250");
    EXPECT_TRUE(pane.row_has(21, "║ 1250 "));

    // Over capacity: the bell, the field as it was, and typing goes on.
    sim.say("over");
    const int before_over = pane.bells();
    pane.keys("F2");
    EXPECT_TRUE(pane.bell_after(before_over));
    EXPECT_TRUE(pane.row_has(21, "║ 1250 "));
    pane.keys("BSpace BSpace 99");
    EXPECT_TRUE(pane.row_has(21, "║ 1299 "));

    // At CALF WEIGHT too.
    sim.say("300");
    pane.keys("Enter n 1 Enter");
    ASSERT_TRUE(pane.wait_for("CALF WEIGHT"));
    pane.keys("F2");
    EXPECT_TRUE(pane.row_has(21, "║ 300 "));

    // The simulator gone: F2 rings, typing still works.
    sim.quit();
    std::this_thread::sleep_for(200ms);
    const int before_gone = pane.bells();
    pane.keys("F2");
    EXPECT_TRUE(pane.bell_after(before_gone));
    pane.keys("BSpace 1");
    EXPECT_TRUE(pane.row_has(21, "║ 301 "));
    pane.keys("Enter");
    EXPECT_TRUE(pane.wait_for("PRESS ANY KEY TO CONTINUE"));
}

INSTANTIATE_TEST_SUITE_P(Formats, ScaleTmux, testing::Values("sma", "toledo", "rice-lake", "cardinal"),
                         [](const auto &p) {
                             std::string n = p.param;
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n;
                         });

// With a journal: the key log holds the digits the reading typed, never F2,
// so a start without the indicator brings the run back with the reading;
// lots.csv counts the weight as the indicator's.
TEST(ScaleJournal, TheReadingIsInTheKeyLogAndCountedInLotsCsv) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    const fs::path dir = fs::temp_directory_path() / ("kestavo-scale-journal-" + std::to_string(getpid()));
    fs::remove_all(dir);
    Sim sim(KESTAVO_SCALE_SIM, {"--format", "sma"});
    ASSERT_FALSE(sim.device.empty());
    sim.say("1234");
    std::string at_continue;
    {
        Pane pane(std::string(KESTAVO) + " --journal " + dir.string() + " --scale " + sim.device);
        ASSERT_TRUE(pane.wait_for("SHRINKAGE RATE"));
        pane.keys("0 Enter 2 Enter");
        ASSERT_TRUE(pane.wait_for("SCALE WEIGHT"));
        pane.keys("F2");
        ASSERT_TRUE(pane.row_has(21, "║ 1234 "));
        pane.keys("Enter n 0 Enter");
        ASSERT_TRUE(pane.wait_for("PRESS ANY KEY TO CONTINUE"));
        at_continue = trimmed(pane.text());
        // F3 at any prompt is a zero check: a weight on the scale rings,
        // the scale at zero is recorded; neither is a key to the program.
        const int bells = pane.bells();
        pane.keys("F3");
        EXPECT_TRUE(pane.bell_after(bells));
        sim.say("0");
        const fs::path zero = dir / "zero.csv";
        pane.keys("F3");
        for (auto end = std::chrono::steady_clock::now() + 10s;
             testshell::read_file(zero.string()).find("\n1,") == std::string::npos &&
             std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(20ms);
        const std::string checks = testshell::read_file(zero.string());
        EXPECT_TRUE(checks.starts_with("serial,time,weight,unit,hash\n1,")) << checks;
        EXPECT_NE(checks.find(",0,lb,"), std::string::npos) << checks;
        EXPECT_EQ(std::count(checks.begin(), checks.end(), '\n'), 2) << checks;
        EXPECT_EQ(trimmed(pane.text()), at_continue);
    }
    const std::string lots = testshell::read_file((dir / "lots.csv").string());
    EXPECT_NE(lots.find(",average,from_indicator,ticket,weigher,draft_sources,hash\n"), std::string::npos) << lots;
    EXPECT_NE(lots.find(",1234,1234,0,no,1234,617,1,1,,I,"), std::string::npos) << lots;
    const std::string log = testshell::read_file((dir / "keys.log").string());
    EXPECT_EQ(log.find("3c00"), std::string::npos) << log;
    EXPECT_EQ(log.find("3d00"), std::string::npos) << log;
    {
        sim.quit(); // no indicator now: the run comes back from the key log alone
        Pane pane(std::string(KESTAVO) + " --journal " + dir.string());
        ASSERT_TRUE(pane.wait_for("PRESS ANY KEY TO CONTINUE"));
        EXPECT_EQ(trimmed(pane.text()), at_continue);
    }
    fs::remove_all(dir);
}

TEST(ScaleOption, BadValuesAndDevicesAreRefusedAtStart) {
    const std::string k = KESTAVO, sim = KESTAVO_SCALE_SIM;
    const struct {
        std::string command;
        int status;
        const char *err;
    } cases[] = {
        {k + " --scale /dev/null", 2, "kestavo: /dev/null: not a terminal device\n"},
        {k + " --scale /nonexistent/ttyUSB0", 2, "kestavo: /nonexistent/ttyUSB0: No such file or directory\n"},
        {k + " --scale-unit kg", 2, "kestavo: the --scale-* options need --scale DEVICE (try --help)\n"},
        {k + " --scale /dev/null --scale-format ascii", 2,
         "kestavo: --scale-format: sma, toledo, rice-lake or cardinal, not \"ascii\" (try --help)\n"},
        {k + " --scale /dev/null --scale-baud 1234", 2,
         "kestavo: --scale-baud: no such line speed 1234 (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or "
         "115200) (try --help)\n"},
        {k + " --scale /dev/null --scale-unit g", 2, "kestavo: --scale-unit: lb or kg, not \"g\" (try --help)\n"},
        {sim + " --format=ascii", 2,
         "kestavo-scale-sim: --format: sma, toledo, rice-lake or cardinal, not \"ascii\" (try --help)\n"},
        {sim + " --baud 9601", 2,
         "kestavo-scale-sim: --baud: no such line speed 9601 (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or "
         "115200) (try --help)\n"},
        {sim + " --version", 0, ""},
    };
    const std::string err = (fs::temp_directory_path() / ("scale-err-" + std::to_string(getpid()))).string();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        int status = 0;
        shell(c.command + " </dev/null >/dev/null 2>" + err, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(testshell::read_file(err), c.err);
    }
    fs::remove(err);
}

} // namespace
