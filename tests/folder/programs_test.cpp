// Every program that reads the journal's folder, before what can stand in
// the place of each file it reads: a FIFO (which would hold a blocking
// open for ever), a link to /dev/zero (which has no end) and a folder. Each
// says one clear line naming the file and ends with its status at once.
#include "cli/exits.h"
#include "tests/shell.h"
#ifdef KESTAVO_SYNC
#include "tests/office/pg.h"
#endif

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *lots_header =
    "time,run,lot,head,calves,calf_weight,scale_weights,weight_before_shrinkage,shrinkage_rate,"
    "shrinkage_taken,weight,average,from_indicator,ticket,weigher,draft_sources\n";

// What a program does when a file it reads is refused: ends with a status
// at once, or (a follower) goes on, waiting for the file to be put right,
// until a signal ends it.
constexpr int goes_on = -1;

struct Program {
    const char *name;
    std::string command; // DIR stands for the journal's folder, SITE for a site file
    std::vector<std::pair<const char *, int>> files; // the journal's files it reads, and its status or goes_on
};

const std::vector<Program> programs = {
#ifdef KESTAVO
    // --scale: zero.csv is read only where the scale's zero checks are
    // recorded; the journal is refused before the device is opened.
    {"kestavo", std::string(KESTAVO) + " --journal DIR --scale DIR/no-such-device",
     {{"lots.csv", 2}, {"keys.log", 2}, {"zero.csv", 2}}},
    // --eid: the tags read from a reader are kept in tags.csv.
    {"kestavo", std::string(KESTAVO) + " --journal DIR --eid DIR/no-such-reader", {{"tags.csv", 2}}},
#endif
    {"kestavo-report", std::string(KESTAVO_REPORT) + " DIR", {{"lots.csv", 2}, {"tickets.log", 2}}},
    // tickets.log is the one file it writes.
    {"kestavo-ticket", std::string(KESTAVO_TICKET) + " DIR --site SITE --printer pdf:DIR/pdf",
     {{"lots.csv", goes_on}, {"zero.csv", goes_on}, {"tickets.log", 2}}},
#ifdef KESTAVO_BOARD
    {"kestavo-board", std::string(KESTAVO_BOARD) + " DIR --listen 127.0.0.1:0",
     {{"keys.log", goes_on}, {"lots.csv", goes_on}, {"zero.csv", goes_on}, {"tickets.log", goes_on}}},
#endif
};

struct Stand {
    const char *what;
    std::function<void(const fs::path &)> make;
};

const Stand stands[] = {
    {"a FIFO", [](const fs::path &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
    {"a link to /dev/zero", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); }},
    {"a folder", [](const fs::path &p) { fs::create_directory(p); }},
};

std::string replaced(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

// `command` started through the shell (exec'd, so the process is the
// program), its standard error into `err`.
pid_t start(const std::string &command, const fs::path &err) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string line = "exec " + command + " </dev/null >/dev/null 2>" + testshell::quote(err.string());
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// Wait (a minute at the most, so that a loaded machine is no failure) for
// `what` in the file `err`.
bool said(const fs::path &err, const std::string &what) {
    for (int i = 0; i < 6000; i++) {
        if (testshell::read_file(err.string()).find(what) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The status `pid` ends with (-signal when a signal ended it), waiting a
// minute at the most; -1000 when it did not end.
int ended(pid_t pid) {
    for (int i = 0; i < 6000; i++) {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1000;
}

constexpr const char *site_text = "agency = Hartley Sale Barn\nlocation = Hartley, Iowa\nsite = HSB\nscale = R2\nunit = lb\n";

// A journal's folder with an empty lots.csv and a site file beside it,
// and the command with their names put in.
struct Setting {
    fs::path dir, site, err;
    explicit Setting(const std::string &command) {
        std::string t = (fs::temp_directory_path() / "kestavo-programs-XXXXXX").string();
        dir = ::mkdtemp(t.data());
        std::ofstream(dir / "lots.csv") << lots_header;
        fs::create_directory(dir / "pdf");
        site = dir.string() + ".site";
        err = dir.string() + ".err";
        std::ofstream(site) << site_text;
        line = replaced(replaced(command, "DIR", testshell::quote(dir.string())), "SITE", testshell::quote(site.string()));
    }
    ~Setting() {
        fs::remove_all(dir);
        fs::remove(site);
        fs::remove(err);
    }
    std::string said() const { return testshell::read_file(err.string()); }
    std::string line;
};

// The programs of the table, and kestavo-sync where a PostgreSQL server can
// be had (it reads the journal once it has reached the database).
struct Table {
    std::vector<Program> programs = ::programs;
#ifdef KESTAVO_SYNC
    testpg::Server db;
    Table() {
        std::string why;
        if (!testpg::available(&why) || !db.start()) {
            std::fprintf(stderr, "kestavo-sync left out: no PostgreSQL server (%s)\n", why.c_str());
            return;
        }
        int status = -1;
        testshell::shell(std::string(KESTAVO_SYNC) + " --init --db " + testshell::quote(db.conninfo()) +
                             " >/dev/null 2>&1",
                         &status);
        EXPECT_EQ(status, 0) << "kestavo-sync --init";
        programs.push_back({"kestavo-sync",
                            std::string(KESTAVO_SYNC) + " DIR --site SITE --db " + testshell::quote(db.conninfo()),
                            {{"lots.csv", goes_on}, {"zero.csv", goes_on}, {"tickets.log", goes_on}}});
    }
#endif
};

TEST(Programs, EachFileReplacedIsRefusedAtOnceWithOneLine) {
    const Table table;
    for (const Program &p : table.programs)
        for (const auto &[file, status] : p.files)
            for (const Stand &s : stands) {
                SCOPED_TRACE(std::string(p.name) + ", " + file + " " + s.what);
                Setting at(p.command);
                fs::remove(at.dir / file);
                s.make(at.dir / file);
                const std::string named = (at.dir / file).string() + ": not a regular file\n";
                const pid_t pid = start(at.line, at.err);
                ASSERT_GT(pid, 0);
                if (status == goes_on) {
                    EXPECT_TRUE(said(at.err, named)) << at.said();
                    kill(pid, SIGTERM);
                    EXPECT_EQ(ended(pid), 0) << at.said();
                } else {
                    EXPECT_EQ(ended(pid), status) << at.said();
                }
                const std::string err = at.said();
                EXPECT_EQ(err.find(named), err.rfind(named)) << "said more than once: " << err;
                if (status != goes_on) { // that line alone
                    EXPECT_TRUE(err.starts_with(std::string(p.name) + ": ")) << err;
                    EXPECT_TRUE(err.ends_with(named)) << err;
                    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
                }
            }
}

struct Follower {
    const char *name;
    std::string command; // DIR stands for the journal's folder, SITE for a site file
    const char *ready;   // said once its signals are taken
};

// The status `program` ends with for `what` (a stop signal, its wait
// failing), as its table of exit statuses (and so its --help and manual
// page) says.
int status_for(const char *program, const char *what) {
    if (const std::vector<cli::Exit> *exits = cli::exits_of(program))
        for (const cli::Exit &e : *exits)
            if (std::string(e.when).find(what) != std::string::npos) return e.status;
    ADD_FAILURE() << program << " has no status for \"" << what << "\" in its table";
    return -1;
}
int signal_status(const char *program) { return status_for(program, "SIGQUIT"); }

const std::vector<Follower> followers = {
    {"kestavo-ticket", std::string(KESTAVO_TICKET) + " DIR --site SITE --printer pdf:DIR/pdf", "following"},
#ifdef KESTAVO_BOARD
    {"kestavo-board", std::string(KESTAVO_BOARD) + " DIR --listen 127.0.0.1:0", "serving"},
#endif
#ifdef KESTAVO_SYNC
    // A database that is not there: it waits for it, and a signal ends the wait.
    {"kestavo-sync", std::string(KESTAVO_SYNC) + " DIR --site SITE --db 'host=DIR/no-server dbname=kestavo'",
     "the database is away"},
#endif
};

TEST(Programs, EveryStopSignalEndsEachFollowerWithItsStatus) {
    for (const Follower &p : followers)
        for (int sig : {SIGQUIT, SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(p.name) + " " + strsignal(sig));
            Setting at(p.command);
            const pid_t pid = start(at.line, at.err);
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(said(at.err, p.ready)) << at.said();
            kill(pid, sig);
            EXPECT_EQ(ended(pid), signal_status(p.name)) << at.said();
        }
}

// A wait that fails (here: the process may hold no descriptor, so poll
// refuses any) ends every follower the same way, said on standard error.
TEST(Programs, AFailingWaitEndsEachFollowerWithItsStatus) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers need descriptors of their own (to read /proc, to test
    // memory through a pipe), and report their own failure without them.
    GTEST_SKIP() << "a process without descriptors is no place for the sanitizers";
#endif
    for (const Follower &p : followers) {
        SCOPED_TRACE(p.name);
        Setting at(p.command);
        const pid_t pid = start(at.line, at.err);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(said(at.err, p.ready)) << at.said();
        rlimit none{};
        ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &none), 0);
        none.rlim_cur = 0;
        ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &none, nullptr), 0);
        // Woken: a key for the board, a lot for kestavo-ticket; kestavo-sync
        // wakes at the end of its back-off.
        std::ofstream(at.dir / "keys.log", std::ios::app) << "k\n";
        std::ofstream(at.dir / "lots.csv", std::ios::app) << "x\n";
        EXPECT_EQ(ended(pid), status_for(p.name, "following DIR failed")) << at.said();
        EXPECT_NE(at.said().find("poll: "), std::string::npos) << at.said();
    }
}

} // namespace
