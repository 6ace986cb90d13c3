// connect.h - the one way the office's programs (kestavo-sync and
// kestavo-report --db) are told their database and reach it.
#pragma once

#include "cli/cli.h"
#include "office/pq.h"

#include <optional>
#include <string>

namespace office {

// How long each host is given to answer a connect.
constexpr int connect_timeout_ms = 10000;

// The --db CONNINFO option. Every value given is checked as it comes, so
// that of two --db neither goes unchecked: one libpq cannot read is a usage
// error, and one holding a password is refused (status 2), since the
// process list shows it to every user. The last one given is used.
cli::Option db_option(std::optional<std::string> &conninfo, const char *help);

// Connects `c` for a program that does one thing and ends (--init, the
// office's report); when the database cannot be reached, "NAME: cannot
// reach the database: why" and status 2, as for anything else the program
// needs and cannot have.
void connect_once(pq::Connection &c, const std::string &conninfo);

} // namespace office
