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
State s;

void complain(const std::string &what) {
    if (what == s.complaint) return;
    s.complaint = what;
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
    if (!journal::read_whole(s.path, text, &why)) {
        // Not made yet (or being replaced): the last view stands.
        if (errno != ENOENT) complain(s.path + ": " + why);
        return false;
    }
    journal::KeyLog log;
    if (!journal::parse_keylog(text, log, &why)) {
        // A log being written for a new run can be seen before its first
        // line is whole: that is no fault, and waits like a torn line.
        if (text.find('\n') != std::string::npos) complain(s.path + ": " + why);
        return false;
    }
    complain("");
    const bool same_run = s.started && log.run == s.run && log.adapter == s.adapter && log.mode == s.mode &&
                          log.keys.size() >= s.keys.size() &&
                          std::equal(s.keys.begin(), s.keys.end(), log.keys.begin(), same_key);
    if (!same_run) {
        if (!program::start(log.adapter, log.mode)) {
            complain(s.path + ": the adapter cannot show mode " + std::to_string(log.mode));
            return false;
        }
        s.started = true;
        s.run = log.run;
        s.adapter = log.adapter;
        s.mode = log.mode;
        s.keys.clear();
    }
    program::type(as_keys(log.keys.begin() + long(s.keys.size()), log.keys.end()));
    s.keys = log.keys;

    View v = s.view;
    v.waiting = false;
    v.screen = program::screen();
    read_panels(v.screen, &v.figures); // at every key wait the panels show
    v.figures.run = s.run + long(program::runs_begun()) - 1;
    v.figures.lot = long(program::lot());
    if (v == s.view) return false;
    s.view = v;
    return true;
}

} // namespace

bool start(const std::string &dir, std::string *error) {
    s = State{};
    s.dir = dir;
    s.path = dir + "/" + journal::keylog_name;
    s.view.screen.cells.assign(size_t(s.view.screen.cols * s.view.screen.rows), 0x0720);
    s.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.fd < 0) {
        *error = std::string("inotify: ") + std::strerror(errno);
        return false;
    }
    if (inotify_add_watch(s.fd, dir.c_str(),
                          IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                              IN_ONLYDIR) < 0) {
        *error = dir + ": cannot watch it: " + std::strerror(errno);
        close(s.fd);
        s.fd = -1;
        return false;
    }
    catch_up();
    return true;
}

int fd() { return s.fd; }

bool ready() {
    // Drain the queue; only news of the key log counts.
    alignas(inotify_event) char buf[16384];
    bool ours = false;
    for (;;) {
        const ssize_t n = read(s.fd, buf, sizeof buf);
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

const View &view() { return s.view; }

size_t typed() { return s.keys.size(); }

void stop() {
    program::stop();
    if (s.fd >= 0) close(s.fd);
    s = State{};
}

} // namespace board::follow
