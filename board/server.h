// server.h - the board's web server: libmicrohttpd in its external event
// loop, so the key log, the clients and the timers share one poll. GET and
// HEAD of the pages, /figures and the event stream /events; everything
// served is built in and nothing a request carries changes anything.
#pragma once

#include "board/board.h"

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace board::server {

// The limits the server keeps. One client can hold only part of the
// connections, and the streams only part of them, so a page load and
// /figures always find room; when the connections are all taken, the
// oldest idle one goes, or else the newest stream of the client that holds
// the most (a display's never). A client is an address, or, behind a
// trusted proxy, the address the proxy names.
constexpr unsigned max_connections = 256;
constexpr unsigned max_per_address = 96;
constexpr unsigned max_streams = 192;
constexpr unsigned request_timeout_s = 10;      // to send a whole request, from the connection or the last answer
constexpr size_t max_header_bytes = 16 * 1024;  // request line and headers
constexpr size_t connection_memory = 40 * 1024; // the library's memory for one connection: the headers and their index
constexpr size_t max_unread_bytes = 256 * 1024; // events waiting for a client before it is dropped
constexpr unsigned heartbeat_s = 15;            // a heartbeat event to every stream this often
constexpr auto look_every = std::chrono::milliseconds(250); // requests have the follower look again, at most this often

// Parse "ADDR:PORT" ("127.0.0.1:8080", "[::1]:8080", "0.0.0.0:0"); the
// address must be numeric. False with a message otherwise.
bool parse_listen(const std::string &text, std::string *host, uint16_t *port, std::string *error);

// Who the clients are: the proxies in front (nginx) whose X-Forwarded-For
// or X-Real-IP names the client, believed from those addresses alone; and
// the displays (the TV by the ring), whose streams are never ended to make
// room for others. Numeric addresses, IPv4 or IPv6.
struct Clients {
    std::vector<std::string> trusted_proxies, displays;
};

// Listen on `listen` ("ADDR:PORT") and serve `first`, with a heartbeat
// event every `heartbeat` seconds. False with a message (bad address,
// cannot bind) and nothing started.
bool start(const std::string &listen, const View &first, std::string *error, unsigned heartbeat = heartbeat_s,
           const Clients &clients = {});
// The port bound (useful after port 0), and the address as ADDR:PORT.
uint16_t port();
std::string address();

// Add to `fds` what the server waits on (its epoll descriptor, and each
// suspended stream for a hang-up); returns how many it added.
size_t add_poll_fds(std::vector<pollfd> &fds);
// How long the server may wait, in milliseconds, -1 for ever.
int timeout_ms();
// After the poll: `fds` from the index add_poll_fds started at.
void after_poll(const pollfd *fds, size_t n);

// What the pages show now: queues the events that changed for every
// stream, wakes the streams and sends at once.
void publish(const View &v);

// Asked at each heartbeat, and before a page, /figures or a stream is
// answered (at most every `look_every`), for the view when it has changed
// (null when not): what the pages show is looked at when someone looks.
using Look = std::function<const View *()>;
void on_look(Look look);

// Streams open now (events clients), and connections.
size_t streams();
size_t connections();

// End every stream and stop.
void stop();

} // namespace board::server
