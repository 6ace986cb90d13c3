// The board behind nginx with the configuration README gives (taken from
// README itself, on a free loopback port and without its TLS lines): the
// pages and /figures through it, and the event stream through it as the
// events happen, a key's row of the screen included. Skipped where nginx
// is missing.
#include "journal/keylog.h"
#include "tests/board/http.h"
#include "tests/board/process.h"
#include "tests/shell.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const char *const nginx = "/usr/sbin/nginx";

// README's nginx configuration.
std::string readme_configuration() {
    std::ifstream in(KESTAVO_README);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const size_t begin = s.find("```nginx\n");
    if (begin == std::string::npos) return {};
    const size_t end = s.find("\n```", begin);
    return s.substr(begin + 9, end - begin - 9);
}

uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

class Proxy : public boardproc::OnEmptyFolder {
protected:
    fs::path prefix;
    pid_t pid = -1;
    uint16_t port = 0;
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!prefix.empty()) fs::remove_all(prefix);
        OnEmptyFolder::TearDown();
    }
    // nginx in front of the board, on a port of its own; false when it did not come up.
    bool start_nginx() {
        std::string conf = readme_configuration();
        if (conf.empty()) return false;
        port = free_port();
        const auto replace = [&](const std::string &from, const std::string &to) {
            const size_t at = conf.find(from);
            if (at != std::string::npos) conf.replace(at, from.size(), to);
            return at != std::string::npos;
        };
        if (!replace("listen 443 ssl;", "listen 127.0.0.1:" + std::to_string(port) + ";")) return false;
        while (replace("127.0.0.1:8080", "127.0.0.1:" + std::to_string(board.port))) {
        }
        std::string kept;
        std::istringstream lines(conf);
        for (std::string line; std::getline(lines, line);)
            if (line.find("ssl_certificate") == std::string::npos) kept += line + "\n";
        prefix = fs::temp_directory_path() / ("kestavo-nginx-" + std::to_string(getpid()));
        fs::create_directories(prefix);
        const std::string p = prefix.string();
        std::ofstream(prefix / "nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << p << "/nginx.pid;\nerror_log " << p
            << "/error.log;\nevents {}\nhttp {\naccess_log off;\nclient_body_temp_path " << p
            << "/body;\nproxy_temp_path " << p << "/proxy;\nfastcgi_temp_path " << p << "/fastcgi;\nuwsgi_temp_path "
            << p << "/uwsgi;\nscgi_temp_path " << p << "/scgi;\n"
            << kept << "}\n";
        pid = fork();
        if (pid == 0) {
            execl(nginx, nginx, "-p", (p + "/").c_str(), "-c", (p + "/nginx.conf").c_str(), "-e",
                  (p + "/error.log").c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500; i++) {
            const int fd = http::connect_to(port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            usleep(10000);
        }
        return false;
    }
};

TEST_F(Proxy, TheBoardBehindNginxAsReadmeConfiguresIt) {
    if (access(nginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed (CI installs it: see .ci/packages)";
    ASSERT_TRUE(start_nginx()) << testshell::read_file(prefix / "error.log");
    const http::Answer page = http::request(port, "GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Kestavo board"), std::string::npos);
    EXPECT_EQ(page.header("Content-Security-Policy"), "default-src 'self'");
    const http::Answer figures = http::request(port, "GET", "/figures");
    EXPECT_EQ(figures.status, 200);
    EXPECT_NE(figures.body.find("\"status\":\"waiting\""), std::string::npos) << figures.body;

    // A stream through nginx hears of the journal as it comes.
    const int fd = http::connect_to(port);
    http::send_all(fd, "GET /events HTTP/1.1\r\nHost: board\r\n\r\n");
    EXPECT_NE(http::read_for(fd, 5000, "event: screen\ndata: ").find("event: heartbeat"), std::string::npos);
    const fs::path aside = dir / "keys.log.new";
    const boardproc::Holder kestavo(dir);
    std::ofstream(aside) << journal::header_line(1, pc::Adapter::vga_colour, 3);
    fs::rename(aside, dir / journal::keylog_name);
    EXPECT_NE(http::read_for(fd, 5000, "event: status\ndata: following\n").find("event: status\ndata: following\n"),
              std::string::npos);
    http::read_for(fd, 200); // the rest of those events
    // One key: a row of the screen, a few hundred bytes.
    std::ofstream(dir / journal::keylog_name, std::ios::app) << journal::key_line({0x0231, 0, 1797940000});
    EXPECT_NE(http::read_for(fd, 5000, "\"changed\"").find("\"changed\""), std::string::npos);
    close(fd);
}

// Six clients hold 16 streams each through nginx, its own limit per
// client, which makes 96 connections to the board from nginx's address:
// with --trusted-proxy the board counts the clients nginx names, and a new
// client is answered; without it, nginx's address has used up its share and
// the new client gets nginx's 502.
TEST_F(Proxy, AFloodThroughNginxLeavesRoomForANewClientWithTrustedProxy) {
    if (access(nginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed (CI installs it: see .ci/packages)";
    for (const bool trusted : {true, false}) {
        const std::string what = trusted ? "with --trusted-proxy" : "without --trusted-proxy";
        board.stop();
        std::vector<std::string> args = {"--listen", "127.0.0.1:0"};
        if (trusted) args.insert(args.end(), {"--trusted-proxy", "127.0.0.1"});
        ASSERT_TRUE(board.start(dir.string(), args)) << board.first;
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        ASSERT_TRUE(start_nginx()) << testshell::read_file(prefix / "error.log");
        std::vector<int> held;
        for (int client = 11; client <= 16; client++) {
            const std::string from = "127.0.0." + std::to_string(client);
            for (int i = 0; i < 16; i++) {
                const int fd = http::connect_to(port, 4096, from.c_str());
                ASSERT_GE(fd, 0);
                http::send_all(fd, "GET /events HTTP/1.1\r\nHost: board\r\n\r\n");
                held.push_back(fd);
            }
        }
        for (int fd : held) http::read_for(fd, 2000, "event: screen\ndata: ");
        for (const char *path : {"/figures", "/"}) {
            const http::Answer a = http::exchange(
                port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: board\r\nConnection: close\r\n\r\n", 3000,
                "127.0.0.20");
            EXPECT_EQ(a.status, trusted ? 200 : 502) << what << ": " << path;
        }
        for (int fd : held) close(fd);
    }
}

} // namespace
