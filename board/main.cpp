// main.cpp - kestavo-board: follows the journal that `kestavo --journal DIR`
// writes and shows the figures and the operator's screen live on the web.
#include "board/follow.h"
#include "board/serve.h"
#include "board/server.h"
#include "cli/cli.h"
#include "cli/status.h"

#include <arpa/inet.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char *about = R"(Follows the journal that `kestavo --journal DIR` writes and shows the
figures of the panels and the operator's screen live in a web browser:
the board at /, the screen at /screen, the figures as JSON at /figures and
as events at /events. It only reads DIR.
)";

using cli::fail;

// The value of `option`, a numeric address (IPv4 or IPv6), added to `to`.
void add_address(const char *option, const char *v, std::vector<std::string> &to) {
    // Sixteen bytes hold an IPv6 address, the larger of the two forms inet_pton writes here; the
    // bytes only prove that the text parses and are then dropped.
    unsigned char a[16];
    if (inet_pton(AF_INET, v, a) != 1 && inet_pton(AF_INET6, v, a) != 1)
        cli::usage_error(std::string(option) + " needs a numeric address: " + v);
    // Kept as typed, so two spellings of one IPv6 address make two entries.
    to.push_back(v);
}

} // namespace

int main(int argc, char **argv) {
    std::string dir, listen = "127.0.0.1:8080";
    unsigned heartbeat = board::server::heartbeat_s;
    // Declared before cli::parse, as the option callbacks below fill it, `listen` and `heartbeat`
    // by reference.
    board::server::Clients clients;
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
                    {"--trusted-proxy", "ADDR",
                     "a proxy in front (nginx): the client it names in\n"
                     "X-Forwarded-For or X-Real-IP is counted as the client\n"
                     "of its requests; believed only from ADDR (again for\n"
                     "more than one)",
                     [&](const char *v) { add_address("--trusted-proxy", v, clients.trusted_proxies); }},
                    {"--display", "ADDR",
                     "the page of the client ADDR (the TV by the ring) is\n"
                     "never ended to make room for other streams (again for\n"
                     "more than one)",
                     [&](const char *v) { add_address("--display", v, clients.displays); }},
                },
                [&](const char *operand) {
                    // An empty `dir` stands for no operand yet, so an empty operand counts as none
                    // and meets the check after the parse.
                    if (!dir.empty()) cli::usage_error("one DIR only");
                    dir = operand;
                }},
               argc, argv);
    if (dir.empty()) cli::usage_error("the journal's DIR is needed");
    cli::readable_folder(dir);
    // Signals arrive through the poll.
    const int sigfd = cli::stop_signals();

    std::string error;
    // The follower starts before the server, because the server is handed the view at its start
    // and that view has to have caught up with the key log.
    if (!board::follow::start(dir, &error)) fail(error);
    if (!board::server::start(listen, board::follow::view(), &error, heartbeat, clients)) fail(error);
    // A null pointer tells the server that the look found nothing new; otherwise it gets the view
    // to show.
    board::server::on_look([]() -> const board::View * {
        return board::follow::check() ? &board::follow::view() : nullptr;
    });
    cli::say("following " + dir + ", serving http://" + board::server::address() + "/");

    bool stop = false;
    std::vector<board::Watch> watches;
    // The callback holds `stop` by reference, so the flag is declared before the watches and
    // outlives them.
    watches.push_back({sigfd, POLLIN, [&](short) { stop = true; }});
    // ready() is true only when the view changed, so news that alters nothing is not published.
    // `behind` goes along as a function, to be asked afresh whether the log holds more than one
    // slice took.
    watches.push_back({board::follow::fd(), POLLIN, [](short) {
                           if (board::follow::ready()) board::server::publish(board::follow::view());
                       },
                       board::follow::behind});
    // A notice can fall due with no file touched, so the folder's descriptor alone would miss it.
    watches.push_back({board::follow::timer(), POLLIN, [](short) {
                           if (board::follow::tick()) board::server::publish(board::follow::view());
                       }});
    const bool served = board::serve(watches, stop, &error);
    // Both ends of the loop, asked for or failed, pass through these stops, in the reverse order
    // of the starts.
    board::server::stop();
    board::follow::stop();
    if (served) return exit_status::ok;
    cli::say(error);
    return exit_status::internal;
}
