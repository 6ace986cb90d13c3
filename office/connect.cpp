// connect.cpp - the --db option and the connect of a one-shot program.
#include "office/connect.h"

#include "cli/status.h"

namespace office {

cli::Option db_option(std::optional<std::string> &conninfo, const char *help) {
    // The handler keeps a reference to `conninfo`, so that variable must still exist when the
    // options are parsed.
    return {"--db", "CONNINFO", help, [&conninfo](const char *v) {
                std::string password, why;
                if (!pq::conninfo_value(v, "password", password, &why)) cli::usage_error("--db: " + why);
                if (!password.empty())
                    cli::fail("--db holds a password, which the process list shows to every user: put it in "
                              "~/.pgpass (or the file PGPASSFILE names) instead");
                // Stored only after both checks, and a later --db overwrites it.
                conninfo = v;
            }};
}

void connect_once(pq::Connection &c, const std::string &conninfo) {
    std::string why;
    // Any status but ok ends up here, with `why` giving the reason from open().
    if (c.open(conninfo, connect_timeout_ms, &why) != pq::Status::ok)
        cli::fail("cannot reach the database: " + why, exit_status::refused);
}

} // namespace office
