// server.cpp - the web server on libmicrohttpd's external event loop.
//
// The event stream is one shared run of bytes (the events in order, kept
// from the oldest byte a stream has not been sent); each stream holds its
// place in it, after a start of its own (the retry time and what the pages
// show now). A stream with nothing to send is suspended and resumed when
// there is news. The library, in this mode, wakes nothing on a resume, so
// every resume is followed by a run of the library here.
#include "board/server.h"

#include "board/pages.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>

namespace board::server {

namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
    MHD_Connection *connection = nullptr;
    int fd = -1;
    std::string start;     // sent before the shared events
    size_t start_sent = 0;
    uint64_t place = 0;    // next byte of the shared events to send
    bool suspended = false;
    bool ended = false;    // to be closed (dropped, hung up, or the server stops)
};

struct Chunk {
    uint64_t begin;
    std::string bytes;
};

struct State {
    MHD_Daemon *daemon = nullptr;
    int listen_fd = -1;
    uint16_t port = 0;
    std::string host;
    View view;
    std::string figures, screen; // view as JSON
    std::deque<Chunk> events;    // the shared events still owed to a stream
    uint64_t events_end = 0;
    std::list<Stream> streams;
    std::vector<Stream *> polled; // suspended streams watched for a hang-up, in poll order
    Clock::time_point last_event{};
    bool stopping = false;
    bool closed = false;          // a connection closed: run the library once more
    std::string start_error;      // the library's messages while starting
};
State state;

// ---- the shared events --------------------------------------------------

void append_event(std::string text) {
    state.events.push_back({state.events_end, std::move(text)});
    state.events_end += state.events.back().bytes.size();
    state.last_event = Clock::now();
}

std::string event(const char *name, const std::string &data) {
    std::string out = "event: ";
    out += name;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

std::string status_text(const View &v) { return v.waiting ? "waiting" : "following"; }

// Drop the events every live stream has been sent.
void trim() {
    uint64_t oldest = state.events_end;
    for (const Stream &st : state.streams)
        if (!st.ended && st.place < oldest) oldest = st.place;
    while (!state.events.empty() && state.events.front().begin + state.events.front().bytes.size() <= oldest)
        state.events.pop_front();
}

size_t unsent_in_socket(int fd) {
    int n = 0;
    if (fd < 0 || ioctl(fd, SIOCOUTQ, &n) != 0 || n < 0) return 0;
    return size_t(n);
}

size_t waiting(const Stream &st) {
    return (st.start.size() - st.start_sent) + size_t(state.events_end - st.place) + unsent_in_socket(st.fd);
}

// End a stream: the library closes it at its next run.
void end(Stream &st) {
    st.ended = true;
    if (st.fd >= 0 && !state.stopping) shutdown(st.fd, SHUT_RDWR);
}

void run_library() {
    do {
        state.closed = false;
        MHD_run(state.daemon);
    } while (state.closed);
}

// Resume every suspended stream and send.
void wake() {
    for (Stream &st : state.streams)
        if (st.suspended) {
            st.suspended = false;
            MHD_resume_connection(st.connection);
        }
    run_library();
}

ssize_t read_stream(void *cls, uint64_t, char *buf, size_t max) {
    Stream &st = *static_cast<Stream *>(cls);
    if (st.ended) return state.stopping ? MHD_CONTENT_READER_END_OF_STREAM : MHD_CONTENT_READER_END_WITH_ERROR;
    size_t n = 0;
    if (st.start_sent < st.start.size()) {
        n = std::min(max, st.start.size() - st.start_sent);
        std::memcpy(buf, st.start.data() + st.start_sent, n);
        st.start_sent += n;
        if (st.start_sent == st.start.size()) {
            std::string().swap(st.start);
            st.start_sent = 0;
        }
    }
    for (const Chunk &c : state.events) {
        if (n == max) break;
        const uint64_t end_of = c.begin + c.bytes.size();
        if (st.place >= end_of) continue;
        const size_t from = size_t(st.place - c.begin);
        const size_t k = std::min(max - n, c.bytes.size() - from);
        std::memcpy(buf + n, c.bytes.data() + from, k);
        n += k;
        st.place += k;
    }
    if (n == 0) {
        st.suspended = true;
        MHD_suspend_connection(st.connection);
        return 0;
    }
    trim();
    return ssize_t(n);
}

void free_stream(void *cls) {
    Stream *gone = static_cast<Stream *>(cls);
    // A stream can close between the poll and its answer (news of the
    // journal runs the library first): it is no longer watched.
    for (Stream *&p : state.polled)
        if (p == gone) p = nullptr;
    state.streams.remove_if([gone](const Stream &st) { return &st == gone; });
    trim();
}

// ---- answers ------------------------------------------------------------

MHD_Response *with_headers(MHD_Response *r, const char *type, const char *cache) {
    MHD_add_response_header(r, "Content-Type", type);
    MHD_add_response_header(r, "Content-Security-Policy", "default-src 'self'");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "Cache-Control", cache);
    return r;
}

MHD_Result send(MHD_Connection *c, unsigned status, std::string_view body, const char *type,
                const char *cache = "no-cache", const char *allow = nullptr) {
    MHD_Response *r = with_headers(
        MHD_create_response_from_buffer(body.size(), const_cast<char *>(body.data()), MHD_RESPMEM_MUST_COPY), type,
        cache);
    if (allow) MHD_add_response_header(r, "Allow", allow);
    const MHD_Result ok = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result open_stream(MHD_Connection *c) {
    state.streams.emplace_back();
    Stream &st = state.streams.back();
    st.connection = c;
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    st.fd = info ? info->connect_fd : -1;
    if (st.fd >= 0) {
        // Keep what the kernel holds for a slow reader small, so that the
        // events waiting for it are counted here.
        const int bytes = 64 * 1024;
        setsockopt(st.fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    st.start = "retry: 1000\n\n" + event("status", status_text(state.view)) + event("figures", state.figures) +
               event("screen", state.screen);
    st.place = state.events_end;
    MHD_Response *r = with_headers(MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, read_stream, &st,
                                                                     free_stream),
                                   "text/event-stream", "no-store");
    const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result count_header(void *cls, MHD_ValueKind, const char *key, const char *value) {
    *static_cast<size_t *>(cls) += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
    return MHD_YES;
}

MHD_Result answer(void *, MHD_Connection *c, const char *url, const char *method, const char *, const char *,
                  size_t *upload_size, void **request) {
    // The first call only says the headers are in; the answer goes at the
    // next (answered at once, the library would close the connection). A
    // body sent along is skipped.
    if (!*request) {
        *request = c;
        return MHD_YES;
    }
    if (*upload_size) {
        *upload_size = 0;
        return MHD_YES;
    }
    size_t header_bytes = std::strlen(method) + std::strlen(url) + 12;
    MHD_get_connection_values(c, MHD_HEADER_KIND, count_header, &header_bytes);
    if (header_bytes > max_header_bytes)
        return send(c, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "request headers too large\n", "text/plain");

    const std::string_view path = url;
    const char *type = nullptr;
    std::string body;
    const char *cache = "no-cache";
    if (path == "/") type = "text/html; charset=utf-8", body = board_page(state.view);
    else if (path == "/screen") type = "text/html; charset=utf-8", body = screen_page(state.view);
    else if (path == "/figures") type = "application/json", body = state.figures + "\n", cache = "no-store";
    else if (path == "/kestavo.css") type = "text/css; charset=utf-8", body = style_sheet;
    else if (path == "/kestavo.js") type = "text/javascript; charset=utf-8", body = script;
    else if (path == "/events") type = "text/event-stream", cache = "no-store";
    else return send(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");

    const std::string_view m = method;
    if (m != "GET" && m != "HEAD")
        return send(c, MHD_HTTP_METHOD_NOT_ALLOWED, "method not allowed\n", "text/plain", "no-cache", "GET, HEAD");
    if (path == "/events" && m == "GET") return open_stream(c);
    // For HEAD the library sends the headers of this same answer alone.
    return send(c, MHD_HTTP_OK, body, type, cache);
}

void connection_event(void *, MHD_Connection *, void **, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) state.closed = true;
}

void log_message(void *, const char *format, va_list ap) {
    if (state.daemon) return; // after the start the library's complaints about clients are not ours to show
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, ap);
    state.start_error = buf;
    while (!state.start_error.empty() && (state.start_error.back() == '\n' || state.start_error.back() == '.'))
        state.start_error.pop_back();
}

// Paths are compared as they were sent: nothing is decoded, so no spelling
// of another path ("/%2e%2e/", "/figures%00") can stand for one of ours.
size_t keep_as_sent(void *, MHD_Connection *, char *text) { return std::strlen(text); }

void set_view(const View &v) {
    state.view = v;
    state.figures = figures_json(v.figures);
    state.screen = screen_json(v.screen);
}

} // namespace

bool parse_listen(const std::string &text, std::string *host, uint16_t *port, std::string *error) {
    std::string h, p;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            *error = "--listen needs ADDR:PORT, as [::1]:8080";
            return false;
        }
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) {
            *error = "--listen needs ADDR:PORT, as 127.0.0.1:8080";
            return false;
        }
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    in6_addr a6;
    in_addr a4;
    if (inet_pton(AF_INET, h.c_str(), &a4) != 1 && inet_pton(AF_INET6, h.c_str(), &a6) != 1) {
        *error = "--listen: not a numeric address: " + h;
        return false;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long n = p.empty() ? 99999 : std::strtoul(p.c_str(), &end, 10);
    if (p.empty() || *end || errno || n > 65535 || p[0] == '-' || p[0] == '+') {
        *error = "--listen: not a port number: " + p;
        return false;
    }
    *host = h;
    *port = uint16_t(n);
    return true;
}

bool start(const std::string &listen, const View &first, std::string *error) {
    std::string host;
    uint16_t want = 0;
    if (!parse_listen(listen, &host, &want, error)) return false;
    sockaddr_storage addr{};
    socklen_t len = 0;
    in_addr a4;
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&addr);
        sin->sin_family = AF_INET;
        sin->sin_addr = a4;
        sin->sin_port = htons(want);
        len = sizeof *sin;
    } else {
        auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&addr);
        sin6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, host.c_str(), &sin6->sin6_addr);
        sin6->sin6_port = htons(want);
        len = sizeof *sin6;
    }
    const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (fd < 0) {
        *error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (addr.ss_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(fd, 256) != 0) {
        *error = "cannot listen on " + listen + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    state = State{};
    state.listen_fd = fd;
    state.host = host;
    state.port = ntohs(addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&addr)->sin_port
                                             : reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port);
    set_view(first);
    state.last_event = Clock::now();
    const unsigned flags = MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_EPOLL |
                           (addr.ss_family == AF_INET6 ? MHD_USE_IPv6 : 0);
    MHD_Daemon *d = MHD_start_daemon(
        flags, 0, nullptr, nullptr, answer, nullptr, MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
        max_connections, MHD_OPTION_CONNECTION_TIMEOUT, request_timeout_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        size_t(12 * 1024), MHD_OPTION_NOTIFY_CONNECTION, connection_event, nullptr, MHD_OPTION_EXTERNAL_LOGGER,
        log_message, nullptr, MHD_OPTION_UNESCAPE_CALLBACK, keep_as_sent, nullptr, MHD_OPTION_END);
    if (!d) {
        *error = "cannot start the web server on " + listen +
                 (state.start_error.empty() ? "" : ": " + state.start_error);
        close(fd);
        state = State{};
        return false;
    }
    state.daemon = d;
    return true;
}

uint16_t port() { return state.port; }

std::string address() {
    return state.host.find(':') == std::string::npos ? state.host + ":" + std::to_string(state.port)
                                                     : "[" + state.host + "]:" + std::to_string(state.port);
}

size_t streams() { return state.streams.size(); }

size_t add_poll_fds(std::vector<pollfd> &fds) {
    const size_t before = fds.size();
    const MHD_DaemonInfo *info = MHD_get_daemon_info(state.daemon, MHD_DAEMON_INFO_EPOLL_FD);
    fds.push_back({info ? info->epoll_fd : -1, POLLIN, 0});
    // A client that hangs up while suspended would be noticed only at the
    // second write after it: watch the suspended ones, to free the place now.
    state.polled.clear();
    for (Stream &st : state.streams)
        if (st.suspended && !st.ended && st.fd >= 0) {
            state.polled.push_back(&st);
            fds.push_back({st.fd, POLLRDHUP, 0});
        }
    return fds.size() - before;
}

int timeout_ms() {
    long long ms = -1;
    MHD_UNSIGNED_LONG_LONG t = 0;
    if (MHD_get_timeout(state.daemon, &t) == MHD_YES) ms = t > 86400000ULL ? 86400000LL : (long long)t;
    bool live = false;
    for (const Stream &st : state.streams) live = live || !st.ended;
    if (live) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              state.last_event + std::chrono::milliseconds(keepalive_ms) - Clock::now())
                              .count();
        const long long k = left < 0 ? 0 : left;
        if (ms < 0 || k < ms) ms = k;
    }
    return int(ms);
}

void after_poll(const pollfd *fds, size_t n) {
    bool news = false;
    for (size_t i = 1; i < n && i - 1 < state.polled.size(); i++)
        if (state.polled[i - 1] && (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            end(*state.polled[i - 1]);
            news = true;
        }
    state.polled.clear();
    bool live = false;
    for (const Stream &st : state.streams) live = live || !st.ended;
    if (live && Clock::now() - state.last_event >= std::chrono::milliseconds(keepalive_ms)) {
        append_event(":\n\n");
        news = true;
    }
    if (news) wake();
    else run_library();
}

void publish(const View &v) {
    if (!state.daemon) return;
    const bool status = v.waiting != state.view.waiting;
    const bool figures = !(v.figures == state.view.figures);
    const bool screen = !(v.screen == state.view.screen);
    if (!status && !figures && !screen) return;
    // Streams already have the screen before: they are sent what changed.
    const std::string changes = screen ? screen_changes_json(state.view.screen, v.screen) : std::string();
    set_view(v);
    if (status) append_event(event("status", status_text(v)));
    if (figures) append_event(event("figures", state.figures));
    if (screen) append_event(event("screen", changes));
    // A stream that lets too much wait for it is dropped; the others go on.
    for (Stream &st : state.streams)
        if (!st.ended && waiting(st) > max_unread_bytes) end(st);
    trim();
    wake();
}

void stop() {
    if (!state.daemon) return;
    // The library cannot stop with a stream suspended: end each and let it
    // close them first.
    state.stopping = true;
    for (Stream &st : state.streams) st.ended = true;
    wake();
    MHD_stop_daemon(state.daemon);
    close(state.listen_fd);
    state = State{};
}

} // namespace board::server
