// server.cpp - the web server on libmicrohttpd's external event loop.
//
// The event stream is one shared run of bytes (the events in order, kept
// from the oldest byte a stream has not been sent); each stream holds its
// place in it, after a start of its own (the retry time and what the pages
// show now). A stream with nothing to send is suspended and resumed when
// there is news. The library, in this mode, wakes nothing on a resume, so
// every resume is followed by a run of the library here.
//
// Every connection is known here from its start (its address, since when
// it owes a request), so that one address cannot take every place: a
// request must be whole within its time from the connection or the last
// answer however slowly its bytes come, and when the places are full the
// oldest idle connection, or a stream of the address holding the most,
// makes room.
#include "board/server.h"

#include "board/pages.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <tuple>

namespace board::server {

namespace {

using Clock = std::chrono::steady_clock;

struct Conn;

struct Stream {
    MHD_Connection *connection = nullptr;
    Conn *conn = nullptr;  // its connection, while both are there
    int fd = -1;
    std::string start;     // sent before the shared events
    size_t start_sent = 0;
    uint64_t place = 0;    // next byte of the shared events to send
    bool suspended = false;
    bool ended = false;    // to be closed (dropped, hung up, or the server stops)
};

struct Conn {
    MHD_Connection *connection = nullptr;
    int fd = -1;
    std::string peer;          // the address it connects from, numeric
    std::string address;       // the client's: the peer's, or the one a trusted proxy names
    bool display = false;      // a display's: its stream is never ended to make room
    Clock::time_point since;   // waiting for a request since
    bool busy = false;         // a request's headers are in; not yet answered whole
    bool dropped = false;      // shut down here, the library to close it
    Stream *stream = nullptr;
    const char *target = nullptr; // the request target as the library first saw it, and its length
    size_t target_length = 0;
};

struct Chunk {
    uint64_t begin;
    std::string bytes;
};

void set_view(const View &v);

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
    std::list<Conn> conns;        // in the order they came
    unsigned heartbeat_s = server::heartbeat_s;
    Clock::time_point last_heartbeat{};
    bool resume = false;          // a stream dropped during a run: resume the suspended ones after it
    std::vector<Stream *> polled; // suspended streams watched for a hang-up, in poll order
    bool stopping = false;
    bool closed = false;          // a connection closed: run the library once more
    std::string start_error;      // the library's messages while starting
    std::vector<std::string> trusted, displays; // the addresses of the options, numeric as numeric_address gives them
    Look look;                    // asks the follower to look again
    Clock::time_point looked{};   // when a request last had it look
};
State state;

// ---- the shared events --------------------------------------------------

void append_event(std::string text) {
    state.events.push_back({state.events_end, std::move(text)});
    state.events_end += state.events.back().bytes.size();
}

std::string event(const char *name, const std::string &data) {
    std::string out = "event: ";
    out += name;
    out += "\ndata: ";
    out += data;
    out += "\n\n";
    return out;
}

std::string heartbeat() { return event("heartbeat", std::to_string(state.heartbeat_s)); }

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

void resume_all() {
    for (Stream &st : state.streams)
        if (st.suspended) {
            st.suspended = false;
            MHD_resume_connection(st.connection);
        }
}

void run_library() {
    do {
        state.closed = false;
        MHD_run(state.daemon);
        if (state.resume) {
            state.resume = false;
            state.closed = true;
            resume_all();
        }
    } while (state.closed);
}

// Resume every suspended stream and send.
void wake() {
    resume_all();
    run_library();
}

// ---- places -------------------------------------------------------------

Conn *conn_of(MHD_Connection *c) {
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Conn *>(info->socket_context) : nullptr;
}

// Close a connection from here: the library sees it shut at its next run
// (a suspended stream when it is resumed).
void drop(Conn &k) {
    if (k.dropped) return;
    k.dropped = true;
    if (k.stream) {
        end(*k.stream);
        state.resume = true;
    } else if (k.fd >= 0) {
        shutdown(k.fd, SHUT_RDWR);
    }
}

// The newest stream of the address that holds the most streams (of those
// holding as many, the one whose newest came last), a display's never:
// the page that has been watched longest is the one kept.
Conn *stream_to_drop() {
    struct Held {
        const std::string *address;
        size_t count;
        Conn *newest;
    };
    std::vector<Held> held;
    for (const Stream &st : state.streams) {
        if (st.ended || !st.conn || st.conn->display) continue;
        auto at = std::find_if(held.begin(), held.end(), [&](const Held &h) { return *h.address == st.conn->address; });
        if (at == held.end()) held.push_back({&st.conn->address, 1, st.conn});
        else at->count++, at->newest = st.conn;
    }
    Conn *victim = nullptr;
    size_t most = 0;
    for (const Stream &st : state.streams) {
        // In the order the streams came: the last of the most-holding addresses' newest wins.
        if (st.ended || !st.conn || st.conn->display) continue;
        for (const Held &h : held)
            if (h.newest == st.conn && h.count >= most) most = h.count, victim = st.conn;
    }
    return victim;
}

// The places are full: make room for `newest`, dropping the oldest idle
// connection, else a stream of the address that holds the most, else the
// newest itself.
void make_room(Conn &newest) {
    Conn *victim = nullptr;
    for (Conn &k : state.conns)
        if (&k != &newest && !k.busy && !k.stream && !k.dropped && (!victim || k.since < victim->since)) victim = &k;
    if (!victim) victim = stream_to_drop();
    drop(victim ? *victim : newest);
}

size_t live_conns() {
    size_t n = 0;
    for (const Conn &k : state.conns) n += !k.dropped;
    return n;
}

size_t live_streams() {
    size_t n = 0;
    for (const Stream &st : state.streams) n += !st.ended;
    return n;
}

// Drop the connections whose request is not whole in time; the time until
// the next one is due, -1 for none.
long long expire_requests() {
    const auto now = Clock::now();
    const auto limit = std::chrono::seconds(request_timeout_s);
    long long next = -1;
    for (Conn &k : state.conns) {
        if (k.busy || k.dropped || k.stream) continue;
        if (now - k.since >= limit) {
            drop(k);
            state.closed = true;
            continue;
        }
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(k.since + limit - now).count() + 1;
        if (next < 0 || ms < next) next = ms;
    }
    return next;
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
    if (gone->conn) gone->conn->stream = nullptr;
    // A stream can close between the poll and its answer (news of the
    // journal runs the library first): it is no longer watched.
    for (Stream *&p : state.polled)
        if (p == gone) p = nullptr;
    state.streams.remove_if([gone](const Stream &st) { return &st == gone; });
    trim();
}

// ---- answers ------------------------------------------------------------

// What the pages show now: queues the events that changed for every
// stream (a stream that lets too much wait for it is dropped); true when
// something changed and the streams are to be woken.
bool update(const View &v) {
    const bool status = status_name(v) != status_name(state.view);
    const bool figures = figures_json(v) != state.figures;
    const bool screen = !(v.screen == state.view.screen);
    if (!status && !figures && !screen) return false;
    // Streams already have the screen before: they are sent what changed.
    const std::string changes = screen ? screen_changes_json(state.view.screen, v.screen) : std::string();
    set_view(v);
    if (status) append_event(event("status", status_name(v)));
    if (figures || status) append_event(event("figures", state.figures));
    if (screen) append_event(event("screen", changes));
    for (Stream &st : state.streams)
        if (!st.ended && waiting(st) > max_unread_bytes) end(st);
    trim();
    return true;
}

// Have the follower look again (whether a kestavo has the journal, say)
// before a page, /figures or a stream is answered, at most every
// `look_every`; inside a run of the library, whose streams are resumed
// after it.
void look_for_request() {
    if (!state.look) return;
    const auto now = Clock::now();
    if (now - state.looked < look_every) return;
    state.looked = now;
    if (const View *v = state.look())
        if (update(*v)) state.resume = true;
}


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
    if (live_streams() >= max_streams)
        if (Conn *victim = stream_to_drop()) drop(*victim);
    state.streams.emplace_back();
    Stream &st = state.streams.back();
    st.connection = c;
    st.conn = conn_of(c);
    if (st.conn) st.conn->stream = &st;
    const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    st.fd = info ? info->connect_fd : -1;
    if (st.fd >= 0) {
        // Keep what the kernel holds for a slow reader small, so that the
        // events waiting for it are counted here.
        const int bytes = 64 * 1024;
        setsockopt(st.fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    st.start = "retry: 1000\n\n" + heartbeat() + event("status", status_name(state.view)) +
               event("figures", state.figures) + event("screen", state.screen);
    st.place = state.events_end;
    MHD_Response *r = with_headers(MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, read_stream, &st,
                                                                     free_stream),
                                   "text/event-stream", "no-store");
    // A proxy in front (nginx) sends the events on as they come.
    MHD_add_response_header(r, "X-Accel-Buffering", "no");
    const MHD_Result ok = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return ok;
}

MHD_Result count_header(void *cls, MHD_ValueKind, const char *key, const char *value) {
    *static_cast<size_t *>(cls) += std::strlen(key) + (value ? std::strlen(value) : 0) + 4;
    return MHD_YES;
}

bool same_name(const char *a, size_t n, const char *b) { return n == std::strlen(b) && strncasecmp(a, b, n) == 0; }

// What is wrong with a request the library has taken, before it is
// answered; empty when nothing. The library keeps the request line and the
// headers in place, each cut at its end: a NUL sent inside the target or a
// header shows as bytes left between the end of what it reports and the
// start of the next part, or the end of the head it counted (and a folded
// header likewise). Every line must end as the request line does (LF, or
// CR LF), so that a line the library takes for the empty one that ends the
// head (one that begins with a NUL or a colon) shows as more bytes after
// the last header than two line ends.
std::string refusal(MHD_Connection *c, const Conn *k, const char *url, const char *method, const char *version) {
    if (k && k->target == url && size_t(url - method) != std::strlen(method) + 1) return "a NUL in the method";
    if (k && k->target == url && size_t(version - url) != k->target_length + 1) return "a NUL in the target";
    if (k && k->target && std::memchr(k->target, '\r', k->target_length)) return "a CR in the target";
    struct Count {
        size_t host = 0, length = 0, coding = 0;
        bool body = false;
        const char *after = nullptr; // the end of the request line, then of the last value
        size_t line_end = 0;         // the bytes of the request line's line end
        std::string fault;
    } count;
    count.after = version + std::strlen(version);
    MHD_get_connection_values_n(
        c, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, size_t key_size, const char *value, size_t value_size) {
            Count &n = *static_cast<Count *>(cls);
            const size_t gap = size_t(key - n.after);
            if (gap != 1 && gap != 2) n.fault = "a NUL or a fold in a header";
            else if (n.line_end && gap != n.line_end) n.fault = "line ends of two kinds";
            n.line_end = gap;
            n.after = value ? value + value_size : key + key_size;
            if (std::memchr(key, '\r', key_size) || (value && std::memchr(value, '\r', value_size)))
                n.fault = "a CR in a header";
            if (key_size == 0) n.fault = "a header without a name";
            // RFC 9112: whitespace before the colon is answered 400 (a proxy
            // that took the name without it would read another request).
            if (std::memchr(key, ' ', key_size) || std::memchr(key, '\t', key_size))
                n.fault = "a blank in a header's name";
            if (value_size && value > key + key_size) {
                // Between the name and its value: its colon (cut) and blanks alone.
                for (const char *p = key + key_size + 1; p < value; p++)
                    if (*p != ' ' && *p != '\t') n.fault = "a NUL in a header's name";
            }
            if (same_name(key, key_size, "Host")) n.host++;
            if (same_name(key, key_size, "Content-Length")) {
                n.length++;
                for (size_t i = 0; i < value_size; i++) n.body = n.body || (value[i] >= '1' && value[i] <= '9');
            }
            if (same_name(key, key_size, "Transfer-Encoding")) n.coding++;
            return MHD_YES;
        },
        &count);
    const Count &n = count;
    if (!n.fault.empty()) return n.fault;
    // After the last line, its line end and the empty line alone.
    const MHD_ConnectionInfo *head = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    const size_t rest = head ? head->header_size - size_t(n.after - method) : 0;
    if (head && (n.line_end ? rest != 2 * n.line_end : rest != 2 && rest != 4)) return "a NUL or a fold in a header";
    if (n.length > 1) return "Content-Length more than once";
    if (n.length && n.coding) return "Content-Length with Transfer-Encoding";
    const std::string_view m = method;
    if ((m == "GET" || m == "HEAD") && (n.body || n.coding)) return "a body with " + std::string(m);
    if (std::strcmp(version, MHD_HTTP_VERSION_1_1) == 0 ? n.host != 1 : n.host > 1) return "not one Host";
    return {};
}

bool listed(const std::vector<std::string> &addresses, const std::string &a) {
    return std::find(addresses.begin(), addresses.end(), a) != addresses.end();
}

// The connections `address` holds now.
size_t held_by(const std::string &address) {
    size_t n = 0;
    for (const Conn &k : state.conns) n += !k.dropped && k.address == address;
    return n;
}

// `text` as one numeric address in the form numeric_address gives; empty
// when it is none.
std::string canonical(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    const std::string t(text);
    in_addr a4;
    in6_addr a6;
    char buf[INET6_ADDRSTRLEN] = "";
    if (inet_pton(AF_INET, t.c_str(), &a4) == 1) inet_ntop(AF_INET, &a4, buf, sizeof buf);
    else if (inet_pton(AF_INET6, t.c_str(), &a6) == 1) inet_ntop(AF_INET6, &a6, buf, sizeof buf);
    return buf;
}

// The client a trusted proxy names: X-Forwarded-For read from its end
// (what the proxy itself added), past the trusted proxies in front of it,
// else X-Real-IP; empty when neither names one. Only ever asked of a
// connection from a trusted proxy: anyone else could name any address.
std::string forwarded_client(MHD_Connection *c) {
    struct Found {
        std::string forwarded, real;
        size_t forwarded_count = 0, real_count = 0;
    } found;
    MHD_get_connection_values_n(
        c, MHD_HEADER_KIND,
        [](void *cls, MHD_ValueKind, const char *key, size_t key_size, const char *value, size_t value_size) {
            Found &f = *static_cast<Found *>(cls);
            const std::string_view v(value ? value : "", value ? value_size : 0);
            if (same_name(key, key_size, "X-Forwarded-For")) {
                // Several lines are one list, in order.
                f.forwarded += f.forwarded.empty() ? std::string(v) : "," + std::string(v);
                f.forwarded_count++;
            } else if (same_name(key, key_size, "X-Real-IP")) {
                f.real = std::string(v);
                f.real_count++;
            }
            return MHD_YES;
        },
        &found);
    std::string_view list = found.forwarded;
    while (!list.empty()) {
        const size_t comma = list.rfind(',');
        const std::string a = canonical(comma == std::string_view::npos ? list : list.substr(comma + 1));
        if (a.empty()) break; // not an address: nothing further left is to be believed
        if (!listed(state.trusted, a)) return a;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
    }
    return found.forwarded_count == 0 && found.real_count == 1 ? canonical(found.real) : std::string();
}

MHD_Result answer(void *, MHD_Connection *c, const char *url, const char *method, const char *version, const char *,
                  size_t *upload_size, void **) {
    // The first call only says the headers are in; the answer goes at the
    // next (answered at once, the library closes the connection after it,
    // which is what a refusal wants). Another method than GET and HEAD is
    // answered at once too: its body, which nothing here reads, is not
    // waited for.
    Conn *k = conn_of(c);
    const std::string_view m = method;
    if (k && !k->busy) {
        k->busy = true;
        if (!refusal(c, k, url, method, version).empty())
            return send(c, MHD_HTTP_BAD_REQUEST, "bad request\n", "text/plain");
        if (listed(state.trusted, k->peer)) {
            // Counted as the client the proxy names, from now on.
            const std::string client = forwarded_client(c);
            k->address = client.empty() ? k->peer : client;
            k->display = listed(state.displays, k->address);
            if (held_by(k->address) > max_per_address)
                return send(c, MHD_HTTP_SERVICE_UNAVAILABLE, "too many connections from one client\n", "text/plain");
        }
        if (m == "GET" || m == "HEAD") return MHD_YES;
    }
    if (*upload_size) {
        *upload_size = 0;
        return MHD_YES;
    }
    size_t header_bytes = std::strlen(method) + std::strlen(url) + 12;
    MHD_get_connection_values(c, MHD_HEADER_KIND, count_header, &header_bytes);
    if (header_bytes > max_header_bytes)
        return send(c, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "request headers too large\n", "text/plain");

    std::string_view path = url;
    // The absolute form, as sent to a proxy: this server is the one meant.
    if (path.size() >= 7 && strncasecmp(url, "http://", 7) == 0) {
        const size_t slash = path.find('/', 7);
        path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
    }
    const char *type = nullptr;
    std::string body;
    const char *cache = "no-cache";
    if (path == "/" || path == "/screen" || path == "/figures" || path == "/events") look_for_request();
    if (path == "/") type = "text/html; charset=utf-8", body = board_page(state.view, state.heartbeat_s);
    else if (path == "/screen") type = "text/html; charset=utf-8", body = screen_page(state.view, state.heartbeat_s);
    else if (path == "/figures") type = "application/json", body = state.figures + "\n", cache = "no-store";
    else if (path == "/kestavo.css") type = "text/css; charset=utf-8", body = style_sheet;
    else if (path == "/kestavo.js") type = "text/javascript; charset=utf-8", body = script;
    else if (path == "/events") type = "text/event-stream", cache = "no-store";
    else return send(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");

    if (m != "GET" && m != "HEAD")
        return send(c, MHD_HTTP_METHOD_NOT_ALLOWED, "method not allowed\n", "text/plain", "no-cache", "GET, HEAD");
    if (path == "/events" && m == "GET") return open_stream(c);
    // For HEAD the library sends the headers of this same answer alone.
    return send(c, MHD_HTTP_OK, body, type, cache);
}

std::string numeric_address(const sockaddr *a) {
    char buf[INET6_ADDRSTRLEN] = "?";
    if (a && a->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a)->sin_addr, buf, sizeof buf);
    else if (a && a->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(a)->sin6_addr, buf, sizeof buf);
    return buf;
}

void connection_event(void *, MHD_Connection *c, void **context, MHD_ConnectionNotificationCode code) {
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        state.conns.emplace_back();
        Conn &k = state.conns.back();
        k.connection = c;
        k.since = Clock::now();
        if (const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD))
            k.fd = info->connect_fd;
        if (const MHD_ConnectionInfo *info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
            k.peer = numeric_address(info->client_addr);
        k.address = k.peer;
        k.display = listed(state.displays, k.address);
        *context = &k;
        // A trusted proxy carries many clients: each is counted once its
        // request names it.
        if (!listed(state.trusted, k.peer) && held_by(k.address) > max_per_address) drop(k);
        else if (live_conns() > max_connections) make_room(k);
        return;
    }
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        state.closed = true;
        Conn *gone = static_cast<Conn *>(*context);
        if (!gone) return;
        if (gone->stream) gone->stream->conn = nullptr;
        state.conns.remove_if([gone](const Conn &k) { return &k == gone; });
        *context = nullptr;
    }
}

// A request answered whole (or given up): the connection waits for the next.
void request_done(void *, MHD_Connection *c, void **, MHD_RequestTerminationCode) {
    if (Conn *k = conn_of(c)) {
        k->busy = false;
        k->since = Clock::now();
        k->target = nullptr;
    }
}

// The target as sent, before the library cuts its query off: its length
// shows a NUL inside it.
void *saw_target(void *, const char *uri, MHD_Connection *c) {
    if (Conn *k = conn_of(c)) {
        k->target = uri;
        k->target_length = std::strlen(uri);
    }
    return nullptr;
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
    state.figures = figures_json(v);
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

bool start(const std::string &listen, const View &first, std::string *error, unsigned heartbeat,
           const Clients &clients) {
    std::vector<std::string> trusted, displays;
    for (const auto &[from, to, what] : {std::tuple{&clients.trusted_proxies, &trusted, "--trusted-proxy"},
                                        std::tuple{&clients.displays, &displays, "--display"}})
        for (const std::string &a : *from) {
            const std::string c = canonical(a);
            if (c.empty() || c != canonical(c)) {
                *error = std::string(what) + ": not a numeric address: " + a;
                return false;
            }
            to->push_back(c);
        }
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
    state.trusted = std::move(trusted);
    state.displays = std::move(displays);
    state.heartbeat_s = heartbeat ? heartbeat : 1;
    state.last_heartbeat = Clock::now();
    const unsigned flags = MHD_USE_ERROR_LOG | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_EPOLL |
                           (addr.ss_family == AF_INET6 ? MHD_USE_IPv6 : 0);
    MHD_Daemon *d = MHD_start_daemon(
        flags, 0, nullptr, nullptr, answer, nullptr, MHD_OPTION_LISTEN_SOCKET, fd,
        // The library's own limit stands above ours, so that a connection
        // over ours is still taken and room made for it here: at the
        // library's limit a new one would wait unseen in the kernel.
        // The limit per address is kept here: a trusted proxy's clients
        // are told apart only once their request is in.
        MHD_OPTION_CONNECTION_LIMIT, max_connections + 16,
        MHD_OPTION_CONNECTION_TIMEOUT, request_timeout_s, MHD_OPTION_CONNECTION_MEMORY_LIMIT, connection_memory,
        MHD_OPTION_NOTIFY_CONNECTION, connection_event, nullptr, MHD_OPTION_NOTIFY_COMPLETED, request_done, nullptr,
        MHD_OPTION_URI_LOG_CALLBACK, saw_target, nullptr, MHD_OPTION_EXTERNAL_LOGGER, log_message, nullptr,
        MHD_OPTION_UNESCAPE_CALLBACK, keep_as_sent, nullptr, MHD_OPTION_END);
    if (!d) {
        *error = "cannot start the web server on " + listen + (state.start_error.empty() ? "" : ": " + state.start_error);
        close(fd);
        state = State{};
        return false;
    }
    state.daemon = d;
    return true;
}

uint16_t port() { return state.port; }

std::string address() { return state.host.find(':') == std::string::npos ? state.host + ":" + std::to_string(state.port)
                                                                     : "[" + state.host + "]:" + std::to_string(state.port); }

size_t streams() { return state.streams.size(); }

size_t connections() { return state.conns.size(); }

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
    if (live_streams()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              state.last_heartbeat + std::chrono::seconds(state.heartbeat_s) - Clock::now())
                              .count();
        const long long k = left < 0 ? 0 : left;
        if (ms < 0 || k < ms) ms = k;
    }
    const long long due = expire_requests();
    if (due >= 0 && (ms < 0 || due < ms)) ms = due;
    if (state.closed) ms = 0;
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
    const auto now = Clock::now();
    if (live_streams() && now - state.last_heartbeat >= std::chrono::seconds(state.heartbeat_s)) {
        // Every stream hears it, whatever else it heard: a page that hears
        // nothing for two of them knows the board is not live. The
        // follower looks again first: a kestavo ended is said by then.
        state.last_heartbeat = now;
        if (state.look)
            if (const View *v = state.look()) update(*v);
        append_event(heartbeat());
        news = true;
    } else if (!live_streams()) {
        state.last_heartbeat = now;
    }
    expire_requests();
    if (news) wake();
    else run_library();
}

void publish(const View &v) {
    if (!state.daemon) return;
    if (update(v)) wake();
}

void on_look(Look look) { state.look = std::move(look); }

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
