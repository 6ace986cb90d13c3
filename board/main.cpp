// main.cpp - kestavo-board: follows the journal that `kestavo --journal DIR`
// writes and shows the figures and the operator's screen live on the web.
#include "board/follow.h"
#include "board/serve.h"
#include "board/server.h"

#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *usage = R"(usage: kestavo-board DIR [--listen ADDR:PORT]

Follows the journal that `kestavo --journal DIR` writes and shows the
figures of the panels and the operator's screen live in a web browser:
the board at /, the screen at /screen, the figures as JSON at /figures and
as events at /events. It only reads DIR.

options:
  --listen ADDR:PORT  listen there instead of 127.0.0.1:8080 (loopback);
                      another address lets anyone on that network see the
                      figures. [::1]:8080 for IPv6, port 0 for any free one
  --help              show this text
  --version           show the version

Exit status: 0 when stopped by a signal; 2 for a bad command line, a DIR
that is missing or unreadable, or an address that cannot be bound.
)";

[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "kestavo-board: %s\n", message.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char **argv) {
    std::string dir, listen = "127.0.0.1:8080";
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("kestavo-board %s\n", KESTAVO_VERSION);
            return 0;
        } else if (a == "--listen") {
            if (i + 1 >= argc) fail("--listen needs ADDR:PORT");
            listen = argv[++i];
        } else if (a.starts_with("--listen=")) {
            listen = a.substr(9);
        } else if (a.starts_with("-") && a != "-") {
            fail("unknown option " + a + " (see --help)");
        } else if (dir.empty()) {
            dir = a;
        } else {
            fail("one DIR only (see --help)");
        }
    }
    if (dir.empty()) fail("the journal's DIR is needed (see --help)");
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) fail(dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) fail(dir + ": not a directory");
    if (access(dir.c_str(), R_OK | X_OK) != 0) fail(dir + ": cannot read it: " + std::strerror(errno));

    // Signals arrive through the poll.
    sigset_t mask;
    sigemptyset(&mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&mask, sig);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int sigfd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd < 0) fail(std::string("signalfd: ") + std::strerror(errno));

    std::string error;
    if (!board::follow::start(dir, &error)) fail(error);
    if (!board::server::start(listen, board::follow::view(), &error)) fail(error);
    std::fprintf(stderr, "kestavo-board: following %s, serving http://%s/\n", dir.c_str(),
                 board::server::address().c_str());

    bool stop = false;
    std::vector<board::Watch> watches;
    watches.push_back({sigfd, POLLIN, [&](short) { stop = true; }});
    watches.push_back({board::follow::fd(), POLLIN, [](short) {
                           if (board::follow::ready()) board::server::publish(board::follow::view());
                       }});
    board::serve(watches, stop);
    board::server::stop();
    board::follow::stop();
    return 0;
}
