// pq.h - one connection to PostgreSQL through libpq, driven by ppoll so that
// a signal (the program's signalfd) ends any wait at once, and statements
// sent with their values as parameters, never in the text.
//
// Every call classes what went wrong, because the caller does something
// different for each: a connection lost (or a server that cannot answer
// now) is waited out and tried again; a row the database refuses
// (a constraint, a value out of range) is set aside; anything else (a
// missing table, no privilege) is the set-up's fault and ends the program.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace office::pq {

enum class Status {
    ok,
    lost,      // the connection is gone or the server cannot take it now
    refused,   // the statement's data was refused (SQLSTATE classes 22 and 23)
    failed,    // any other error: the schema, the privileges, the statement
    signalled, // the stop descriptor became readable
};

// What `conninfo` (libpq's URI or key=value form) sets for `keyword`,
// empty when nothing. False with `why` when it does not parse.
bool conninfo_value(const std::string &conninfo, const char *keyword, std::string &value, std::string *why);

struct ResultFree {
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

using Params = std::vector<std::optional<std::string>>; // nullopt: NULL

class Connection {
  public:
    // `stop_fd`: a descriptor that, readable, ends every wait (-1: none).
    explicit Connection(int stop_fd = -1) : stop_fd_(stop_fd) {}
    ~Connection() { close(); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connect afresh (closing any connection first) with `conninfo` and the
    // PG* variables, libpq's multi-host lists and target_session_attrs
    // included. Each host is given `timeout_ms` before libpq tries the next;
    // on TCP, data sent and not acknowledged for `timeout_ms`
    // (tcp_user_timeout) and a peer silent to keepalives lose the connection.
    Status open(const std::string &conninfo, int timeout_ms, std::string *why);
    bool is_open() const { return conn_ != nullptr; }
    void close();
    // The host and port connected to, for the messages.
    std::string where() const;
    // Whether the connection goes over TCP (not a Unix socket) without
    // encryption (neither TLS nor GSSAPI).
    bool plaintext_tcp() const;

    // From now on every statement may take `ms` on the server
    // (statement_timeout, a lock waited for included), and an answer that
    // has not come `ms` and 5 s more after the request is a connection
    // lost: a peer that keeps its socket but forwards nothing cannot hold
    // the program. -1: no limit (the default).
    Status limit(int ms, std::string *why);

    // Run one statement with `params` ($1, $2, ...; as text) and wait for
    // its answer. `result` holds the last result (rows or command status)
    // on ok; `why` says what went wrong otherwise. After lost the
    // connection is closed.
    Status exec(const std::string &sql, const Params &params, Result *result, std::string *why);

    // COPY ... FROM STDIN (`sql`) with `data` in COPY's text format, and
    // wait for its answer; as exec() otherwise.
    Status copy_in(const std::string &sql, const std::string &data, std::string *why);

  private:
    Status wait(short events, int timeout_ms, std::string *why);
    Status flush(std::string *why);
    // The results of what was sent, the last in `result`; with `until_copy`,
    // until the server asks for COPY's data.
    Status results(Result *result, std::string *why, bool until_copy);
    Status lose(const std::string &what, std::string *why);

    PGconn *conn_ = nullptr;
    int stop_fd_;
    int answer_ms_ = -1;
};

} // namespace office::pq
