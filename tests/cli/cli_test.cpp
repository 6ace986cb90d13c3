// The command line of every program, run without a terminal: --help,
// --version and the refused command lines, with the status and the stream
// of each.
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <string>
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
};

const std::vector<Program> programs = {
#ifdef KESTAVO
    {"kestavo", KESTAVO},
    {"kestavo-demo", KESTAVO_DEMO},
#endif
    {"kestavo-replay", KESTAVO_REPLAY},
};

TEST(CommandLine, EveryProgramAnswersHelpVersionAndBadOptions) {
    const struct {
        const char *args;
        int status;
        const char *out; // the start of standard output; "NAME" stands for the program's name
        const char *err; // all of standard error
    } cases[] = {
        {"--help", 0, "usage: NAME [options]", ""},
        {"--version", 0, "NAME " KESTAVO_VERSION "\n", ""},
        {"--colour", 2, "", "NAME: unknown option --colour (try --help)\n"},
        {"--mode=7 --colour=1", 2, "", "NAME: unknown option --colour (try --help)\n"},
        {"--mode", 2, "", "NAME: --mode needs a value (try --help)\n"},
        {"--adapter", 2, "", "NAME: --adapter needs a value (try --help)\n"},
        {"--adapter hercules", 2, "", "NAME: unknown adapter hercules (try --help)\n"},
        {"--adapter=hercules", 2, "", "NAME: unknown adapter hercules (try --help)\n"},
        {"--adapter ''", 2, "", "NAME: unknown adapter  (try --help)\n"},
        {"--mode 256", 2, "", "NAME: --mode needs a number from 0 to 255 (try --help)\n"},
        {"--mode 3x", 2, "", "NAME: --mode needs a number from 0 to 255 (try --help)\n"},
        {"--adapter cga --mode 7", 2, "", "NAME: the cga adapter cannot show mode 7\n"},
        {"--adapter=mda --mode 3", 2, "", "NAME: the mda adapter cannot show mode 3\n"},
        {"--version=2", 2, "", "NAME: --version takes no value (try --help)\n"},
        // In order: what comes first counts.
        {"--colour --help", 2, "", "NAME: unknown option --colour (try --help)\n"},
        {"--help --colour", 0, "usage: NAME", ""},
        {"--adapter ega --mode 16 --version", 0, "NAME " KESTAVO_VERSION "\n", ""},
    };
    auto named = [](std::string s, const std::string &name) {
        for (size_t at; (at = s.find("NAME")) != std::string::npos;) s.replace(at, 4, name);
        return s;
    };
    for (const Program &p : programs)
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.args);
            const Ran r = run(p.path, c.args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_TRUE(r.out.starts_with(named(c.out, p.name))) << r.out;
            if (!*c.out) {
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(r.err, named(c.err, p.name));
        }
}

TEST(CommandLine, HelpListsEveryOptionOnItsOwnLine) {
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        const std::string help = run(p.path, "--help").out;
        for (const char *option : {"\n  --adapter NAME ", "\n  --mode N ", "\n  --help ", "\n  --version "})
            EXPECT_NE(help.find(option), std::string::npos) << option;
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
        // A good command line goes on to the terminal, which is not there.
        const Ran ok = run(p.path, "--adapter vga-mono --mode 7 </dev/null >/dev/null");
        EXPECT_EQ(ok.status, 2);
        EXPECT_EQ(ok.err, std::string(p.name) + ": standard input and output must be a terminal\n");
    }
}
#endif

TEST(CommandLine, ReplayTakesValuesAfterAnEqualsSignAndKeysAfterTheOptionsEnd) {
    const Ran five = run(KESTAVO_REPLAY, "--adapter mda 5");
    EXPECT_EQ(five.status, 0);
    EXPECT_NE(five.out, run(KESTAVO_REPLAY, "--adapter mda").out);
    EXPECT_EQ(run(KESTAVO_REPLAY, "--adapter=mda -- 5").out, five.out);
    // After "--" an option's name is keys to type: the weighing program
    // runs, not the sample form.
    const Ran typed = run(KESTAVO_REPLAY, "-- --demo");
    EXPECT_EQ(typed.status, 0);
    EXPECT_EQ(typed.err, "");
    EXPECT_NE(typed.out, run(KESTAVO_REPLAY, "--demo").out);
}

} // namespace
