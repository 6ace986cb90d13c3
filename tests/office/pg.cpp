// pg.cpp - the throwaway server: initdb once, a copy per server, pg_ctl.
#include "pg.h"

#include "tests/shell.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace testpg {

namespace {

const std::string bin = "/usr/lib/postgresql/15/bin/";

std::string make_dir() {
    char tmpl[] = "/tmp/kestavo-pg-XXXXXX";
    const char *d = mkdtemp(tmpl);
    if (!d) return "";
    if (geteuid() == 0) {
        const passwd *pw = getpwnam(server_user().c_str());
        if (pw && chown(d, pw->pw_uid, pw->pw_gid) != 0) return "";
    }
    return d;
}

// The cluster every server of this test program copies: initdb takes most
// of a second, a copy a few milliseconds. Removed when the program ends.
struct Template {
    std::string root, data;
    Template() {
        root = make_dir();
        if (!root.empty() &&
            as_server_user(bin + "initdb -N -A trust -U postgres -D " + root + "/data >" + root + "/initdb.log 2>&1") == 0)
            data = root + "/data";
    }
    ~Template() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};

const std::string &template_cluster() {
    static Template t;
    return t.data;
}

} // namespace

const std::string &server_user() {
    static const std::string user = [] {
        if (geteuid() != 0) return std::string(getpwuid(geteuid())->pw_name);
        return std::string(getpwnam("postgres") ? "postgres" : "nobody");
    }();
    return user;
}

int as_server_user(const std::string &command) {
    int status = -1;
    // From / : the user may not enter the test's working folder.
    const std::string c = "cd / && " + (geteuid() == 0 ? "runuser -u " + server_user() + " -- sh -c " +
                                                             testshell::quote(command)
                                                       : command);
    testshell::shell(c + " >/dev/null 2>&1", &status);
    return status;
}

bool available(std::string *why) {
    for (const char *p : {"initdb", "pg_ctl", "postgres", "pg_basebackup"})
        if (access((bin + p).c_str(), X_OK) != 0) {
            *why = "PostgreSQL 15 is not installed (no " + bin + p + "; Debian package postgresql-15)";
            return false;
        }
    if (geteuid() == 0 && !getpwnam("postgres") && !getpwnam("nobody")) {
        *why = "no unprivileged user to run the server as";
        return false;
    }
    if (template_cluster().empty()) {
        *why = "initdb failed";
        return false;
    }
    return true;
}

Server::Server() {
    dir_ = make_dir();
    data_ = dir_ + "/data";
    as_server_user("cp -a " + template_cluster() + " " + data_);
}

Server::~Server() {
    if (running_) stop("immediate");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

bool Server::start(const std::vector<std::string> &settings) {
    // fsync off: a stop with -m immediate loses nothing of what was
    // acknowledged all the same (the server's WAL is written, not flushed,
    // and the machine does not go down); the tests stay fast.
    std::string o = "-c fsync=off -c full_page_writes=off -c listen_addresses= -c unix_socket_directories=" + dir_ +
                    " -c max_connections=40 -c shared_buffers=16MB";
    for (const std::string &s : settings) o += " -c " + s;
    running_ = as_server_user(bin + "pg_ctl -w -t 60 -D " + data_ + " -l " + dir_ + "/log -o " + testshell::quote(o) +
                              " start") == 0;
    return running_;
}

bool Server::stop(const char *mode) {
    const bool ok = as_server_user(bin + "pg_ctl -w -t 60 -D " + data_ + " -m " + mode + " stop") == 0;
    if (ok) running_ = false;
    return ok;
}

bool Server::promote() { return as_server_user(bin + "pg_ctl -w -t 60 -D " + data_ + " promote") == 0; }

bool Server::make_standby_of(const Server &primary) {
    as_server_user("rm -rf " + data_);
    return as_server_user(bin + "pg_basebackup -R -X stream -c fast -h " + primary.dir_ + " -U postgres -D " + data_) ==
           0;
}

std::string Server::conninfo() const { return "host=" + dir_ + " user=postgres dbname=postgres"; }

std::string Server::log() const { return testshell::read_file(dir_ + "/log"); }

std::vector<std::string> Server::query(const std::string &sql, const std::vector<std::string> &params) const {
    return query_as("postgres", sql, params);
}

std::vector<std::string> Server::query_as(const std::string &user, const std::string &sql,
                                          const std::vector<std::string> &params) const {
    std::vector<std::string> out;
    PGconn *c = PQconnectdb(("host=" + dir_ + " dbname=postgres user=" + user).c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        out.push_back(std::string("ERROR: ") + PQerrorMessage(c));
        PQfinish(c);
        return out;
    }
    std::vector<const char *> values;
    for (const std::string &p : params) values.push_back(p.c_str());
    PGresult *r = PQexecParams(c, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_TUPLES_OK) {
        for (int i = 0; i < PQntuples(r); i++) out.push_back(PQgetvalue(r, i, 0));
    } else if (st != PGRES_COMMAND_OK) {
        out.push_back(std::string("ERROR: ") + PQresultErrorMessage(r));
    }
    PQclear(r);
    PQfinish(c);
    return out;
}

std::string Server::value(const std::string &sql, const std::vector<std::string> &params) const {
    const std::vector<std::string> rows = query(sql, params);
    return rows.empty() ? "" : rows[0];
}

} // namespace testpg
