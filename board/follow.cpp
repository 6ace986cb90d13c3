// follow.cpp - the key log followed through inotify, read on by offset.
#include "board/follow.h"

#include "board/notices.h"
#include "board/pages.h"
#include "board/panels.h"
#include "board/program.h"
#include "cli/cli.h"
#include "folder/tail.h"
#include "folder/say.h"
#include "journal/journal.h"
#include "journal/keylog.h"
#include "journal/lots.h"
#include "journal/tickets.h"
#include "journal/zero.h"

#include <malloc.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace board::follow {

using notices::Clock;

namespace {

struct State {
    std::string dir, path;
    std::string parent, name; // the folder above DIR and DIR's name in it
    int fd = -1;              // inotify
    int dir_wd = -1, parent_wd = -1;
    View view;

    // The key log, read on from where the last read ended (a line that is
    // not a key, or a torn last one, given back to be read again).
    folder::Tail log;
    std::string header;    // its first line, once whole
    bool behind = false;   // more to read than one slice took
    bool trim = true;      // memory to give back once the log is read to its end

    bool started = false;  // the program runs the current log's run
    int run = 0;
    size_t keys = 0;       // typed since it started
    std::time_t last_key = 0; // the last key's time, as the log gives it
    std::string complaint; // the last one told, so it is told once

    notices::Reader reader; // what the journal's other files say
    // Those of them that cannot be read, each said once, and once when it can be.
    folder::SayOnce unreadable{[](const std::string &line) { cli::say(line); }};
    int timer = -1;         // wakes the loop when a notice falls due by the monotonic clock
    bool fresh = true;      // the view is a board's started afresh on the folder
    // lots.csv's last record, once the log was read again from its start
    // because it disagreed with it.
    bool reread = false;
    notices::LastLot reread_for;
};
State state;

void complain(const std::string &what) {
    if (what == state.complaint) return;
    state.complaint = what;
    if (!what.empty()) cli::say(what);
}

// The journal's other files read on, and those that cannot be read said.
void read_notices() {
    notices::read(state.reader, state.dir);
    static const char *const names[] = {journal::zero_name, journal::lots_name, journal::tickets_name};
    for (const char *name : names) {
        const std::string path = state.dir + "/" + name;
        std::string why;
        for (const std::string &u : state.reader.facts.unreadable)
            if (u.starts_with(path + ": ")) why = u;
        if (why.empty()) state.unreadable.over(path, path + ": read again");
        else state.unreadable.trouble(path, why);
    }
}

// The log is another run until its header says.
void forget_run() {
    state.header.clear();
    state.last_key = 0;
    state.behind = false;
    state.started = false;
}

// Read the log from its start again.
void close_log() {
    state.log.reset();
    forget_run();
}

enum class Open { ok, missing, fault };

// Take the whole `lines` of the log: the header first (which starts the
// program afresh), then keys, typed; `used` the bytes taken. False with
// `why` for a line that is not the log's.
bool take_lines(const std::string &lines, size_t *used, std::string *why) {
    *used = 0;
    if (lines.empty()) return true;
    if (state.header.empty()) {
        const size_t end = lines.find('\n');
        journal::KeyLog log;
        if (!journal::parse_keylog(lines.substr(0, end + 1), log, why)) return false;
        if (!program::start(log.adapter, log.mode)) {
            *why = "the adapter cannot show mode " + std::to_string(log.mode);
            return false;
        }
        state.header = lines.substr(0, end + 1);
        state.started = true;
        state.run = log.run;
        state.keys = 0;
        *used = end + 1;
    }
    if (*used < lines.size()) {
        // The header in front makes the lines a key log the journal's own
        // reader reads; a last line that is not a key yet waits (torn).
        journal::KeyLog log;
        if (!journal::parse_keylog(state.header + lines.substr(*used), log, why)) {
            *why = "a line that is not a key";
            return false;
        }
        std::vector<host::Key> keys;
        keys.reserve(log.keys.size());
        for (const journal::LoggedKey &k : log.keys) keys.push_back({k.word, k.shift});
        program::type(keys);
        state.keys += keys.size();
        if (!log.keys.empty()) state.last_key = std::time_t(log.keys.back().time);
        *used += log.whole - state.header.size();
    }
    return true;
}

// Read on from where the last read ended, one slice at most. The log is
// opened as every journal file is (folder::open_file): without blocking (a
// FIFO would hold the open, and with it every client), kept only when it
// is a regular file (a device can have no end) of a journal's size; read
// from its start again when it was replaced, cut shorter or written over
// in place (folder::Tail). A line that is not the log's is a fault, given
// back: it is read again (and is the fault again) until it is put right.
Open read_on(std::string *why) {
    std::string lines;
    const folder::Tail::Read got = state.log.read(lines, why);
    state.behind = false;
    if (got == folder::Tail::Read::missing) forget_run();
    if (got == folder::Tail::Read::missing || got == folder::Tail::Read::refused)
        return got == folder::Tail::Read::missing ? Open::missing : Open::fault;
    if (got == folder::Tail::Read::restarted) forget_run();
    size_t used = 0;
    const bool ok = take_lines(lines, &used, why);
    if (used < lines.size()) state.log.unread(lines.size() - used);
    state.behind = ok && state.log.behind();
    return ok ? Open::ok : Open::fault;
}

View fresh_view() {
    View v;
    v.screen.cells.assign(size_t(v.screen.cols * v.screen.rows), 0x0720);
    return v;
}

// What a board started afresh on the folder now shows: a new day's folder,
// or one whose key log is gone, shows nothing of what was there before.
void afresh() {
    program::stop();
    close_log();
    state.reader = notices::Reader{};
    read_notices();
    state.fresh = true;
    state.reread = false;
}

// Whether lots.csv's last record says what the log does not: the record is
// written only after the key that made its lot final is in the log, so a
// board that has taken every key has that lot final, with its head and
// weight, or a later one.
bool contradicted() {
    const notices::Facts &f = state.reader.facts;
    if (!f.lots || !state.started) return false;
    const long run = state.run + long(program::runs_begun()) - 1;
    if (f.last.run != run) return f.last.run > run;
    size_t lot = 0;
    long head = 0, weight = 0;
    if (!program::last_lot(&lot, &head, &weight) || long(lot) < f.last.lot) return true;
    return long(lot) == f.last.lot && (head != f.last.head || weight != f.last.weight);
}

// The time the figures were last current, for a view that is not: kept
// from the view before, the moment they stopped being so, or, for a board
// that never saw them current, when the log last changed.
std::time_t since(const View &v) {
    const char *now_is = status_name(v), *was = status_name(state.view);
    if (std::strcmp(now_is, "following") == 0 || std::strcmp(now_is, "waiting") == 0) return 0;
    if (std::strcmp(was, "following") == 0) return std::time(nullptr);
    if (state.view.since) return state.view.since;
    struct stat st;
    if (std::strcmp(now_is, "stopped") == 0 && state.log.opened() && stat(state.path.c_str(), &st) == 0)
        return st.st_mtime;
    return std::time(nullptr);
}

// The notices, the lock, the times; the timer set for the next notice due
// by the clock. True when that makes another view than the one shown.
bool settle(View v) {
    v.running = journal::in_use(state.dir);
    const long drafts = state.started && !v.lost ? long(program::drafts()) : 0;
    const Clock::time_point now = Clock::now();
    v.notices = notices::at(state.reader.facts, drafts, now);
    v.figures.tags = state.reader.facts.tags_of(v.figures.run, v.figures.lot);
    v.since = since(v);
    itimerspec due{};
    Clock::time_point when;
    if (notices::next_change(state.reader.facts, drafts, now, &when)) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        due.it_value.tv_sec = std::max<long long>(ns / 1000000000, 0);
        due.it_value.tv_nsec = ns < 0 ? 1 : ns % 1000000000;
        if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0) due.it_value.tv_nsec = 1;
    }
    timerfd_settime(state.timer, TFD_TIMER_ABSTIME, &due, nullptr);
    if (v == state.view) return false;
    state.view = v;
    return true;
}

// The view marked lost (its figures stand); true when that changed it.
bool lose(const std::string &why) {
    complain(why);
    View v = state.view;
    v.lost = true;
    return settle(v);
}

// Bring the program to the key log's last whole key; true when the view changed.
bool catch_up() {
    if (state.dir_wd < 0) return lose(state.dir + ": the folder is gone");
    std::string why;
    switch (read_on(&why)) {
    case Open::missing:
        // Not made yet, or removed: a board afresh on the folder.
        complain("");
        if (!state.fresh) afresh();
        return settle(fresh_view());
    case Open::fault:
        return lose(state.path + ": " + why);
    case Open::ok:
        break;
    }
    if (state.behind) {
        state.trim = true;
        return false; // the view waits for every key in the log
    }
    if (state.trim) {
        // A long log read (a day's): what its slices took goes back to the
        // system, so a board costs the same memory at any hour.
        state.trim = false;
        malloc_trim(0);
    }
    if (contradicted()) {
        const notices::LastLot &last = state.reader.facts.last;
        if (!state.reread || !(state.reread_for == last)) {
            // Read the log again from its start: what was read of it may
            // not be what it holds.
            state.reread = true;
            state.reread_for = last;
            close_log();
            if (read_on(&why) != Open::ok) return lose(state.path + ": " + why);
            if (state.behind) return false;
        }
        if (contradicted())
            return lose(state.path + ": does not give lots.csv's run " + std::to_string(last.run) + " lot " +
                        std::to_string(last.lot));
    }
    complain("");
    View v = state.started ? state.view : fresh_view();
    v.lost = false;
    if (state.started) {
        state.fresh = false;
        v.waiting = false;
        v.screen = program::screen();
        read_panels(v.screen, &v.figures); // at every key wait the panels show
        v.figures.run = state.run + long(program::runs_begun()) - 1;
        v.figures.lot = long(program::lot());
        v.last_key = state.last_key;
    }
    return settle(v);
}

constexpr uint32_t dir_events = IN_MODIFY | IN_CLOSE_WRITE | IN_OPEN | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool watch_dir() {
    state.dir_wd = inotify_add_watch(state.fd, state.dir.c_str(), dir_events);
    return state.dir_wd >= 0;
}

// The folder gone: watch the folder above it for one made (or moved in)
// under its name, and look at once, for one made already. Only while it is
// gone: the folder above can be busy (/tmp), and each of its changes would
// wake the board. Without access there, a folder gone stays lost.
void await_dir() {
    if (state.name != "." && state.name != ".." && !state.name.empty() && state.parent_wd < 0)
        state.parent_wd = inotify_add_watch(state.fd, state.parent.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

// The folder is there again: back to watching it alone.
bool dir_back() {
    if (!watch_dir()) return false;
    if (state.parent_wd >= 0) inotify_rm_watch(state.fd, state.parent_wd);
    state.parent_wd = -1;
    return true;
}

} // namespace

bool start(const std::string &dir, std::string *error) {
    state = State{};
    state.dir = dir;
    state.path = dir + "/" + journal::keylog_name;
    state.log = folder::Tail(state.path, read_slice, max_line);
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    const size_t slash = d.rfind('/');
    state.parent = slash == std::string::npos ? "." : slash == 0 ? "/" : d.substr(0, slash);
    state.name = slash == std::string::npos ? d : d.substr(slash + 1);
    state.view = fresh_view();
    state.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state.fd < 0) {
        *error = std::string("inotify: ") + std::strerror(errno);
        return false;
    }
    if (!watch_dir()) {
        *error = dir + ": cannot watch it: " + std::strerror(errno);
        close(state.fd);
        state.fd = -1;
        return false;
    }
    state.timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    read_notices();
    catch_up();
    return true;
}

int fd() { return state.fd; }

bool ready() {
    // Drain the queue; only news of the key log and of the folder counts.
    alignas(inotify_event) char buf[16384];
    bool ours = state.behind, gone = false, back = false, files = false;
    for (;;) {
        const ssize_t n = read(state.fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                ours = back = true;
            } else if (e->wd == state.dir_wd && state.dir_wd >= 0) {
                // Opened: only the key log's counts (kestavo opens it once
                // it holds the lock); the board's own reads open the others.
                const bool log = e->len && std::strcmp(e->name, journal::keylog_name) == 0;
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) gone = true;
                else if (log) ours = true;
                else if (e->mask & IN_OPEN) continue;
                else if (e->len && notices::reads(e->name)) files = true;
            } else if (e->wd == state.parent_wd && e->len && std::strcmp(e->name, state.name.c_str()) == 0) {
                back = true;
            }
        }
    }
    if (gone) {
        inotify_rm_watch(state.fd, state.dir_wd);
        state.dir_wd = -1;
        close_log();
        await_dir();
        ours = back = true;
    }
    if (back && state.dir_wd < 0 && dir_back()) {
        afresh(); // another folder, a new day's: nothing of the last one shows
        ours = true;
    } else if (files || gone) {
        read_notices();
        ours = true;
    }
    return ours && catch_up();
}

int timer() { return state.timer; }

bool tick() {
    uint64_t expired = 0;
    if (read(state.timer, &expired, sizeof expired) != sizeof expired) return false;
    return catch_up();
}

bool check() { return state.fd >= 0 && catch_up(); }

bool behind() { return state.behind; }

const View &view() { return state.view; }

size_t typed() { return state.keys; }

void stop() {
    program::stop();
    close_log();
    if (state.fd >= 0) close(state.fd);
    if (state.timer >= 0) close(state.timer);
    state = State{};
}

} // namespace board::follow
