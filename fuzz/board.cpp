// board.cpp - fuzz_board: the board's web server sent any bytes as a
// request, from a client on loopback, as a stranger on the network can.
//
// The server runs in this process on its own loop, with the client's
// address as a trusted proxy's; each input is one connection: the bytes are sent and the answer read until the server
// waits (for more of the request, the next one, or news for a stream),
// then the client hangs up. Checked:
//  - the server answers or closes, and once the client has gone holds no
//    connection and no stream;
//  - the first answer is a status line of HTTP/1.1, and a 200 carries the
//    security headers, to GET or HEAD of a path the board serves (as sent,
//    or in the absolute form, before any query; the absolute form without
//    a path is /);
//  - no 200 to a request the board must refuse, read here from the bytes
//    themselves: a NUL or a CR of its own in the request line or the
//    headers, a header line the library would take for the end of the head,
//    a header without a name, a folded header, Content-Length more than once or with
//    Transfer-Encoding, a body on GET or HEAD, HTTP/1.1 without exactly one
//    Host (another version with more than one).
#include "board/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void broken(const char *what, const std::string &request, const std::string &answer = {}) {
    std::fprintf(stderr, "broken rule: %s\nrequest: %s\nanswer: %s\n", what, request.c_str(), answer.c_str());
    std::abort();
}

bool same_name(std::string_view a, const char *b) {
    return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The lines of the request's head (the request line, then the headers)
// without their line ends (before the request line, empty lines and lines
// that begin with a NUL are passed over, as the library passes them over),
// up to the empty line, or up to a header line
// that begins with a NUL or is a colon alone, which the library takes for
// the empty line (`early`); false when it has none. `mixed`: a line after the
// request line ended by LF alone where the request line's ended by CR LF.
bool head_lines(const std::string &request, std::vector<std::string> &lines, bool *bare_cr, bool *early, bool *mixed) {
    *bare_cr = *early = *mixed = false;
    bool crlf = false;
    size_t start = 0; // the request line's, past what is passed over
    for (;;) {
        const size_t end = request.find('\n', start);
        if (end == std::string::npos) return false;
        if (end > start && request[start] != '\0' && request.compare(start, 2, "\r\n") != 0) break;
        start = end + 1;
    }
    for (size_t at = start;;) {
        const size_t end = request.find('\n', at);
        if (end == std::string::npos) return false;
        std::string line = request.substr(at, end - at);
        const bool cr = line.ends_with('\r');
        if (cr) line.pop_back();
        at = end + 1;
        if (line.find('\r') != std::string::npos) *bare_cr = true;
        if (lines.empty()) crlf = cr;
        else if (crlf && !cr) *mixed = true;
        if (!lines.empty() && line.empty()) return true;
        if (!lines.empty() && (line[0] == '\0' || line == ":")) {
            *early = true;
            return true;
        }
        lines.push_back(line);
    }
}

// Why a request must not be answered 200, or empty.
std::string must_refuse(const std::string &request) {
    std::vector<std::string> lines;
    bool bare_cr = false, early = false, mixed = false;
    if (!head_lines(request, lines, &bare_cr, &early, &mixed)) return "no whole head";
    if (bare_cr) return "a CR of its own";
    // The library cuts each line at its end in place, leaving NULs where
    // the line ends were: a NUL, or a line it takes for the head's end,
    // shows to the board as bytes more than the line ends take, which
    // a LF alone after CR LF lines can make up for.
    if (early && !mixed) return "a line the library takes for the end of the head";
    size_t host = 0, length = 0, coding = 0;
    bool body = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        if (l.find('\0') != std::string::npos && (i == 0 || !mixed)) return "a NUL";
        if (i == 0) continue;
        if (l[0] == ' ' || l[0] == '\t') return "a folded header";
        if (l[0] == ':') return "a header without a name";
        const size_t colon = l.find(':');
        const std::string_view name = std::string_view(l).substr(0, colon);
        const std::string_view value = colon == std::string::npos ? std::string_view() : std::string_view(l).substr(colon + 1);
        if (same_name(name, "Host")) host++;
        if (same_name(name, "Content-Length")) {
            length++;
            body = body || value.find_first_of("123456789") != std::string_view::npos;
        }
        if (same_name(name, "Transfer-Encoding")) coding++;
    }
    if (length > 1) return "Content-Length twice";
    if (length && coding) return "Content-Length with Transfer-Encoding";
    const std::string &first = lines[0];
    const std::string method = first.substr(0, first.find(' '));
    if ((method == "GET" || method == "HEAD") && (body || coding)) return "a body with GET or HEAD";
    const bool v11 = first.ends_with(" HTTP/1.1");
    if (v11 ? host != 1 : host > 1) return "not one Host";
    return {};
}

// The request line (the first line of the head, blank lines before it
// passed over) asks GET or HEAD of a path the board serves.
bool served(const std::string &request) {
    std::vector<std::string> lines;
    bool bare_cr, early, mixed;
    head_lines(request, lines, &bare_cr, &early, &mixed);
    if (lines.empty()) return false;
    const std::string line = lines[0];
    const size_t sp = line.find(' ');
    if (sp == std::string::npos) return false;
    const std::string method = line.substr(0, sp);
    if (method != "GET" && method != "HEAD") return false;
    std::string target = line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1);
    target = target.substr(0, target.find('?'));
    if (target.size() >= 7 && strncasecmp(target.c_str(), "http://", 7) == 0) {
        const size_t slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    for (const char *path : {"/", "/screen", "/figures", "/kestavo.css", "/kestavo.js", "/events"})
        if (target == path) return true;
    return false;
}

void check_answer(const std::string &request, const std::string &answer) {
    if (answer.empty()) return; // closed without a word
    if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) broken("not a status line", request, answer);
    const std::string status = answer.substr(9, 3);
    if (status != "200") return;
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    if (head.find("\r\nContent-Security-Policy: default-src 'self'\r\n") == std::string::npos ||
        head.find("\r\nX-Content-Type-Options: nosniff") == std::string::npos)
        broken("a 200 without the security headers", request, answer);
    if (!served(request)) broken("a 200 to what the board does not serve", request, answer);
    if (const std::string why = must_refuse(request); !why.empty())
        broken(("a 200 to a request it must refuse: " + why).c_str(), request, answer);
}

using Clock = std::chrono::steady_clock;

// One connection: the request sent and the answer read until nothing more
// happens (the server waits for the rest of a request, or for the next, or
// an event stream for news), then the client hangs up; the server run
// meanwhile, until it holds nothing.
std::string exchange(const std::string &request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) broken("no socket", request);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(board::server::port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && errno != EINPROGRESS)
        broken("cannot connect", request);
    std::string answer;
    size_t sent = 0;
    bool open = true;
    const auto deadline = Clock::now() + std::chrono::seconds(8);
    while (open || board::server::connections() || board::server::streams()) {
        if (Clock::now() > deadline) broken("the board held the connection", request, answer);
        std::vector<pollfd> fds;
        board::server::add_poll_fds(fds);
        const size_t ours = fds.size();
        if (open) fds.push_back({fd, short(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0});
        const int wait = board::server::timeout_ms();
        const int ready = poll(fds.data(), fds.size(), wait < 0 || wait > 1 ? 1 : wait);
        board::server::after_poll(fds.data(), ours);
        if (!open) continue;
        ssize_t n = 0;
        if (sent < request.size()) {
            n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += size_t(n);
            else if (errno != EAGAIN && errno != EINTR) sent = request.size(); // closed by the server
        }
        char buf[65536];
        bool ended = false;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, size_t(n));
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) ended = true;
        if (ended || (ready == 0 && wait != 0 && sent == request.size())) {
            close(fd);
            open = false;
        }
    }
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::string error;
    board::View view;
    view.screen.cells.assign(80 * 25, 0x0720);
    // The client is a trusted proxy (as nginx in front), so that the
    // addresses its requests name are read too.
    board::server::Clients clients;
    clients.trusted_proxies = {"127.0.0.1", "::1"};
    clients.displays = {"192.0.2.7"};
    if (!board::server::start("127.0.0.1:0", view, &error, board::server::heartbeat_s, clients)) {
        std::fprintf(stderr, "fuzz_board: %s\n", error.c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string request(reinterpret_cast<const char *>(data), size);
    check_answer(request, exchange(request));
    return 0;
}
