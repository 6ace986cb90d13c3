// main.cpp - kestavo-board: follows the journal that `kestavo --journal DIR`
// writes and shows the figures and the operator's screen live on the web.
#include "board/follow.h"
#include "board/serve.h"
#include "board/server.h"
#include "cli/cli.h"
#include "cli/status.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char *about = R"(Follows the journal that `kestavo --journal DIR` writes and shows the
figures of the panels and the operator's screen live in a web browser:
the board at /, the screen at /screen, the figures as JSON at /figures and
as events at /events. It only reads DIR.
)";

using cli::fail;

} // namespace

int main(int argc, char **argv) {
    std::string dir, listen = "127.0.0.1:8080";
    unsigned heartbeat = board::server::heartbeat_s;
    cli::parse({"kestavo-board",
                "DIR [--listen ADDR:PORT]",
                about,
                {
                    {"--listen", "ADDR:PORT",
                     "listen there instead of 127.0.0.1:8080 (loopback);\n"
                     "another address lets anyone on that network see the\n"
                     "figures. [::1]:8080 for IPv6, port 0 for any free one",
                     [&](const char *v) { listen = v; }},
                    {"--heartbeat", "SECONDS",
                     "send the pages a heartbeat this often (1 to 3600,\n"
                     "default 15); a page that hears nothing for two says\n"
                     "NOT LIVE",
                     [&](const char *v) { heartbeat = unsigned(cli::number("--heartbeat", v, 1, 3600)); }},
                },
                [&](const char *operand) {
                    if (!dir.empty()) cli::usage_error("one DIR only");
                    dir = operand;
                }},
               argc, argv);
    if (dir.empty()) cli::usage_error("the journal's DIR is needed");
    cli::readable_folder(dir);
    // Signals arrive through the poll.
    const int sigfd = cli::stop_signals();

    std::string error;
    if (!board::follow::start(dir, &error)) fail(error);
    if (!board::server::start(listen, board::follow::view(), &error, heartbeat)) fail(error);
    board::server::on_look([]() -> const board::View * {
        return board::follow::check() ? &board::follow::view() : nullptr;
    });
    cli::say("following " + dir + ", serving http://" + board::server::address() + "/");

    bool stop = false;
    std::vector<board::Watch> watches;
    watches.push_back({sigfd, POLLIN, [&](short) { stop = true; }});
    watches.push_back({board::follow::fd(), POLLIN, [](short) {
                           if (board::follow::ready()) board::server::publish(board::follow::view());
                       },
                       board::follow::behind});
    watches.push_back({board::follow::timer(), POLLIN, [](short) {
                           if (board::follow::tick()) board::server::publish(board::follow::view());
                       }});
    board::serve(watches, stop);
    board::server::stop();
    board::follow::stop();
    return exit_status::ok;
}
