// run.cpp - the follower's rounds: the journal's folder followed with the
// folder's one follower (woken by the journal's files alone, and by the
// folder put in its place), the database through a pq::Connection, signals
// through the stop descriptor, the back-off, the contact and systemd's
// watchdog by the follower's wait.
#include "office/run.h"

#include "cli/cli.h"
#include "cli/status.h"
#include "cli/text.h"

#include "folder/file.h"
#include "folder/follow.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"
#include "office/connect.h"
#include "office/forward.h"
#include "office/rows.h"
#include "office/schema.h"
#include "office/source.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <set>
#include <unordered_set>

namespace office {

namespace {

// The tables in the order they are sent.
const Table *const tables[] = {&lots_table, &ticket_events_table, &zero_checks_table, &events_table,
                               &tag_reads_table};
constexpr size_t n_tables = sizeof tables / sizeof tables[0];

constexpr int first_backoff_ms = 100, last_backoff_ms = 30000;
// The scale's contact in the office is kept fresh this often while all is
// sent, so an office can tell a scale that stopped syncing from one that
// weighs nothing.
constexpr long long contact_every_ms = 60000;
// Rows read ahead of what is committed, per file.
constexpr size_t most_pending = forward::copy_rows;

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

struct File {
    Source live;             // read on from the position sent
    std::deque<Row> pending; // read, not yet committed
    forward::Position sent;  // what the office holds as sent (as of the last commit)
    bool placed = false;     // where to start was asked of the office
    Source old;              // the whole file compared, up to where it stood at start
    long long compare_to = 0;
    bool comparing = false;
    std::string told;        // the last fault of the file said
};

struct State {
    Options o;
    std::string dir; // the folder by its absolute name
    pq::Connection *conn = nullptr;
    File files[n_tables];
    int backoff_ms = first_backoff_ms;
    long long retry_at = 0;         // the back-off's end, while the database is away or failing; 0: none
    bool again = false;             // more to send at once, without waiting for news
    bool failing = false;           // an outage: told once, until a record is committed
    bool told_plaintext = false;
    bool witnessed = false;         // the journal's files checked against what the office holds, this start
    bool contact_told = false;      // the contact recorded since the connect
    std::set<std::string> bad_told; // lines that do not parse, told once each
    long long contact_due = 0;
    long long watchdog_every = 0, watchdog_due = 0; // ms; 0: no watchdog
};
State state;

// A line on standard error; what came from outside (the journal's lines,
// the server's messages) shows its control characters escaped.
void tell(const std::string &line) { cli::say(cli::printable(line)); }

// What a step leaves the loop to do: go on (all sent: wait for news), send
// more at once, wait out the back-off (the database away or failing) or
// end with `status`.
struct Next {
    enum What { go_on, more, try_again, end } what;
    int status = exit_status::ok;
};
constexpr Next go_on{Next::go_on}, more{Next::more}, try_again{Next::try_again};
Next end(int status) { return {Next::end, status}; }

void notify(const std::string &what) {
    if (sd_notify(0, what.c_str()) < 0) {
        // Not under systemd, or its socket gone: nothing to tell.
    }
}

void watchdog() {
    if (state.watchdog_every <= 0) return;
    const long long now = now_ms();
    if (now < state.watchdog_due) return;
    notify("WATCHDOG=1");
    state.watchdog_due = now + state.watchdog_every;
}

// The milliseconds until the next thing due by the clock: the watchdog,
// the contact while connected; -1 for none.
int due_in() {
    const long long now = now_ms();
    long long wait = -1;
    if (state.watchdog_every > 0) wait = std::max(0LL, state.watchdog_due - now);
    if (state.conn->is_open() && !state.failing) {
        const long long c = std::max(0LL, state.contact_due - now);
        wait = wait < 0 ? c : std::min(wait, c);
    }
    return int(std::min<long long>(wait, 1 << 30));
}

void tell_bad(const Source &s, long line, const std::string &what) {
    const std::string m = s.path + " line " + std::to_string(line) + " left out: " + what;
    if (state.bad_told.insert(m).second) tell(m);
}

void tell_file(File &f, const std::string &what) {
    if (what == f.told) return;
    f.told = what;
    if (!what.empty()) tell(what);
}

long long waiting() {
    long long n = 0;
    for (File &f : state.files) n += (long long)f.pending.size() + lines_after(f.live);
    return n;
}

// A failure of any kind: told once an outage, with what waits.
void failed(const std::string &what, const std::string &why) {
    state.conn->close();
    if (state.failing) return;
    state.failing = true;
    const long long n = waiting();
    tell(what + " (" + why + "): " + std::to_string(n) + (n == 1 ? " record" : " records") +
         " waiting; trying again, at most every 30 s");
    notify("STATUS=" + what + "; " + std::to_string(n) + " records waiting");
}

// A record committed: the outage, if any, is over.
void committed() {
    state.backoff_ms = first_backoff_ms;
    if (state.failing) {
        state.failing = false;
        tell("the database is back (" + state.conn->where() + "): catching up");
        notify("STATUS=sending");
    }
    state.contact_due = now_ms() + contact_every_ms;
}

// What a refusal by a row-level security policy means here.
std::string rls_hint(const std::string &why) {
    if (why.find("row-level security") == std::string::npos) return "";
    return " (is this role given site " + state.o.site + ", scale " + state.o.scale + " in kestavo.scale_roles?)";
}

// The office as the journal's witness, once a start: each chained file of
// the journal must still hold every record the office holds of it, else
// its last records were removed or an older copy was put back. Each record
// missing is kept in kestavo.conflicts and told once.
pq::Status witness(std::string *why) {
    if (state.witnessed) return pq::Status::ok;
    for (size_t i = 0; i < n_tables; i++) {
        const Table &t = *tables[i];
        std::string text, wrong;
        if (!folder::read_file(state.dir + "/" + t.source, text, &wrong)) continue;
        bool chained = false;
        long last = 0;
        if (&t == &lots_table) {
            journal::LotsFile f;
            if (!journal::parse_lots(text, f, &wrong)) continue;
            chained = f.chain.chained;
            for (size_t k = 0; k < f.records.size(); k++) last = std::max(last, long(journal::ticket_number(f, k)));
        } else if (&t == &ticket_events_table) {
            journal::TicketsFile f;
            if (!journal::parse_tickets(text, f, &wrong)) continue;
            chained = f.chain.chained;
            for (const journal::TicketEvent &e : f.events) last = std::max(last, e.serial);
        } else if (&t == &events_table) {
            journal::EventsFile f;
            if (!journal::parse_events(text, f, &wrong)) continue;
            chained = f.chain.chained;
            for (const journal::EventRecord &e : f.records) last = std::max(last, long(e.serial));
        } else {
            journal::ZeroFile f;
            if (!journal::parse_zero(text, f, &wrong)) continue;
            chained = f.chain.chained;
            for (const journal::ZeroRecord &z : f.records) last = std::max(last, long(z.serial));
        }
        if (!chained) continue;
        std::vector<forward::Conflict> missing;
        const pq::Status st = forward::held_beyond(*state.conn, t, state.o.site, state.o.scale, last, missing, why);
        if (st != pq::Status::ok) return st;
        for (const forward::Conflict &c : missing)
            if (state.bad_told.insert(std::string(t.source) + " missing " + c.key).second)
                tell(std::string(t.source) + " " + t.key + " " + c.key +
                     " is held by the database and no longer in the journal (its last records removed, or an older "
                     "copy put back): kept, in kestavo.conflicts");
    }
    state.witnessed = true;
    return pq::Status::ok;
}

// Where each file's sending stands, asked of the office at the first
// connect: read on from there if the file has the line sent there, else
// from its start (every record compared by key).
pq::Status place(std::string *why) {
    for (size_t i = 0; i < n_tables; i++) {
        File &f = state.files[i];
        if (f.placed) continue;
        forward::Position p;
        const pq::Status st = forward::position(*state.conn, *tables[i], state.o.site, state.o.scale, p, why);
        if (st != pq::Status::ok) return st;
        long lines = 0;
        if (holds(f.live.path, p.offset, p.line_sha256, lines)) {
            restart(f.live, p.offset, lines);
            f.sent = p;
            f.comparing = p.offset > 0 && !p.compared_today;
            f.compare_to = p.offset;
            restart(f.old, 0, 0);
        } else {
            tell(f.live.path + " is not the file the office has this scale's records of up to byte " +
                 std::to_string(p.offset) + " (a folder put back, or another PC with this site file): sent again "
                 "from its start, each record compared with the office's");
            restart(f.live, 0, 0);
            f.sent = forward::Position{};
            f.comparing = false;
        }
        f.pending.clear();
        f.placed = true;
    }
    return pq::Status::ok;
}

// Connect, check the schema's version, record the contact and find where
// to start: go on when connected, try again after the back-off, or end.
Next connect() {
    std::string why;
    pq::Status st = state.conn->open(state.o.conninfo, std::min(connect_timeout_ms, state.o.timeout_ms), &why);
    if (st == pq::Status::ok) st = state.conn->limit(state.o.timeout_ms, &why);
    int version = 0;
    if (st == pq::Status::ok) st = schema::version(*state.conn, version, &why);
    if (st == pq::Status::ok) {
        if (version == 0) {
            tell("the database has no kestavo schema: make it with kestavo-sync --init");
            return end(exit_status::refused);
        }
        if (version != schema::latest()) {
            tell("the database's kestavo schema is version " + std::to_string(version) +
                 (version > schema::latest() ? ", newer than this program's " + std::to_string(schema::latest()) +
                                                   ": use a newer kestavo-sync"
                                             : ", older than this program's " + std::to_string(schema::latest()) +
                                                   ": bring it up to date with kestavo-sync --init"));
            return end(exit_status::refused);
        }
        if (state.conn->plaintext_tcp() && !state.told_plaintext) {
            state.told_plaintext = true;
            tell("the connection to " + state.conn->where() + " is not encrypted: anyone on the way can read and "
                 "change the records; connect with sslmode=verify-full and the server's CA (sslrootcert)");
        }
    }
    if (st == pq::Status::ok) st = place(&why);
    if (st == pq::Status::ok) st = witness(&why);
    state.contact_told = false;
    if (st == pq::Status::signalled) return end(exit_status::ok);
    if (st == pq::Status::ok) {
        state.contact_due = now_ms() + contact_every_ms;
        return go_on;
    }
    if (st == pq::Status::failed) {
        tell("the database refused: " + why + rls_hint(why));
        return end(exit_status::failed);
    }
    failed(st == pq::Status::lost ? "the database is away" : "the database cannot take the records now", why);
    return try_again;
}

// More of each file read, up to what may wait in memory.
void read_all() {
    for (File &f : state.files) {
        if (!f.placed) continue;
        for (int tries = 0; tries < 2 && f.pending.size() < most_pending; tries++) {
            std::vector<Row> rows;
            std::string why;
            const Read r = read_on(f.live, most_pending - f.pending.size(), rows,
                                   [&](long line, const std::string &what) { tell_bad(f.live, line, what); }, &why);
            if (r == Read::replaced) {
                // Another file in its place: on from the position sent if it
                // has the line sent there, else from its start.
                long lines = 0;
                f.pending.clear();
                f.comparing = false;
                if (holds(f.live.path, f.sent.offset, f.sent.line_sha256, lines)) {
                    restart(f.live, f.sent.offset, lines);
                } else {
                    tell(f.live.path + " was replaced by another file: sent again from its start, each record "
                         "compared with the office's");
                    restart(f.live, 0, 0);
                    f.sent = forward::Position{};
                }
                continue;
            }
            if (r == Read::unreadable) tell_file(f, "cannot read " + f.live.path + ": " + why);
            if (r == Read::ok) tell_file(f, "");
            for (Row &row : rows) f.pending.push_back(std::move(row));
            break;
        }
    }
}

void tell_conflicts(const Table &t, const std::vector<forward::Conflict> &found) {
    for (const auto &c : found) {
        if (c.reason.empty())
            tell(std::string(t.source) + " " + t.key + " " + c.key +
                 " is held by the database with another content: kept as it was, both in kestavo.conflicts");
        else
            tell(std::string(t.source) + " " + t.key + " " + c.key + " refused by the database (" + c.reason +
                 "): in kestavo.conflicts");
    }
}

// Rows up to a batch from `rows` (a backlog's many at once), ending before
// a key it already holds (a journal edited by hand may hold one twice).
size_t batch_of(const std::deque<Row> &rows) {
    const size_t most = rows.size() > forward::batch_rows ? forward::copy_rows : forward::batch_rows;
    size_t n = 0;
    std::unordered_set<long> keys;
    for (; n < rows.size() && n < most; n++)
        if (!keys.insert(rows[n].key).second) break;
    return n;
}

// What a statement's status asks: more, the back-off, or the end (`what`
// was refused: say so, status 1).
Next outcome(pq::Status st, const std::string &what, const std::string &why) {
    if (st == pq::Status::ok) return more;
    if (st == pq::Status::signalled) return end(exit_status::ok);
    if (st == pq::Status::failed) {
        tell("the database refused " + what + ": " + why + rls_hint(why));
        return end(exit_status::failed);
    }
    failed(st == pq::Status::lost ? "the database is away" : "the database cannot take the records now", why);
    return try_again;
}
Next after_send(const Table &t, pq::Status st, const std::string &why) {
    return outcome(st, std::string(t.source) + "'s records", why);
}

// The scale's contact recorded (at a connect, its start too).
Next touch(bool connected) {
    std::string why;
    const Next n = outcome(forward::contact(*state.conn, state.o.site, state.o.scale, connected, &why),
                           "the scale's contact", why);
    if (n.what != Next::more) return n;
    state.contact_told = true;
    committed(); // back, if it was away, and nothing waits
    return go_on;
}

// One batch: new records first, then a part of the background comparison.
Next step() {
    for (size_t i = 0; i < n_tables; i++) {
        File &f = state.files[i];
        if (f.pending.empty()) continue;
        const size_t n = batch_of(f.pending);
        std::vector<Row> rows(f.pending.begin(), f.pending.begin() + long(n));
        forward::Position after{rows.back().end, sha256_hex(rows.back().journal), f.sent.compared_today};
        std::vector<forward::Conflict> found;
        std::string why;
        after.connected = !state.contact_told;
        const pq::Status st = forward::send(*state.conn, *tables[i], rows.data(), n, &after, found, &why);
        tell_conflicts(*tables[i], found);
        if (st == pq::Status::ok) {
            f.pending.erase(f.pending.begin(), f.pending.begin() + long(n));
            f.sent = after;
            state.contact_told = true;
            committed();
        }
        return after_send(*tables[i], st, why);
    }
    for (size_t i = 0; i < n_tables; i++) {
        File &f = state.files[i];
        if (!f.comparing) continue;
        std::vector<Row> rows;
        std::string why;
        const Read r = read_on(f.old, forward::batch_rows, rows,
                               [&](long line, const std::string &what) { tell_bad(f.old, line, what); }, &why);
        std::erase_if(rows, [&](const Row &row) { return row.end > f.compare_to; });
        pq::Status st = pq::Status::ok;
        if (r != Read::ok) {
            f.comparing = false; // the file changed under it: the live reading has it
        } else if (rows.empty()) {
            f.comparing = false;
            st = forward::compared(*state.conn, *tables[i], state.o.site, state.o.scale, &why);
        } else {
            std::deque<Row> left(rows.begin(), rows.end());
            while (st == pq::Status::ok && !left.empty()) {
                const size_t n = batch_of(left);
                const std::vector<Row> batch(left.begin(), left.begin() + long(n));
                std::vector<forward::Conflict> found;
                st = forward::send(*state.conn, *tables[i], batch.data(), n, nullptr, found, &why);
                tell_conflicts(*tables[i], found);
                left.erase(left.begin(), left.begin() + long(n));
            }
            if (st != pq::Status::ok) restart(f.old, 0, 0); // compared again from the start
        }
        if (st == pq::Status::ok) committed();
        return after_send(*tables[i], st, why);
    }
    return go_on;
}

// One round, after news of the journal's files, the folder put back, or
// the wait's end: connect if need be, read on, send a batch (or the day's
// comparison, or the contact). Within the back-off, nothing but the
// watchdog: the database is tried again only once it has passed.
int round() {
    watchdog();
    if (state.retry_at > 0) {
        if (now_ms() < state.retry_at) return folder::go_on;
        state.retry_at = 0;
    }
    state.again = false;
    Next n = go_on;
    if (!state.conn->is_open()) n = connect();
    if (n.what == Next::go_on) {
        read_all();
        n = step();
    }
    // Nothing to send: the contact says the scale is alive, and is kept
    // fresh while nothing comes.
    if (n.what == Next::go_on && !state.contact_told) n = touch(true);
    if (n.what == Next::go_on && state.conn->is_open() && !state.failing && now_ms() >= state.contact_due)
        n = touch(false);
    switch (n.what) {
    case Next::end:
        return n.status;
    case Next::more:
        state.again = true;
        break;
    case Next::try_again:
        state.retry_at = now_ms() + state.backoff_ms;
        state.backoff_ms = std::min(state.backoff_ms * 2, last_backoff_ms);
        break;
    case Next::go_on:
        break;
    }
    return folder::go_on;
}

// The longest the follower may wait for news: none when more is to be
// sent, else until the back-off's end, the contact or the watchdog.
int wait_ms() {
    if (state.again) return 0;
    long long wait = due_in();
    if (state.retry_at > 0) {
        const long long left = std::max(0LL, state.retry_at - now_ms());
        wait = wait < 0 ? left : std::min(wait, left);
    }
    return int(wait);
}

} // namespace

int run(const Options &o, int stop_fd) {
    state = State{};
    state.o = o;
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::absolute(o.dir, ec).lexically_normal();
    if (dir.has_filename() == false && dir.has_parent_path()) dir = dir.parent_path();
    state.dir = dir.string();
    for (size_t i = 0; i < n_tables; i++) {
        for (Source *s : {&state.files[i].live, &state.files[i].old}) {
            s->table = tables[i];
            s->path = state.dir + "/" + tables[i]->source;
            s->site = o.site;
            s->scale = o.scale;
        }
    }
    pq::Connection conn(stop_fd);
    state.conn = &conn;
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        state.watchdog_every = std::max<long long>(1, (long long)(usec / 2000));
        state.watchdog_due = now_ms();
    }
    notify("READY=1\nSTATUS=connecting");
    // The files are read here by their own position (the office's), so the
    // follower only says which changed: every round reads each on anyway.
    folder::Follow f;
    f.dir = state.dir;
    f.stop_fd = stop_fd;
    f.say = tell;
    for (const Table *t : tables) f.files.push_back({t->source, [](const folder::News &) {}, false});
    f.round = round;
    f.wait_ms = wait_ms;
    const int status = folder::follow(f);
    conn.close();
    state = State{};
    return status;
}

} // namespace office
