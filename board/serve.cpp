// serve.cpp - the poll loop.
#include "board/serve.h"

#include "board/server.h"

#include <poll.h>

#include <cerrno>

namespace board {

void serve(const std::vector<Watch> &watches, const bool &stop) {
    std::vector<pollfd> fds;
    while (!stop) {
        fds.clear();
        for (const Watch &w : watches) fds.push_back({w.fd, w.events, 0});
        const size_t first = fds.size();
        const size_t n = server::add_poll_fds(fds);
        const int r = poll(fds.data(), fds.size(), server::timeout_ms());
        if (r < 0 && errno != EINTR) break;
        for (size_t i = 0; r > 0 && i < watches.size() && !stop; i++)
            if (fds[i].revents) watches[i].ready(fds[i].revents);
        server::after_poll(fds.data() + first, n);
    }
}

} // namespace board
