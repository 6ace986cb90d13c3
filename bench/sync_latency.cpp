// sync_latency.cpp - kestavo-sync measured from outside, against the server
// that bench/sync.sh started: the lag from a lot's record on disk to its row
// committed (heard through a NOTIFY from a trigger the bench adds), a day's
// backlog of lots caught up, the same rows put in by a bare libpq loop (the
// limit here), and the wake-ups while the database is away.
//
// sync-latency CONNINFO KESTAVO-SYNC LOTS BACKLOG AWAY-SECONDS AWAY-SOCKET
// prints rows of bench/run's table (Figure|Measured|Goal|Met).
#include "journal/files.h"
#include "journal/lots.h"
#include "office/rows.h"

#include <libpq-fe.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

// Milliseconds from `t` to now with the fraction kept, on a steady clock that a change of the
// system time cannot bend.
double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Hands back an open connection that the caller closes with PQfinish. libpq ends its messages with
// a newline, so the format adds none.
PGconn *connect_or_die(const std::string &conninfo) {
    PGconn *c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "sync-latency: %s", PQerrorMessage(c));
        std::exit(1);
    }
    return c;
}

// Accepts a statement with or without rows as a success and drops the result. A failure ends the
// bench, since the figures after it would rest on a step that did not happen.
void exec_or_die(PGconn *c, const std::string &sql) {
    PGresult *r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "sync-latency: %s: %s", sql.c_str(), PQresultErrorMessage(r));
        std::exit(1);
    }
    PQclear(r);
}

// How many lots of `scale` the database shows as committed. A failed query gives -1, which is
// below any count waited for, so wait_for simply asks again.
long count(PGconn *c, const std::string &scale) {
    const char *v[] = {scale.c_str()};
    PGresult *r = PQexecParams(c, "SELECT count(*) FROM kestavo.lots WHERE scale = $1", 1, nullptr, v, nullptr,
                               nullptr, 0);
    const long n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atol(PQgetvalue(r, 0, 0)) : -1;
    PQclear(r);
    return n;
}

// A made-up lot that depends on `i` alone, so the journal, the COPY and the INSERT loops all carry
// the same data. Forty lots make a run, while the ticket counts on: `i` = 41 gives run 2, lot 2,
// ticket 42.
journal::LotRecord lot(long i) {
    journal::LotRecord r;
    r.time = journal::local_time(1766400000 + i * 30);
    r.run = 1 + int(i / 40);
    r.lot = 1 + int(i % 40);
    r.ticket = int(i + 1);
    r.head = double(1 + i % 40);
    r.scale_weights = {double(1000 + i % 9000), double(2000 + i % 7000)};
    r.weight_before_shrinkage = r.scale_weights[0] + r.scale_weights[1];
    r.shrinkage_rate = 1.5;
    r.shrinkage_taken = true;
    // 0.985 is what the 1.5 % shrinkage leaves, and adding 0.5 before the cast rounds to the
    // nearest whole. For `i` = 41 the weights are 1041 + 2041 = 3082, which gives 3035.77 and so
    // 3036; over 2 head the average is 1518. A change of shrinkage_rate needs this factor changed
    // too.
    r.weight = int32_t(r.weight_before_shrinkage * 0.985 + 0.5);
    r.average = int32_t(r.weight / r.head + 0.5);
    r.from_indicator = 1;
    r.draft_sources = "IK";
    r.weigher = "JD";
    return r;
}

// One scale's journal folder with its lots.csv open for appending, and its site file beside the
// folder, not in it. `name` is also the value the database rows are counted by.
struct Scale {
    // `site_file` is built from `dir`, and members are initialised in the order declared here, so
    // `dir` must stay first.
    std::string dir, site_file, name;
    int fd = -1;
    Scale(const std::string &root, const std::string &scale) : dir(root + "/" + scale), site_file(dir + ".site"), name(scale) {
        std::filesystem::create_directories(dir);
        // The stream is a temporary, closed at the end of the statement, so the site file is
        // complete before a sync is started on it.
        std::ofstream(site_file) << "agency = Bench\nlocation = Here\nsite = B1\nscale = " << scale << "\nunit = lb\n";
        fd = open((dir + "/lots.csv").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        std::string why;
        journal::append_synced(fd, journal::lots_header(), &why);
    }
    void add(long i) {
        std::string why;
        if (!journal::append_synced(fd, journal::lot_line(lot(i)), &why)) std::exit(1);
    }
    // Lots `from` to `to` - 1 in one write and one flush (a journal of
    // months, made fast).
    void add_many(long from, long to) {
        // With a flush for each lot, preparing a long journal would take far longer than the
        // measurements themselves.
        std::string text, why;
        for (long i = from; i < to; i++) text += journal::lot_line(lot(i));
        if (!journal::append_synced(fd, text, &why)) std::exit(1);
    }
};

// The CPU time the process has used, in milliseconds (the scheduler's
// count, to the nanosecond).
double cpu_ms(pid_t pid) {
    // The first number in schedstat is the time spent on the CPU in nanoseconds: 2500000 gives 2.5
    // ms. If the file cannot be read, `ns` stays 0.
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    double ns = 0;
    f >> ns;
    return ns / 1e6;
}

// Wait until the database holds `n` lots of `scale`.
void wait_for(PGconn *c, const std::string &scale, long n) {
    while (count(c, scale) < n) std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// Runs the sync on the folder of `s` as a child process. The caller ends it with stop().
pid_t start_sync(const std::string &program, const Scale &s, const std::string &conninfo) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The child's output goes to the file named by SYNC_ERR, or nowhere. Its stdout must be
        // moved as well, or its lines would mix with the table rows the bench prints there.
        const int null = open(getenv("SYNC_ERR") ? getenv("SYNC_ERR") : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(null, 2);
        dup2(null, 1);
        execl(program.c_str(), program.c_str(), s.dir.c_str(), "--site", s.site_file.c_str(), "--db", conninfo.c_str(),
              (char *)nullptr);
        // Reached when execl fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, so rows still waiting there are not printed twice.
        _exit(127);
    }
    return pid;
}

// Waits for the process to end as well as signalling it, so it no longer uses the folder or the
// database when the next step begins. Its /proc entry is gone afterwards, so read any counters
// first.
void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Sorts its own copy, so the caller's order is kept. `v` must not be empty. The index is p times
// the size, cut off at the last element: of 500 values, 0.99 takes index 495, and of 100 it takes
// index 99, the largest.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void row(const std::string &figure, const std::string &measured, const std::string &goal, const std::string &met) {
    std::printf("%s|%s|%s|%s\n", figure.c_str(), measured.c_str(), goal.c_str(), met.c_str());
}

std::string fixed(double v, int places) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, v);
    return buf;
}

struct Lag {
    double p50 = 0, p99 = 0, cpu_per_lot = 0; // ms
};

// A journal of `before` lots, caught up; then `lots` lots a time, each
// waited for, 20 ms apart as between lots at a scale (the follower asleep
// when the record comes): the lag and the sync's CPU per lot.
Lag lag_after(PGconn *c, const std::string &program, const std::string &conninfo, const std::string &root,
              const std::string &name, long before, long lots) {
    Scale s(root, name);
    // These lots are committed and counted before anything is timed, so the lag and the CPU
    // figures cover the later lots alone.
    s.add_many(0, before);
    const pid_t pid = start_sync(program, s, conninfo);
    wait_for(c, name, before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Listening starts after the first lots are committed, so their notifications never reach this
    // connection.
    exec_or_die(c, "LISTEN bench_lot");
    std::vector<double> lag;
    // Taken after the catch-up, which leaves the sync's start and the first `before` lots out of
    // the CPU per lot.
    const double cpu0 = cpu_ms(pid);
    for (long i = before; i < before + lots; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.add(i); // on disk when it returns (fdatasync), as kestavo writes it
        const auto t0 = clock_type::now();
        // PostgreSQL sends a notification once its transaction has committed, so hearing it marks
        // the commit. One that arrives before poll is called waits in the socket, and poll then
        // returns at once.
        for (bool heard = false; !heard;) {
            pollfd p{PQsocket(c), POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) {
                std::fprintf(stderr, "sync-latency: lot %ld not committed in 10 s\n", i + 1);
                std::exit(1);
            }
            PQconsumeInput(c);
            // Takes every notification that has arrived, even after the match, so none is left in
            // libpq's queue for the next lot. The text must match what the trigger sends, scale
            // and ticket: `i` = 1000 on scale LAG waits for "LAG 1001".
            while (PGnotify *n = PQnotifies(c)) {
                heard = heard || std::string(n->extra) == name + " " + std::to_string(i + 1);
                PQfreemem(n);
            }
        }
        lag.push_back(ms_since(t0));
    }
    // The CPU time is read here, while the process still exists; after stop() it could not be.
    Lag out{percentile(lag, 0.5), percentile(lag, 0.99), (cpu_ms(pid) - cpu0) / double(lots)};
    stop(pid);
    // The trigger stays on between the two calls. Without this, the next journal's first lots
    // would all be notified to this connection.
    exec_or_die(c, "UNLISTEN bench_lot");
    return out;
}

// A bare COPY of the same rows into a copy of the table: milliseconds.
double bare_copy(PGconn *c, long n) {
    exec_or_die(c, "DROP TABLE IF EXISTS bare_lots");
    // LIKE ... INCLUDING ALL brings the defaults, constraints and indexes, so a row costs similar
    // upkeep here, but it does not bring triggers.
    exec_or_die(c, "CREATE TABLE bare_lots (LIKE kestavo.lots INCLUDING ALL)");
    journal::LotsFile lots;
    for (long i = 0; i < n; i++) {
        lots.records.push_back(lot(i));
        lots.lines.push_back(size_t(i + 2));
    }
    const std::vector<office::Row> rows = office::lot_rows(lots, "B1", "bare");
    std::string names;
    for (const auto &col : office::lots_table.columns) names += (names.empty() ? "" : ", ") + std::string(col.name);
    std::string text;
    for (const office::Row &r : rows) {
        for (size_t i = 0; i < r.values.size(); i++) {
            // COPY's text form: tabs between values, \N for null, a newline after each row. Values
            // go in unescaped, so they must hold no tab, newline or backslash.
            text += i ? "\t" : "";
            text += r.values[i] ? *r.values[i] : "\\N";
        }
        text += "\n";
    }
    // The text is ready by now, so the time covers sending the rows and committing them.
    const auto t0 = clock_type::now();
    PGresult *res = PQexec(c, ("COPY bare_lots (" + names + ") FROM STDIN").c_str());
    if (PQresultStatus(res) != PGRES_COPY_IN) {
        std::fprintf(stderr, "sync-latency: COPY: %s", PQresultErrorMessage(res));
        std::exit(1);
    }
    PQclear(res);
    if (PQputCopyData(c, text.data(), int(text.size())) != 1 || PQputCopyEnd(c, nullptr) != 1) std::exit(1);
    res = PQgetResult(c);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "sync-latency: COPY: %s", PQresultErrorMessage(res));
        std::exit(1);
    }
    // libpq takes the next command only after PQgetResult has returned null, hence the loop below.
    PQclear(res);
    while ((res = PQgetResult(c))) PQclear(res);
    return ms_since(t0);
}

// The bare loop: the same rows, `per` to a multi-row INSERT (one
// statement, one transaction); rows per second.
double bare(PGconn *c, long n, size_t per, std::vector<double> *each = nullptr) {
    exec_or_die(c, "DROP TABLE IF EXISTS bare_lots");
    exec_or_die(c, "CREATE TABLE bare_lots (LIKE kestavo.lots INCLUDING ALL)");
    journal::LotsFile lots;
    for (long i = 0; i < n; i++) {
        lots.records.push_back(lot(i));
        lots.lines.push_back(size_t(i + 2));
    }
    const std::vector<office::Row> rows = office::lot_rows(lots, "B1", "bare");
    const size_t k = office::lots_table.columns.size();
    std::string names;
    for (const auto &col : office::lots_table.columns) names += (names.empty() ? "" : ", ") + std::string(col.name);
    const auto t0 = clock_type::now();
    for (size_t at = 0; at < rows.size(); at += per) {
        // The last statement takes what is left: 1050 rows at 100 each end with one of 50.
        const size_t m = std::min(per, rows.size() - at);
        std::string sql = "INSERT INTO bare_lots (" + names + ") VALUES ";
        std::vector<const char *> values;
        for (size_t r = 0; r < m; r++) {
            sql += r ? ", (" : "(";
            for (size_t i = 0; i < k; i++) {
                // Parameters are numbered on across the rows of a statement: with k columns, the
                // second row starts at $k+1. The protocol allows 65535 in one statement, which
                // bounds `per` times k. The casts give the types, as none are passed to
                // PQexecParams.
                sql += (i ? ", $" : "$") + std::to_string(values.size() + 1) + "::" + office::lots_table.columns[i].type;
                const auto &v = rows[at + r].values[i];
                // Points into `rows`, which must stay unchanged until the statement has run. A
                // null pointer is sent as SQL NULL.
                values.push_back(v ? v->c_str() : nullptr);
            }
            sql += ")";
        }
        const auto t = clock_type::now();
        PGresult *res = PQexecParams(c, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        if (each) each->push_back(ms_since(t));
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            std::fprintf(stderr, "sync-latency: bare insert: %s", PQresultErrorMessage(res));
            std::exit(1);
        }
        PQclear(res);
    }
    return double(n) / (ms_since(t0) / 1000);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: sync-latency CONNINFO KESTAVO-SYNC LOTS JOURNAL-LOTS BACKLOG AWAY-SECONDS AWAY-SOCKET\n");
        return 2;
    }
    const std::string conninfo = argv[1], program = argv[2];
    const long lots = std::atol(argv[3]), journal_lots = std::atol(argv[4]), backlog = std::atol(argv[5]);
    const int away_seconds = std::atoi(argv[6]);
    const std::string away_socket = argv[7];
    char tmpl[] = "/tmp/kestavo-sync-bench-XXXXXX";
    // mkdtemp writes the chosen name into its argument, so `tmpl` has to be a writable array.
    const std::string root = mkdtemp(tmpl);

    PGconn *c = connect_or_die(conninfo);
    // Keeps the notice about a missing table, from DROP TABLE IF EXISTS, off stderr.
    exec_or_die(c, "SET client_min_messages = warning");
    // The payload is the text lag_after compares with. The function's result is ignored in an
    // AFTER trigger, so NULL does no harm to the row.
    exec_or_die(c, "CREATE OR REPLACE FUNCTION bench_lot() RETURNS trigger LANGUAGE plpgsql AS "
                   "$$BEGIN PERFORM pg_notify('bench_lot', NEW.scale || ' ' || NEW.ticket); RETURN NULL; END$$");
    exec_or_die(c, "CREATE OR REPLACE TRIGGER bench_lot AFTER INSERT ON kestavo.lots FOR EACH ROW EXECUTE FUNCTION bench_lot()");

    // Lag and CPU per lot, after a short journal and a long one.
    const long small = 1000, large = std::max(small, journal_lots);
    // Each measurement has a scale name of its own, as the waits count rows by scale. The database
    // must hold no lots under these names beforehand, or a wait would end too soon.
    const Lag a = lag_after(c, program, conninfo, root, "LAG", small, lots);
    const Lag b = lag_after(c, program, conninfo, root, "LONG", large, lots);
    auto lag_row = [&](long before, const Lag &l) {
        row("kestavo-sync: lot on disk to row committed, p50 / p99, and its CPU per lot, after " +
                std::to_string(before) + " lots (" + std::to_string(lots) + " lots)",
            fixed(l.p50, 2) + " ms / " + fixed(l.p99, 2) + " ms, " + fixed(l.cpu_per_lot, 3) + " ms CPU",
            "p99 < 50 ms", l.p99 < 50 ? "yes" : "no");
    };
    lag_row(small, a);
    lag_row(large, b);
    const double lag_ratio = b.p99 / a.p99, cpu_ratio = b.cpu_per_lot / a.cpu_per_lot;
    row("... after " + std::to_string(large) + " lots against after " + std::to_string(small) +
            ": lag p99, CPU per lot",
        fixed(lag_ratio, 2) + " times, " + fixed(cpu_ratio, 2) + " times", "within 1.2 times",
        lag_ratio <= 1.2 && cpu_ratio <= 1.2 ? "yes" : "no");
    // Dropped before the backlog is timed, so that its rows do not carry the cost of a
    // notification each.
    exec_or_die(c, "DROP TRIGGER bench_lot ON kestavo.lots");

    // Backlog: the lots on disk, then the sync started: until the last is
    // committed, its start and connection included; against a bare COPY of
    // the same rows in the same run.
    {
        Scale s(root, "DAY");
        s.add_many(0, backlog);
        // Started with the lots already on disk and before the fork, so the process start and the
        // connection are counted.
        const auto t0 = clock_type::now();
        const pid_t pid = start_sync(program, s, conninfo);
        wait_for(c, "DAY", backlog);
        const double ms = ms_since(t0);
        stop(pid);
        const double copy = bare_copy(c, backlog);
        // The goal is stated for 2,000 lots while the backlog's size is an argument, so this row
        // gives no verdict. 2,000 lots in 800 ms would read 2500 rows/s.
        row("kestavo-sync: a backlog of " + std::to_string(backlog) + " lots caught up (start included)",
            fixed(ms, 0) + " ms, " + fixed(double(backlog) / (ms / 1000), 0) + " rows/s", "< 1 s for 2,000", "-");
        row("bare COPY of the same rows into a copy of the table (the limit)",
            fixed(copy, 0) + " ms; the backlog " + fixed(ms / copy, 2) + " times it", "backlog within 2 times",
            ms <= 2 * copy ? "yes" : "no");
    }
    row("bare libpq loop: the same rows, 500 per multi-row INSERT (as kestavo-sync)",
        fixed(bare(c, backlog, 500), 0) + " rows/s", "the limit", "-");
    row("bare libpq loop: the same rows, 100 per multi-row INSERT", fixed(bare(c, std::min(backlog, 20000L), 100), 0) + " rows/s", "-",
        "-");
    std::vector<double> each;
    // One row to a statement makes every time in `each` that of a single commit, at most 500 of
    // them.
    const double one = bare(c, std::min(backlog, 500L), 1, &each);
    row("bare libpq loop: the same rows, one per transaction", fixed(one, 0) + " rows/s; a commit p50 / p99 " +
        fixed(percentile(each, 0.5), 2) + " ms / " + fixed(percentile(each, 0.99), 2) + " ms", "the lag's limit", "-");
    exec_or_die(c, "DROP TABLE bare_lots");
    PQfinish(c);

    // The database away: a socket folder with no server. Tries and
    // wake-ups (context switches) over the first AWAY-SECONDS.
    if (away_seconds > 0) {
        // A journal with its header and no lots, so what the sync does here comes from the missing
        // database and not from records.
        Scale s(root, "AWAY");
        const pid_t pid = start_sync(program, s, "host=" + away_socket + " dbname=x");
        std::this_thread::sleep_for(std::chrono::seconds(away_seconds));
        // Both kinds of context switch are added up, and they are read while the process is still
        // running.
        long switches = 0;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                switches += std::atol(line.substr(line.find(':') + 1).c_str());
        // 0.1 s, doubled at each try up to 30 s.
        int tries = 0;
        // The tries are worked out from the schedule, not asked of the sync. For 10 s they fall at
        // 0, 0.1, 0.3, 0.7, 1.5, 3.1 and 6.3 s, which makes 7; the goal then allows 3 * 7 + 5 = 26
        // switches.
        for (double at = 0, wait = 0.1; at <= away_seconds; at += wait, wait = std::min(wait * 2, 30.0)) tries++;
        stop(pid);
        row("kestavo-sync: the database away " + std::to_string(away_seconds) + " s, wake-ups",
            std::to_string(switches) + " (" + std::to_string(tries) + " tries)", "only its tries",
            switches <= 3L * tries + 5 ? "yes" : "no");
    }
    // By now every sync has been stopped and waited for, so none is still using these folders.
    std::filesystem::remove_all(root);
    return 0;
}
