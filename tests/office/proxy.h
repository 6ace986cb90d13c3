// proxy.h - a TCP proxy on loopback in front of a test server's Unix
// socket, that can be told to stop forwarding while it keeps every socket
// open, or that drops all it reads: what a stuck proxy, a firewall that
// drops the packets or a cable pulled out look like from the client.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsync {

class Proxy {
  public:
    explicit Proxy(const std::string &socket_dir) : target_(socket_dir + "/.s.PGSQL.5432") {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &n);
        port_ = ntohs(a.sin_port);
        listen(listen_, 16);
        if (pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { loop(); });
    }
    ~Proxy() {
        done_ = true;
        if (write(wake_[1], "x", 1) != 1) {
        }
        thread_.join();
        for (auto &[a, b] : pairs_) {
            close(a);
            close(b);
        }
        close(listen_);
        close(wake_[0]);
        close(wake_[1]);
    }
    int port() const { return port_; }
    // Stop forwarding (every socket kept open, nothing read or written), or
    // forward again.
    void stall(bool on) {
        stalled_ = on;
        if (write(wake_[1], "x", 1) != 1) {
        }
    }
    // Read what comes and pass none of it on, every socket kept open (the
    // packets dropped on the way), or forward again.
    void drop(bool on) {
        dropping_ = on;
        if (write(wake_[1], "x", 1) != 1) {
        }
    }
    // The connections accepted so far.
    int accepted() const { return accepted_; }

  private:
    void loop() {
        char buf[65536];
        while (!done_) {
            std::vector<pollfd> p = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (!stalled_)
                for (auto &[a, b] : pairs_) {
                    p.push_back({a, POLLIN, 0});
                    p.push_back({b, POLLIN, 0});
                }
            if (poll(p.data(), p.size(), 1000) <= 0) continue;
            if (p[1].revents) {
                if (read(wake_[0], buf, sizeof buf) < 0) {
                }
            }
            if (p[0].revents) {
                const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    accepted_++;
                    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    sockaddr_un u{};
                    u.sun_family = AF_UNIX;
                    target_.copy(u.sun_path, sizeof u.sun_path - 1);
                    if (connect(s, reinterpret_cast<sockaddr *>(&u), sizeof u) == 0) {
                        pairs_.push_back({c, s});
                    } else {
                        close(c);
                        close(s);
                    }
                }
            }
            for (size_t i = 2; i < p.size(); i++) {
                if (!p[i].revents) continue;
                const size_t k = (i - 2) / 2;
                if (k >= pairs_.size()) continue;
                const int from = p[i].fd, to = from == pairs_[k].first ? pairs_[k].second : pairs_[k].first;
                const ssize_t n = read(from, buf, sizeof buf);
                if (n > 0 && dropping_) continue;
                if (n <= 0 || write(to, buf, size_t(n)) != n) {
                    close(pairs_[k].first);
                    close(pairs_[k].second);
                    pairs_[k] = {-1, -1};
                }
            }
            std::erase_if(pairs_, [](const std::pair<int, int> &q) { return q.first < 0; });
        }
    }

    std::string target_;
    int listen_ = -1, port_ = 0, wake_[2] = {-1, -1};
    std::atomic<bool> done_{false}, stalled_{false}, dropping_{false};
    std::atomic<int> accepted_{0};
    std::vector<std::pair<int, int>> pairs_;
    std::thread thread_;
};

} // namespace testsync
