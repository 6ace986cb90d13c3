// The command line of every program, run without a terminal: --help,
// --version and the refused command lines, with the status and the stream
// of each.
#include "cli/exits.h"
#include "tests/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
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
    {"kestavo-eid-sim", KESTAVO_EID_SIM, "--format", false},
#ifdef KESTAVO_BOARD
    {"kestavo-board", KESTAVO_BOARD, "--listen", false},
#endif
    {"kestavo-ticket", KESTAVO_TICKET, "--site", false},
    {"kestavo-verify", KESTAVO_VERIFY, "--ticket", false},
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

// The programs that follow a journal meet the same faults at their start:
// each says it in the same words, under its own name, with status 2.
TEST(CommandLine, TheFollowersRefuseTheSameFaultsAlike) {
    const std::string dir = ::testing::TempDir() + "cli_followers_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    const std::string site = dir + "/site.conf", bad = dir + "/bad.conf", file = dir + "/file";
    testshell::shell("printf 'agency = A\\nlocation = B\\nsite = HSB\\nscale = R2\\nunit = lb\\n' >" + site +
                     "; printf 'agency = A\\nbogus\\n' >" + bad + "; : >" + file);
    struct Follower {
        const char *name, *path;
        std::string rest; // after DIR: "SITE" stands for the site file
    };
    std::vector<Follower> followers = {{"kestavo-ticket", KESTAVO_TICKET, " --site SITE --printer pdf:" + dir}};
#ifdef KESTAVO_BOARD
    followers.push_back({"kestavo-board", KESTAVO_BOARD, ""});
#endif
#ifdef KESTAVO_SYNC
    followers.push_back({"kestavo-sync", KESTAVO_SYNC, " --site SITE --db dbname=x"});
#endif
    struct Start {
        std::string dir, site, err; // err after "NAME: "
        bool needs_site;
    } cases[] = {
        {dir + "/missing", site, dir + "/missing: No such file or directory", false},
        {file, site, file + ": not a directory", false},
        {dir, dir + "/none.conf", dir + "/none.conf: No such file or directory", true},
        {dir, bad, bad + ": line 2: not a key = value line", true},
    };
    for (const Follower &f : followers)
        for (const Start &c : cases) {
            if (c.needs_site && f.rest.find("SITE") == std::string::npos) continue;
            std::string rest = f.rest;
            if (const size_t at = rest.find("SITE"); at != std::string::npos) rest.replace(at, 4, c.site);
            SCOPED_TRACE(std::string(f.name) + " " + c.dir + rest);
            const Ran r = run(f.path, c.dir + rest);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, std::string(f.name) + ": " + c.err + "\n");
        }
    std::filesystem::remove_all(dir);
}

// The exit statuses: each program's --help and its manual page's EXIT
// STATUS say its table, row for row.

using Rows = std::vector<std::pair<int, std::string>>;

Rows rows_of(const std::vector<cli::Exit> &exits) {
    Rows rows;
    for (const cli::Exit &e : exits) rows.emplace_back(e.status, e.when);
    return rows;
}

// `s` with its runs of white space made one space, none at the ends.
std::string folded(const std::string &s) {
    std::istringstream in(s);
    std::string out, word;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

// --help's exit status rows: "  N    when", continued on lines indented further.
Rows help_rows(const std::string &help) {
    Rows rows;
    const size_t at = help.find("\nexit status:\n");
    if (at == std::string::npos) return rows;
    std::istringstream in(help.substr(at + 14));
    const std::regex row("  ([0-9]+) +(.*)"), more("       +(.*)");
    std::smatch m;
    for (std::string line; std::getline(in, line) && !line.empty();) {
        if (std::regex_match(line, m, row))
            rows.emplace_back(std::stoi(m[1]), m[2]);
        else if (!rows.empty() && std::regex_match(line, m, more))
            rows.back().second += " " + m[1].str();
        else
            ADD_FAILURE() << "not a row of the exit statuses: " << line;
    }
    for (auto &r : rows) r.second = folded(r.second);
    return rows;
}

// A line of roff as the reader sees its text: the font macros' arguments
// (joined by a space, or for the alternating ones without), the escapes
// for the characters written.
std::string roff_text(const std::string &line) {
    std::string text = line;
    if (line.starts_with(".")) {
        const std::string macro = line.substr(1, line.find(' ') - 1);
        static const std::regex arg(R"re("([^"]*)"|(\S+))re");
        std::vector<std::string> args;
        const std::string rest = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        for (std::sregex_iterator i(rest.begin(), rest.end(), arg), end; i != end; ++i)
            args.push_back((*i)[1].matched ? (*i)[1].str() : (*i)[2].str());
        const bool alternating = macro.size() == 2;
        EXPECT_TRUE(macro == "B" || macro == "I" || macro == "R" ||
                    (alternating && std::string("BIR").find(macro[0]) != std::string::npos &&
                     std::string("BIR").find(macro[1]) != std::string::npos))
            << "a macro in an exit status: " << line;
        text.clear();
        for (const std::string &a : args) text += (alternating || text.empty() ? "" : " ") + a;
    }
    for (const auto &[from, to] : {std::pair{"\\-", "-"}, std::pair{"\\(dq", "\""}, std::pair{"\\(aq", "'"},
                                   std::pair{"\\fB", ""}, std::pair{"\\fI", ""}, std::pair{"\\fR", ""},
                                   std::pair{"\\fP", ""}, std::pair{"\\&", ""}, std::pair{"\\e", "\\"}})
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::strlen(from), to);
    return text;
}

// The rows of the EXIT STATUS section of a manual page (of the subsection
// named `program`, where the page has a few): each ".TP", the status, and
// its text up to the next paragraph.
Rows manual_rows(const std::string &page, const std::string &program) {
    Rows rows;
    std::istringstream in(page);
    std::vector<std::string> section;
    bool in_section = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(".SH")) in_section = line == ".SH EXIT STATUS" || line == ".SH \"EXIT STATUS\"";
        else if (in_section) section.push_back(line);
    }
    const bool parts = std::any_of(section.begin(), section.end(), [](auto &l) { return l.starts_with(".SS"); });
    bool ours = !parts, in_row = false;
    for (size_t i = 0; i < section.size(); i++) {
        const std::string &line = section[i];
        if (line.starts_with(".SS")) {
            ours = folded(line.substr(3)) == program;
            in_row = false;
        } else if (line == ".TP" && i + 1 < section.size()) {
            in_row = ours;
            if (in_row) rows.emplace_back(std::stoi(roff_text(section[++i])), "");
        } else if (line.starts_with(".PP") || line.starts_with(".LP") || line.starts_with(".P ")) {
            in_row = false;
        } else if (in_row) {
            rows.back().second += " " + roff_text(line);
        }
    }
    for (auto &r : rows) r.second = folded(r.second);
    return rows;
}

// The manual page that documents `program` (following a page that only
// points to another).
std::string manual_page(const std::string &program) {
    std::string page = testshell::read_file(std::string(KESTAVO_DOCS) + "/" + program + ".1");
    if (page.starts_with(".so man1/"))
        page = testshell::read_file(std::string(KESTAVO_DOCS) + "/" + folded(page.substr(9)));
    return page;
}

TEST(ExitStatus, EveryTableIsTheManualPagesAndEveryManualPageHasOne) {
    for (const cli::ExitTable &t : cli::exit_tables()) {
        SCOPED_TRACE(t.program);
        EXPECT_FALSE(t.exits.empty());
        EXPECT_EQ(manual_rows(manual_page(t.program), t.program), rows_of(t.exits));
    }
    for (const auto &file : std::filesystem::directory_iterator(KESTAVO_DOCS))
        if (file.path().extension() == ".1") {
            EXPECT_NE(cli::exits_of(file.path().stem().string()), nullptr)
                << file.path() << " is a program's page: its statuses go in cli/exits.cpp";
        }
}

TEST(ExitStatus, EveryProgramsHelpPrintsItsTable) {
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        const std::vector<cli::Exit> *exits = cli::exits_of(p.name);
        ASSERT_NE(exits, nullptr);
        EXPECT_EQ(help_rows(run(p.path, "--help").out), rows_of(*exits));
    }
}

// One fault, one status, whichever program meets it.
TEST(ExitStatus, TheSameFaultHasTheSameStatusInEveryProgram) {
    std::map<std::string, std::pair<int, std::string>> seen; // when: status, program
    for (const cli::ExitTable &t : cli::exit_tables())
        for (const cli::Exit &e : t.exits) {
            const auto [at, fresh] = seen.try_emplace(e.when, e.status, t.program);
            EXPECT_EQ(at->second.first, e.status)
                << "\"" << e.when << "\": " << at->second.second << " and " << t.program;
        }
}

// The reader of the pages, on a page of its own: subsections, markup,
// escapes, and the notes after a list left out.
TEST(ExitStatus, TheManualPagesRowsAreReadAsTheyShow) {
    const std::string page = ".SH EXIT STATUS\n.SS one\n.TP\n.B 0\nafter \\-\\-help\n.TP\n.B 2\na bad\n"
                             ".I DIR\n(see\n.BR kestavo (1))\n.PP\nA note.\n.SS two\n.TP\n.B 3\n\\(dqx\\(dq\n"
                             ".SH SEE ALSO\n.TP\n.B 9\nnot a status\n";
    EXPECT_EQ(manual_rows(page, "one"), (Rows{{0, "after --help"}, {2, "a bad DIR (see kestavo(1))"}}));
    EXPECT_EQ(manual_rows(page, "two"), (Rows{{3, "\"x\""}}));
    EXPECT_EQ(help_rows("usage\n\nexit status:\n  0    done\n  129  a long\n       row\n"),
              (Rows{{0, "done"}, {129, "a long row"}}));
}

} // namespace
