// run.cpp - the follower's one loop: the journal's folder through
// inotify, the database through a pq::Connection, signals through the stop
// descriptor, each wait in one ppoll.
#include "office/run.h"

#include "cli/cli.h"
#include "cli/status.h"

#include "folder/file.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"
#include "office/connect.h"
#include "office/forward.h"
#include "office/rows.h"
#include "office/schema.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace office {

namespace {

// The tables in the order they are sent.
const Table *const tables[] = {&lots_table, &ticket_events_table, &zero_checks_table};
constexpr size_t n_tables = sizeof tables / sizeof tables[0];

constexpr int first_backoff_ms = 100, last_backoff_ms = 30000;

struct State {
    Options o;
    int stop_fd = -1;
    int inotify = -1;
    pq::Connection *conn = nullptr;
    // Per table: the highest key the database holds (as of the last
    // commit), and whether the whole journal was sent since the start.
    long cursor[n_tables] = {};
    bool compared[n_tables] = {};
    int backoff_ms = first_backoff_ms;
    bool away = false;              // the last try failed: say so when it is back
    std::string last_told;          // the last "away" message, told once
    std::set<std::string> bad_told; // lines that do not parse, told once each
};
State state;

void tell(const std::string &line) { cli::say(line); }

// What a step leaves the loop to do: go on, wait out the back-off (the
// database away) or end with `status`.
struct Next {
    enum What { go_on, try_again, end } what;
    int status = exit_status::ok;
};
constexpr Next go_on{Next::go_on}, try_again{Next::try_again};
Next end(int status) { return {Next::end, status}; }

// The file's text as it is on disk. What is read is flushed first, so
// nothing goes to the database that a power cut could take from the
// journal: the writer's own fdatasync may not have finished when the
// change is seen. False when the file is not there (yet).
bool read_synced(const std::string &name, std::string &text) {
    const std::string path = state.o.dir + "/" + name;
    std::string why;
    // Only a regular file, opened without blocking: a FIFO in its place
    // cannot hold the program.
    if (!folder::read_file(path, text, &why)) {
        if (errno != ENOENT) tell("cannot read " + path + ": " + why);
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        fdatasync(fd);
        close(fd);
    }
    return true;
}

void tell_bad(const std::string &name, size_t line, const std::string &what) {
    const std::string m = state.o.dir + "/" + name + " line " + std::to_string(line) + " left out: " + what;
    if (state.bad_told.insert(m).second) tell(m);
}

// The file `name` read with the journal's own reader `parse` (into a
// `File`), and made rows with `rows`; its lines that do not parse told once.
template <class File, class Parse, class Rows>
std::vector<Row> read_rows(const char *name, Parse parse, Rows rows) {
    std::string text, why;
    if (!read_synced(name, text)) return {};
    File f;
    if (!parse(text, f, &why)) {
        // Seen before its header was whole: wait for the next change.
        if (text.find('\n') != std::string::npos) tell_bad(name, 1, why);
        return {};
    }
    for (const auto &[line, what] : f.bad) tell_bad(name, line, what);
    return rows(f);
}

// The rows of table `t` as the journal has them now.
std::vector<Row> journal_rows(const Table &t) {
    const std::string &site = state.o.site, &scale = state.o.scale;
    if (&t == &lots_table)
        return read_rows<journal::LotsFile>(journal::lots_name, journal::parse_lots,
                                            [&](const journal::LotsFile &f) { return lot_rows(f, site, scale); });
    if (&t == &ticket_events_table)
        return read_rows<journal::TicketsFile>(
            journal::tickets_name, journal::parse_tickets,
            [&](const journal::TicketsFile &f) { return event_rows(f.events, site, scale); });
    return read_rows<journal::ZeroFile>(journal::zero_name, journal::parse_zero, [&](const journal::ZeroFile &f) {
        return zero_rows(f.records, site, scale);
    });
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

// Connect, check the schema's version and ask the cursors: go on when
// connected, try again after the back-off, or end.
Next connect() {
    std::string why;
    pq::Status st = state.conn->open(state.o.conninfo, connect_timeout_ms, &why);
    int version = 0;
    if (st == pq::Status::ok) st = schema::version(*state.conn, version, &why);
    if (st == pq::Status::ok) {
        if (version == 0) {
            tell("the database has no kestavo schema: make it with kestavo-sync --init");
            return end(exit_status::refused);
        }
        if (version > schema::latest()) {
            tell("the database's kestavo schema is version " + std::to_string(version) + ", newer than this "
                 "program's " + std::to_string(schema::latest()) + ": use a newer kestavo-sync");
            return end(exit_status::refused);
        }
        if (version < schema::latest()) {
            tell("the database's kestavo schema is version " + std::to_string(version) +
                 ", older than this program's " + std::to_string(schema::latest()) +
                 ": bring it up to date with kestavo-sync --init");
            return end(exit_status::refused);
        }
        for (size_t i = 0; i < n_tables && st == pq::Status::ok; i++)
            st = forward::cursor(*state.conn, *tables[i], state.o.site, state.o.scale, state.cursor[i], &why);
    }
    if (st == pq::Status::signalled) return end(exit_status::ok);
    if (st == pq::Status::ok) {
        if (state.away) tell("the database is back (" + state.conn->where() + "): catching up");
        state.away = false;
        state.last_told.clear();
        state.backoff_ms = first_backoff_ms;
        return go_on;
    }
    if (st == pq::Status::failed) {
        tell("the database refused: " + why);
        return end(exit_status::failed);
    }
    state.conn->close();
    if (why != state.last_told) tell("the database is away (" + why + "): trying again, at most every 30 s");
    state.last_told = why;
    state.away = true;
    return try_again;
}

// Sleep until the back-off has passed or the stop descriptor is readable;
// true when stopped.
bool sleep_backoff() {
    pollfd p = {state.stop_fd, POLLIN, 0};
    const timespec t = {state.backoff_ms / 1000, long(state.backoff_ms % 1000) * 1000000};
    state.backoff_ms = std::min(state.backoff_ms * 2, last_backoff_ms);
    int r;
    while ((r = ppoll(&p, 1, &t, nullptr)) < 0 && errno == EINTR) {
    }
    return r > 0;
}

// Drain inotify's queue; true when one of the journal's files changed.
bool drain() {
    alignas(inotify_event) char buf[16384];
    bool ours = false;
    for (;;) {
        const ssize_t n = read(state.inotify, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            if (e->mask & IN_Q_OVERFLOW) ours = true;
            for (const Table *t : tables)
                if (e->len && std::strcmp(e->name, t->source) == 0) ours = true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return ours;
}

// Send what the database lacks of every table: go on when all is sent, try
// again when the connection was lost, or end.
Next catch_up() {
    for (size_t i = 0; i < n_tables; i++) {
        const Table &t = *tables[i];
        std::vector<Row> rows = journal_rows(t);
        if (state.compared[i])
            std::erase_if(rows, [&](const Row &r) { return r.key <= state.cursor[i]; });
        if (rows.empty()) {
            state.compared[i] = true;
            continue;
        }
        std::vector<forward::Conflict> found;
        size_t done = 0;
        std::string why;
        const pq::Status st = forward::send(*state.conn, t, rows, forward::batch_rows, found, done, &why);
        tell_conflicts(t, found);
        for (size_t k = 0; k < done; k++) state.cursor[i] = std::max(state.cursor[i], rows[k].key);
        if (st == pq::Status::ok) state.compared[i] = true;
        if (st == pq::Status::signalled) return end(exit_status::ok);
        if (st == pq::Status::failed) {
            tell("the database refused " + std::string(t.source) + "'s records: " + why);
            return end(exit_status::failed);
        }
        if (st == pq::Status::lost) {
            state.conn->close();
            tell("the database is away (" + why + "): sending again once it is back");
            state.last_told = why;
            state.away = true;
            return try_again;
        }
    }
    return go_on;
}

} // namespace

int run(const Options &o, int stop_fd) {
    state = State{};
    state.o = o;
    state.stop_fd = stop_fd;
    pq::Connection conn(stop_fd);
    state.conn = &conn;
    state.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state.inotify < 0) {
        tell(std::string("inotify: ") + std::strerror(errno));
        return exit_status::refused;
    }
    if (inotify_add_watch(state.inotify, o.dir.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        tell(o.dir + ": cannot watch it: " + std::strerror(errno));
        close(state.inotify);
        return exit_status::refused;
    }
    int status = exit_status::ok;
    for (;;) {
        if (!conn.is_open()) {
            const Next n = connect();
            if (n.what == Next::end) {
                status = n.status;
                break;
            }
            if (n.what == Next::try_again) {
                if (sleep_backoff()) break;
                continue;
            }
        }
        drain();
        const Next n = catch_up();
        if (n.what == Next::end) {
            status = n.status;
            break;
        }
        if (n.what == Next::try_again) {
            // The first try again at once: a server restarted or a standby
            // promoted is often there already.
            state.backoff_ms = first_backoff_ms;
            continue;
        }
        // All sent: sleep until the journal changes or a signal comes.
        pollfd p[2] = {{state.inotify, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        bool ours = false;
        while (!ours) {
            const int r = ppoll(p, 2, nullptr, nullptr);
            if (r < 0 && errno == EINTR) continue;
            if (p[1].revents) break;
            ours = drain();
        }
        if (!ours) break;
    }
    close(state.inotify);
    conn.close();
    state = State{};
    return status;
}

} // namespace office
