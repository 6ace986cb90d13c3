// follow.cpp - the key log followed through inotify.
#include "board/follow.h"

#include "board/panels.h"
#include "board/program.h"
#include "journal/files.h"
#include "journal/keylog.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace board::follow {

namespace {

struct State {
    std::string dir, path;
    int fd = -1;
    View view;
    bool started = false; // the program runs a log
    int run = 0;
    pc::Adapter adapter = pc::Adapter::vga_colour;
    uint8_t mode = 3;
    std::vector<journal::LoggedKey> keys; // typed
    std::string complaint;                 // the last one told, so it is told once
};
State state;

void complain(const std::string &what) {
    if (what == state.complaint) return;
    state.complaint = what;
    if (!what.empty()) std::fprintf(stderr, "kestavo-board: %s\n", what.c_str());
}

std::vector<host::Key> as_keys(std::vector<journal::LoggedKey>::const_iterator from,
                               std::vector<journal::LoggedKey>::const_iterator to) {
    std::vector<host::Key> out;
    for (auto k = from; k != to; ++k) out.push_back({k->word, k->shift});
    return out;
}

bool same_key(const journal::LoggedKey &a, const journal::LoggedKey &b) {
    return a.word == b.word && a.shift == b.shift;
}

// Bring the program to the key log's last whole key; true when the view changed.
bool catch_up() {
    std::string text, why;
    if (!journal::read_whole(state.path, text, &why)) {
        // Not made yet (or being replaced): the last view stands.
        if (errno != ENOENT) complain(state.path + ": " + why);
        return false;
    }
    journal::KeyLog log;
    if (!journal::parse_keylog(text, log, &why)) {
        // A log being written for a new run can be seen before its first
        // line is whole: that is no fault, and waits like a torn line.
        if (text.find('\n') != std::string::npos) complain(state.path + ": " + why);
        return false;
    }
    complain("");
    const bool same_run = state.started && log.run == state.run && log.adapter == state.adapter &&
                          log.mode == state.mode && log.keys.size() >= state.keys.size() &&
                          std::equal(state.keys.begin(), state.keys.end(), log.keys.begin(), same_key);
    if (!same_run) {
        if (!program::start(log.adapter, log.mode)) {
            complain(state.path + ": the adapter cannot show mode " + std::to_string(log.mode));
            return false;
        }
        state.started = true;
        state.run = log.run;
        state.adapter = log.adapter;
        state.mode = log.mode;
        state.keys.clear();
    }
    program::type(as_keys(log.keys.begin() + long(state.keys.size()), log.keys.end()));
    state.keys = log.keys;

    View v = state.view;
    v.waiting = false;
    v.screen = program::screen();
    read_panels(v.screen, &v.figures); // at every key wait the panels show
    v.figures.run = state.run + long(program::runs_begun()) - 1;
    v.figures.lot = long(program::lot());
    if (v == state.view) return false;
    state.view = v;
    return true;
}

} // namespace

bool start(const std::string &dir, std::string *error) {
    state = State{};
    state.dir = dir;
    state.path = dir + "/" + journal::keylog_name;
    state.view.screen.cells.assign(size_t(state.view.screen.cols * state.view.screen.rows), 0x0720);
    state.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state.fd < 0) {
        *error = std::string("inotify: ") + std::strerror(errno);
        return false;
    }
    if (inotify_add_watch(state.fd, dir.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                              IN_ONLYDIR) < 0) {
        *error = dir + ": cannot watch it: " + std::strerror(errno);
        close(state.fd);
        state.fd = -1;
        return false;
    }
    catch_up();
    return true;
}

int fd() { return state.fd; }

bool ready() {
    // Drain the queue; only news of the key log counts.
    alignas(inotify_event) char buf[16384];
    bool ours = false;
    for (;;) {
        const ssize_t n = read(state.fd, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
            if (e->len && std::strcmp(e->name, journal::keylog_name) == 0) ours = true;
            if (e->mask & IN_Q_OVERFLOW) ours = true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return ours && catch_up();
}

const View &view() { return state.view; }

size_t typed() { return state.keys.size(); }

void stop() {
    program::stop();
    if (state.fd >= 0) close(state.fd);
    state = State{};
}

} // namespace board::follow
