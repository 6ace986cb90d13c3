// serve.h - the board's one poll: the web server, the journal's
// descriptors and the signals, with no thread for the web.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace board {

// A descriptor the loop waits on besides the server, and what to do when it
// is ready (`revents` as poll gives them).
struct Watch {
    int fd;
    short events;
    std::function<void(short revents)> ready;
    // When set and true, `ready` has more to do at once: the loop calls it
    // again (revents 0) without waiting, after serving its clients.
    std::function<bool()> more = nullptr;
};

// Wait on the server and `watches` until `stop` is set (by a watch): true.
// False, with `why`, when the wait itself fails. The server must be
// started.
bool serve(const std::vector<Watch> &watches, const bool &stop, std::string *why);

} // namespace board
