// http.h - a plain socket client for the board's tests: send any bytes,
// read what comes back within a time, and split an answer into its status,
// headers and body (only as far as the tests need to look at them).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace http {

// A connection to 127.0.0.1:port; -1 when refused. `rcvbuf` shrinks the
// receive buffer (for a client that does not read). `from` is the address
// to come from: any of 127.0.0.0/8 is this machine, and to the server
// another client machine. Without waiting (`wait` false) the connection
// may still be on its way when this returns.
inline int connect_to(uint16_t port, int rcvbuf = 0, const char *from = nullptr, bool wait = true) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    if (rcvbuf) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (from) {
        inet_pton(AF_INET, from, &a.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
    }
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 && (wait || errno != EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool send_all(int fd, const std::string &bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// Read until the peer closes, `until` appears, or `ms` pass. `closed` says
// whether the peer closed (or reset) the connection.
inline std::string read_for(int fd, int ms, const std::string &until = {}, bool *closed = nullptr) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (closed) *closed = false;
    for (;;) {
        if (!until.empty() && out.find(until) != std::string::npos) return out;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return out;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        char buf[65536];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            return out;
        }
        out.append(buf, size_t(n));
    }
}

// What has come in already, without waiting.
inline std::string read_ready(int fd) {
    std::string out;
    char buf[65536];
    for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 0) > 0; p.revents = 0) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

struct Answer {
    int status = 0;         // 0 when nothing came back
    std::string headers;    // the header lines, as sent
    std::string body;
    bool closed = false;    // the server closed the connection after it
    std::string header(const std::string &name) const {
        size_t at = 0;
        while ((at = headers.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (headers.compare(at, name.size() + 1, name + ":") == 0) {
                size_t v = at + name.size() + 1;
                while (v < headers.size() && headers[v] == ' ') v++;
                return headers.substr(v, headers.find("\r\n", v) - v);
            }
        }
        return {};
    }
};

inline Answer parse(const std::string &raw, bool closed) {
    Answer a;
    a.closed = closed;
    if (raw.rfind("HTTP/1.", 0) != 0 || raw.size() < 12) return a;
    a.status = std::stoi(raw.substr(9, 3));
    const size_t end = raw.find("\r\n\r\n");
    a.headers = raw.substr(0, end == std::string::npos ? raw.size() : end + 2);
    if (end != std::string::npos) a.body = raw.substr(end + 4);
    return a;
}

// The body of a chunked answer, taken in as it comes: `feed` the bytes after
// the headers; `body` grows by what the chunks carry.
struct Dechunk {
    std::string body;
    std::string pending;  // bytes not yet taken
    size_t left = 0;      // of the current chunk's data
    bool in_data = false;
    void feed(const std::string &bytes) {
        pending += bytes;
        for (;;) {
            if (in_data) {
                const size_t n = std::min(left, pending.size());
                body.append(pending, 0, n);
                pending.erase(0, n);
                left -= n;
                if (left > 0) return;
                if (pending.size() < 2) return;
                pending.erase(0, 2); // the chunk's CRLF
                in_data = false;
            }
            const size_t eol = pending.find("\r\n");
            if (eol == std::string::npos) return;
            left = std::stoul(pending.substr(0, eol), nullptr, 16);
            pending.erase(0, eol + 2);
            in_data = true;
        }
    }
};

// Send `request` as it stands on a new connection (from 127.0.0.1, or
// `from`) and read the answer until the server closes or `ms` pass.
inline Answer exchange(uint16_t port, const std::string &request, int ms = 3000, const char *from = nullptr) {
    const int fd = connect_to(port, 0, from);
    if (fd < 0) return {};
    send_all(fd, request);
    // Read until the server closes or a whole answer with its length is in.
    std::string raw;
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed && std::chrono::steady_clock::now() < end) {
        raw += read_for(fd, 20, {}, &closed);
        const Answer a = parse(raw, false);
        const std::string length = a.header("Content-Length");
        if (a.status && raw.find("\r\n\r\n") != std::string::npos &&
            ((!length.empty() && a.body.size() >= std::stoul(length)) ||
             (length.empty() && a.headers.find("chunked") == std::string::npos)))
            break;
    }
    close(fd);
    return parse(raw, closed);
}

// A whole GET (or another method) that asks the server to close after it.
inline Answer request(uint16_t port, const std::string &method, const std::string &path, int ms = 3000,
                      const char *from = nullptr) {
    return exchange(port, method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", ms,
                    from);
}

} // namespace http
