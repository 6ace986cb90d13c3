// pq.cpp - libpq without blocking: connecting, sending, and reading the
// answer each wait in ppoll beside the stop descriptor.
#include "office/pq.h"

#include "cli/cli.h"
#include "cli/text.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace office::pq {

namespace {

// The server's notices (among them "terminating connection due to
// immediate shutdown command") on standard error, one line each.
void notice(void *, const char *message) {
    std::string m = message;
    while (!m.empty() && m.back() == '\n') m.pop_back();
    cli::say("the server says: " + cli::printable(m));
}

std::string message_of(PGconn *c) {
    std::string m = c ? PQerrorMessage(c) : "out of memory";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    // libpq gives one line per host tried; the messages keep one line.
    for (char &ch : m)
        if (ch == '\n') ch = ';';
    return m;
}

// What an error result asks of the caller, by its SQLSTATE.
Status class_of(const PGresult *r) {
    const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    if (!state || std::strlen(state) != 5) return Status::lost; // libpq's own: the connection
    const std::string s = state, cls = s.substr(0, 2);
    if (cls == "22" || cls == "23") return Status::refused;
    // The connection, the server shutting down or starting, out of
    // resources, a transaction to be tried again, a server that became a
    // standby: all pass, so they are waited out.
    if (cls == "08" || cls == "57" || cls == "53" || cls == "58" || cls == "40" || s == "25006") return Status::lost;
    return Status::failed;
}

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

} // namespace

bool conninfo_value(const std::string &conninfo, const char *keyword, std::string &value, std::string *why) {
    char *error = nullptr;
    PQconninfoOption *opts = PQconninfoParse(conninfo.c_str(), &error);
    if (!opts) {
        std::string m = error ? error : "out of memory";
        while (!m.empty() && m.back() == '\n') m.pop_back();
        *why = m;
        PQfreemem(error);
        return false;
    }
    value.clear();
    for (PQconninfoOption *o = opts; o->keyword; o++)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val) value = o->val;
    PQconninfoFree(opts);
    return true;
}

void Connection::close() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
    answer_ms_ = -1;
}

bool Connection::plaintext_tcp() const {
    if (!conn_) return false;
    const char *h = PQhost(conn_);
    if (h && h[0] == '/') return false; // a Unix socket's folder
    if (h && h[0] == '@') return false; // an abstract Unix socket
    return !PQsslInUse(conn_) && !PQgssEncInUse(conn_);
}

Status Connection::limit(int ms, std::string *why) {
    answer_ms_ = -1;
    const Status st = exec("SELECT set_config('statement_timeout', $1, false)", {std::to_string(ms > 0 ? ms : 0)},
                           nullptr, why);
    if (st == Status::ok) answer_ms_ = ms > 0 ? ms + 5000 : -1;
    return st;
}

std::string Connection::where() const {
    if (!conn_) return "";
    const char *h = PQhost(conn_), *p = PQport(conn_);
    return std::string(h ? h : "") + (p && *p ? std::string(":") + p : std::string());
}

Status Connection::lose(const std::string &what, std::string *why) {
    *why = what;
    close();
    return Status::lost;
}

Status Connection::wait(short events, int timeout_ms, std::string *why) {
    pollfd fds[2] = {{PQsocket(conn_), events, 0}, {stop_fd_, POLLIN, 0}};
    const nfds_t n = stop_fd_ >= 0 ? 2 : 1;
    const long long until = timeout_ms < 0 ? -1 : now_ms() + timeout_ms;
    for (;;) {
        timespec t{}, *tp = nullptr;
        if (until >= 0) {
            const long long left = until - now_ms();
            if (left <= 0) return lose("no answer in " + std::to_string(timeout_ms / 1000) + " s", why);
            t = {time_t(left / 1000), long(left % 1000) * 1000000};
            tp = &t;
        }
        const int r = ppoll(fds, n, tp, nullptr);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return lose(std::string("ppoll: ") + std::strerror(errno), why);
        if (n == 2 && fds[1].revents) return Status::signalled;
        if (r > 0) return Status::ok;
    }
}

Status Connection::open(const std::string &conninfo, int timeout_ms, std::string *why) {
    close();
    // Defaults first: the caller's CONNINFO (expanded from dbname) comes
    // after them and so overrides any. Keepalives find a peer that went
    // away without a word (a cable, a machine off) on TCP.
    const std::string user_timeout = std::to_string(timeout_ms > 0 ? timeout_ms : 0);
    const char *keywords[] = {"application_name", "keepalives_idle", "keepalives_interval", "keepalives_count",
                              "tcp_user_timeout", "dbname", nullptr};
    const char *values[] = {cli::name(), "10", "5", "3", user_timeout.c_str(), conninfo.c_str(), nullptr};
    conn_ = PQconnectStartParams(keywords, values, 1);
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD) return lose(message_of(conn_), why);
    PQsetNoticeProcessor(conn_, notice, nullptr);
    // The socket can change from step to step (libpq closes a host that
    // failed and opens the next): each wait takes it afresh.
    PostgresPollingStatusType step = PGRES_POLLING_WRITING;
    for (;;) {
        if (step == PGRES_POLLING_OK) break;
        if (step == PGRES_POLLING_FAILED) return lose(message_of(conn_), why);
        const Status w = wait(step == PGRES_POLLING_READING ? POLLIN : POLLOUT, timeout_ms, why);
        if (w != Status::ok) {
            close();
            return w;
        }
        step = PQconnectPoll(conn_);
    }
    if (PQsetnonblocking(conn_, 1) != 0) return lose(message_of(conn_), why);
    return Status::ok;
}

Status Connection::flush(std::string *why) {
    for (;;) {
        const int f = PQflush(conn_);
        if (f == 0) return Status::ok;
        if (f < 0) return lose(message_of(conn_), why);
        // The server may answer (an error) before it has read it all.
        const Status w = wait(POLLIN | POLLOUT, answer_ms_, why);
        if (w != Status::ok) return w == Status::signalled ? w : lose(*why, why);
        if (!PQconsumeInput(conn_)) return lose(message_of(conn_), why);
    }
}

Status Connection::results(Result *result, std::string *why, bool until_copy) {
    Result last;
    Status status = Status::ok;
    for (;;) {
        while (PQisBusy(conn_)) {
            const Status w = wait(POLLIN, answer_ms_, why);
            if (w != Status::ok) return w;
            if (!PQconsumeInput(conn_)) return lose(message_of(conn_), why);
        }
        PGresult *r = PQgetResult(conn_);
        if (!r) break;
        const ExecStatusType st = PQresultStatus(r);
        if (until_copy && st == PGRES_COPY_IN && status == Status::ok) {
            PQclear(r);
            return Status::ok; // the server waits for the data
        }
        if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
            if (status == Status::ok) {
                status = st == PGRES_BAD_RESPONSE ? Status::lost : class_of(r);
                std::string m = PQresultErrorMessage(r);
                while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
                for (char &ch : m)
                    if (ch == '\n') ch = ';';
                *why = m;
            }
        }
        last.reset(r);
    }
    if (PQstatus(conn_) == CONNECTION_BAD) return lose(status == Status::ok ? message_of(conn_) : *why, why);
    if (status == Status::lost) close();
    if (until_copy && status == Status::ok) {
        *why = "the server did not ask for the data";
        return Status::failed;
    }
    if (status == Status::ok && result) *result = std::move(last);
    return status;
}

Status Connection::exec(const std::string &sql, const Params &params, Result *result, std::string *why) {
    if (!conn_) {
        *why = "not connected";
        return Status::lost;
    }
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &p : params) values.push_back(p ? p->c_str() : nullptr);
    // Without values the text goes as a simple query, which may hold
    // several statements (a migration); values always go as parameters.
    const int sent = values.empty() ? PQsendQuery(conn_, sql.c_str())
                                    : PQsendQueryParams(conn_, sql.c_str(), int(values.size()), nullptr,
                                                        values.data(), nullptr, nullptr, 0);
    if (!sent) return lose(message_of(conn_), why);
    const Status f = flush(why);
    if (f != Status::ok) return f;
    return results(result, why, false);
}

Status Connection::copy_in(const std::string &sql, const std::string &data, std::string *why) {
    if (!conn_) {
        *why = "not connected";
        return Status::lost;
    }
    if (!PQsendQuery(conn_, sql.c_str())) return lose(message_of(conn_), why);
    Status st = flush(why);
    if (st == Status::ok) st = results(nullptr, why, true);
    if (st != Status::ok) return st;
    constexpr size_t piece = 1 << 20;
    for (size_t at = 0; at < data.size();) {
        const size_t n = std::min(piece, data.size() - at);
        const int r = PQputCopyData(conn_, data.data() + at, int(n));
        if (r < 0) return lose(message_of(conn_), why);
        if (r == 1) {
            at += n;
            continue;
        }
        // The socket is full: wait until it takes more.
        const Status w = wait(POLLOUT, answer_ms_, why);
        if (w != Status::ok) return w;
        if (PQflush(conn_) < 0) return lose(message_of(conn_), why);
    }
    for (;;) {
        const int r = PQputCopyEnd(conn_, nullptr);
        if (r < 0) return lose(message_of(conn_), why);
        if (r == 1) break;
        const Status w = wait(POLLOUT, answer_ms_, why);
        if (w != Status::ok) return w;
        if (PQflush(conn_) < 0) return lose(message_of(conn_), why);
    }
    st = flush(why);
    if (st != Status::ok) return st;
    return results(nullptr, why, false);
}

} // namespace office::pq
