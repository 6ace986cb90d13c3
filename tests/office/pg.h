// pg.h - a throwaway PostgreSQL 15 server for a test: its own cluster in a
// temporary folder, run by an unprivileged user (initdb refuses root),
// listening on a Unix socket in that folder only (no TCP port), so that
// tests running at once and the system's own cluster never meet.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace testpg {

// Whether the server's programs are installed; `why` says what is missing.
bool available(std::string *why);

class Server {
  public:
    // A new cluster (copied from one made once per test program). Not
    // started.
    Server();
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Start with `settings` (-c name=value each) besides the test's own,
    // and wait until it takes connections. False with the log's end.
    bool start(const std::vector<std::string> &settings = {});
    // pg_ctl stop -m `mode` (fast, immediate).
    bool stop(const char *mode = "fast");
    // Promote a standby to primary and wait until it is one.
    bool promote();
    // This server made a streaming standby of `primary` (pg_basebackup -R),
    // not started.
    bool make_standby_of(const Server &primary);

    const std::string &socket_dir() const { return dir_; }
    // libpq's conninfo for the superuser on the postgres database.
    std::string conninfo() const;
    std::string log() const;

    // Run `sql` (one statement, `params` as $1...) on a connection of its
    // own; the first column of each row, or "ERROR: ..." when it failed.
    std::vector<std::string> query(const std::string &sql, const std::vector<std::string> &params = {}) const;
    // The same as the role `user`.
    std::vector<std::string> query_as(const std::string &user, const std::string &sql,
                                      const std::vector<std::string> &params = {}) const;
    // The first row's first column ("" when none).
    std::string value(const std::string &sql, const std::vector<std::string> &params = {}) const;

  private:
    std::string dir_, data_;
    bool running_ = false;
};

// The user the servers run as, and a command line run as that user.
const std::string &server_user();
int as_server_user(const std::string &command);

} // namespace testpg
