// serve.cpp - the poll loop.
#include "board/serve.h"

#include "board/server.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

namespace board {

// Each round polls the watches' descriptors followed by the server's, calls the watches that are
// ready or have more to do, then gives the server its turn. `stop` is a reference read afresh, so
// a watch that sets it skips the watches after it and ends the loop once the server has run.
bool serve(const std::vector<Watch> &watches, const bool &stop, std::string *why) {
    std::vector<pollfd> fds;
    while (!stop) {
        fds.clear();
        for (const Watch &w : watches) fds.push_back({w.fd, w.events, 0});
        const size_t first = fds.size();
        const size_t n = server::add_poll_fds(fds);
        bool more = false;
        for (const Watch &w : watches) more = more || (w.more && w.more());
        const int r = poll(fds.data(), fds.size(), more ? 0 : server::timeout_ms());
        // A wait broken by a signal goes on with r at -1: only watches with more to do are called,
        // with revents 0.
        if (r < 0 && errno != EINTR) {
            *why = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        for (size_t i = 0; i < watches.size() && !stop; i++)
            if ((r > 0 && fds[i].revents) || (watches[i].more && watches[i].more()))
                watches[i].ready(r > 0 ? fds[i].revents : 0);
        // Called even after a timeout, since heartbeats and overdue requests are handled there;
        // with two watches, the server's entries start at fds[2].
        server::after_poll(fds.data() + first, n);
    }
    return true;
}

} // namespace board
