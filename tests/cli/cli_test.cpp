// The command line of every program, run without a terminal: --help,
// --version and the refused command lines, with the status and the stream
// of each.
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {

struct Ran {
    int status = -1;
    std::string out, err;
};

// `program` with `args`, standard input from /dev/null and no terminal.
Ran run(const std::string &program, const std::string &args) {
    const std::string err = ::testing::TempDir() + "cli_" + std::to_string(getpid()) + "_err";
    Ran r;
    r.out = testshell::shell(program + " " + args + " </dev/null 2>" + err, &r.status);
    r.err = testshell::read_file(err);
    std::remove(err.c_str());
    return r;
}

struct Program {
    const char *name, *path;
    const char *valued; // one of its options that takes a value
    bool display;       // takes --adapter and --mode
};

const std::vector<Program> programs = {
#ifdef KESTAVO
    {"kestavo", KESTAVO, "--mode", true},
    {"kestavo-demo", KESTAVO_DEMO, "--mode", true},
#endif
    {"kestavo-replay", KESTAVO_REPLAY, "--keys-file", true},
    {"kestavo-report", KESTAVO_REPORT, "--date", false},
    {"kestavo-scale-sim", KESTAVO_SCALE_SIM, "--format", false},
#ifdef KESTAVO_BOARD
    {"kestavo-board", KESTAVO_BOARD, "--listen", false},
#endif
    {"kestavo-ticket", KESTAVO_TICKET, "--site", false},
#ifdef KESTAVO_SYNC
    {"kestavo-sync", KESTAVO_SYNC, "--db", false},
#endif
};

struct Case {
    const char *args; // "VALUED" stands for the program's option with a value
    int status;
    const char *out;  // the start of standard output; "NAME" stands for the program's name
    const char *err;  // all of standard error
};

// `s` with NAME and VALUED replaced by the program's.
std::string named(std::string s, const Program &p) {
    for (const auto &[from, to] : {std::pair{"NAME", p.name}, std::pair{"VALUED", p.valued}})
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::strlen(from), to);
    return s;
}

void check(const Program &p, const Case &c) {
    const std::string args = named(c.args, p);
    SCOPED_TRACE(std::string(p.name) + " " + args);
    const Ran r = run(p.path, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(named(c.out, p))) << r.out;
    if (!*c.out) {
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, named(c.err, p));
}

TEST(CommandLine, EveryProgramAnswersHelpVersionAndBadOptions) {
    const Case cases[] = {
        {"--help", 0, "usage: NAME ", ""},
        {"--version", 0, "NAME " KESTAVO_VERSION "\n", ""},
        {"--colour", 2, "", "NAME: unknown option --colour (try --help)\n"},
        {"--colour=1", 2, "", "NAME: unknown option --colour (try --help)\n"},
        {"VALUED", 2, "", "NAME: VALUED needs a value (try --help)\n"},
        {"--version=2", 2, "", "NAME: --version takes no value (try --help)\n"},
        // In order: what comes first counts.
        {"--colour --help", 2, "", "NAME: unknown option --colour (try --help)\n"},
        {"--help --colour", 0, "usage: NAME", ""},
    };
    for (const Program &p : programs)
        for (const Case &c : cases) check(p, c);
}

TEST(CommandLine, TheProgramsOnTheEmulatedPcTakeItsAdapterAndMode) {
    const Case cases[] = {
        {"--mode", 2, "", "NAME: --mode needs a value (try --help)\n"},
        {"--mode=7 --adapter", 2, "", "NAME: --adapter needs a value (try --help)\n"},
        {"--adapter hercules", 2, "", "NAME: unknown adapter hercules (try --help)\n"},
        {"--adapter=hercules", 2, "", "NAME: unknown adapter hercules (try --help)\n"},
        {"--adapter ''", 2, "", "NAME: unknown adapter  (try --help)\n"},
        {"--mode 256", 2, "", "NAME: --mode needs a number from 0 to 255 (try --help)\n"},
        {"--mode 3x", 2, "", "NAME: --mode needs a number from 0 to 255 (try --help)\n"},
        {"--mode 99999999999999999999", 2, "", "NAME: --mode needs a number from 0 to 255 (try --help)\n"},
        {"--adapter cga --mode 7", 2, "", "NAME: the cga adapter cannot show mode 7\n"},
        {"--adapter=mda --mode 3", 2, "", "NAME: the mda adapter cannot show mode 3\n"},
        {"--adapter ega --mode 16 --version", 0, "NAME " KESTAVO_VERSION "\n", ""},
    };
    for (const Program &p : programs)
        if (p.display)
            for (const Case &c : cases) check(p, c);
}

TEST(CommandLine, HelpListsEveryOptionOnItsOwnLine) {
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        const std::string help = run(p.path, "--help").out;
        std::vector<std::string> options = {"\n  --help ", "\n  --version ", std::string("\n  ") + p.valued + " "};
        if (p.display) options.insert(options.end(), {"\n  --adapter NAME ", "\n  --mode N "});
        for (const std::string &option : options) EXPECT_NE(help.find(option), std::string::npos) << option;
        EXPECT_TRUE(help.ends_with("\n"));
    }
}

#ifdef KESTAVO
TEST(CommandLine, TheTerminalProgramsTakeNoOtherArguments) {
    for (const Program &p : {programs[0], programs[1]}) {
        SCOPED_TRACE(p.name);
        const Ran r = run(p.path, "5");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string(p.name) + ": unexpected argument 5 (try --help)\n");
        EXPECT_EQ(run(p.path, "-5").err, std::string(p.name) + ": unknown option -5 (try --help)\n");
        // A good command line goes on to the terminal, which is not there.
        const Ran ok = run(p.path, "--adapter vga-mono --mode 7 </dev/null >/dev/null");
        EXPECT_EQ(ok.status, 2);
        EXPECT_EQ(ok.err, std::string(p.name) + ": standard input and output must be a terminal\n");
        // A trace that cannot be written is refused before the terminal is taken.
        const Ran trace = run(p.path, "--trace /nonexistent/trace");
        EXPECT_EQ(trace.status, 2);
        EXPECT_EQ(trace.err, std::string(p.name) + ": cannot write the trace /nonexistent/trace: No such file or directory\n");
    }
}
#endif

#ifdef KESTAVO
#define W61 "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"
// The ticket options: with a journal only, a weigher that is text on one
// line (a ticket printer takes control characters for commands).
TEST(CommandLine, KestavosTicketOptions) {
    const Case cases[] = {
        {"--weigher JS", 2, "", "NAME: --weigher and --first-ticket need --journal DIR (try --help)\n"},
        {"--first-ticket 3", 2, "", "NAME: --weigher and --first-ticket need --journal DIR (try --help)\n"},
        {"--journal /nonexistent/j --weigher ''", 2, "",
         "NAME: --weigher needs a name, initials or a number (try --help)\n"},
        {"--journal /nonexistent/j --weigher \"$(printf 'a\\033[1mb')\"", 2, "",
         "NAME: --weigher holds the control character U+001B (try --help)\n"},
        {"--journal /nonexistent/j --weigher \"$(printf 'a\\nb')\"", 2, "",
         "NAME: --weigher holds the control character U+000A (try --help)\n"},
        // A weigher typed on a Latin-1 terminal, and one that turns the
        // ticket's text round.
        {"--journal /nonexistent/j --weigher \"$(printf 'Jos\\351')\"", 2, "",
         "NAME: --weigher is not UTF-8 (byte 4 is 0xE9) (try --help)\n"},
        {"--journal /nonexistent/j --weigher \"$(printf 'a\\342\\200\\256b')\"", 2, "",
         "NAME: --weigher holds the direction mark U+202E (try --help)\n"},
        {"--journal /nonexistent/j --weigher " W61, 2, "",
         "NAME: --weigher is longer than 60 bytes (try --help)\n"},
        {"--journal /nonexistent/j --first-ticket 0", 2, "",
         "NAME: --first-ticket needs a number from 1 to 999999999 (try --help)\n"},
        {"--journal /nonexistent/j --first-ticket 1x", 2, "",
         "NAME: --first-ticket needs a number from 1 to 999999999 (try --help)\n"},
    };
    for (const Case &c : cases) check(programs[0], c);
}
#endif

TEST(CommandLine, ReplayTakesValuesAfterAnEqualsSignAndKeysAfterTheOptionsEnd) {
    const Ran five = run(KESTAVO_REPLAY, "--adapter mda 5");
    EXPECT_EQ(five.status, 0);
    EXPECT_NE(five.out, run(KESTAVO_REPLAY, "--adapter mda").out);
    EXPECT_EQ(run(KESTAVO_REPLAY, "--adapter=mda -- 5").out, five.out);
    // Keys may start with one dash.
    EXPECT_EQ(run(KESTAVO_REPLAY, "-5").status, 0);
    // After "--" an option's name is keys to type: the weighing program
    // runs, not the sample form.
    const Ran typed = run(KESTAVO_REPLAY, "-- --demo");
    EXPECT_EQ(typed.status, 0);
    EXPECT_EQ(typed.err, "");
    EXPECT_NE(typed.out, run(KESTAVO_REPLAY, "--demo").out);
}

} // namespace
