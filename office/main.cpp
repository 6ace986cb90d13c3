// main.cpp - kestavo-sync: a scale's journal forwarded to the office's
// PostgreSQL database, and the database's schema made (--init).
#include "cli/cli.h"
#include "cli/status.h"
#include "office/connect.h"
#include "office/pq.h"
#include "office/run.h"
#include "office/schema.h"
#include "office/status.h"
#include "site/site.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Both help texts are raw strings, so their line breaks reach the terminal as typed and each line
// has to be kept short here. This one is handed to cli::parse before the option table, the next
// one after it.
constexpr const char *about = R"(Follows the journal that `kestavo --journal DIR` and kestavo-ticket write
(lots.csv, tickets.log, zero.csv) and forwards every record to the office's
PostgreSQL database as soon as it is on disk, under the site and scale of
the site FILE. It only reads DIR and keeps nothing of its own: the
database holds how far each scale's journal was sent, in the transaction
of its rows. While the database is away or failing it says so once, waits
(at most 30 s between tries) and then catches up.
With --init it creates the database's kestavo schema or brings it up to
date, and ends. With --status it prints every scale's last contact and
lag, and ends.
)";

constexpr const char *after = R"(CONNINFO is libpq's: a URI (postgresql://office.example/kestavo) or
key=value words (host=office dbname=kestavo user=scale_r2), with PGSERVICE,
the PG* variables and ~/.pgpass as usual. A password in CONNINFO is
refused, since the process list shows it: put it in ~/.pgpass or in the
file PGPASSFILE names. Over TCP use sslmode=verify-full with the server's
CA (sslrootcert=FILE): a connection that is not encrypted is warned of.
)";

} // namespace

// One program with three modes, tried in the order --status, --init, forwarding. The checks that
// need only the command line come before any connection is opened, so a wrong call never reaches
// the database. The code relies on cli::usage_error and cli::fail not coming back: nothing after
// them guards against going on with a missing value.
int main(int argc, char **argv) {
    std::string dir, site_file;
    // Optional, so that a --db never given can be told from one given; it is dereferenced in all
    // three modes, which is why its check comes first.
    std::optional<std::string> conninfo;
    bool init = false, status = false;
    long stale = 15, timeout = 30;
    // Needed because the value alone does not tell: --stale 15 equals the default, yet without
    // --status it has to be refused as well.
    bool stale_given = false;
    cli::parse({"kestavo-sync",
                "DIR --site FILE --db CONNINFO [--timeout SECONDS] | --init --db CONNINFO |\n"
                "       --status --db CONNINFO [--stale MINUTES]",
                about,
                {
                    {"--site", "FILE", "the site file: the records go under its site and scale",
                     [&](const char *v) { site_file = v; }},
                    office::db_option(conninfo, "the database, as libpq takes it (no password)"),
                    {"--init", nullptr, "create or upgrade the database's kestavo schema, and end",
                     [&](const char *) { init = true; }},
                    {"--timeout", "SECONDS", "the most a statement or an answer of the database\nmay take (default 30)",
                     [&](const char *v) { timeout = cli::number("--timeout", v, 1, 3600); }},
                    {"--status", nullptr, "print every scale's last contact and lag, and end",
                     [&](const char *) { status = true; }},
                    {"--stale", "MINUTES", "with --status: a scale not heard from for this long\nis stale (default 15)",
                     [&](const char *v) {
                         stale = cli::number("--stale", v, 1, 100000);
                         stale_given = true;
                     }},
                },
                [&](const char *operand) {
                    if (!dir.empty()) cli::usage_error("one DIR only");
                    dir = operand;
                },
                after},
               argc, argv);
    if (!conninfo) cli::usage_error("--db CONNINFO is needed");
    std::string why;

    if (stale_given && !status) cli::usage_error("--stale goes with --status");
    if (init && status) cli::usage_error("--init or --status, not both");
    if (status) {
        if (!dir.empty() || !site_file.empty()) cli::usage_error("--status takes only --db and --stale");
        // Made without a stop descriptor, so no wait here can end as signalled; the signals are
        // taken over only further down, for forwarding. The same holds for --init.
        office::pq::Connection c;
        office::connect_once(c, *conninfo);
        std::string out;
        bool late = false;
        if (office::sync_status(c, int(stale), out, late, &why) != office::pq::Status::ok)
            cli::fail("the database: " + why, exit_status::failed);
        // Written by its length and not as a format, so a percent sign in a site's name prints as
        // it is.
        std::fwrite(out.data(), 1, out.size(), stdout);
        // The report is printed in full either way; a late scale shows only in the exit status,
        // which lets a scheduled job raise the alarm without reading the text.
        return late ? exit_status::failed : exit_status::ok;
    }

    if (init) {
        if (!dir.empty() || !site_file.empty()) cli::usage_error("--init takes only --db");
        office::pq::Connection c;
        office::connect_once(c, *conninfo);
        int applied = 0;
        switch (office::schema::init(c, applied, &why)) {
        case office::schema::Init::done:
            // Running --init again on a database already up to date also ends here, with "0
            // migrations applied now".
            std::printf("kestavo schema at version %d (%d migration%s applied now)\n", office::schema::latest(),
                        applied, applied == 1 ? "" : "s");
            return exit_status::ok;
        // Kept apart from failed because `why` is the whole message here, while a failure gets the
        // "--init failed" prefix and exit_status::failed.
        case office::schema::Init::newer:
            cli::fail(why);
        case office::schema::Init::failed:
            break;
        }
        cli::fail("--init failed: " + why, exit_status::failed);
    }

    if (dir.empty()) cli::usage_error("the journal's DIR is needed");
    if (site_file.empty()) cli::usage_error("--site FILE is needed");
    site::Site site;
    if (!site::read_site(site_file, site, &why)) cli::fail(why);
    cli::readable_folder(dir);
    // Signals arrive through the stop descriptor, which ends every wait.
    const int sigfd = cli::stop_signals();

    // Seconds become milliseconds: the default 30 is passed as 30000, and the largest value let
    // through, 3600, gives 3600000, which fits an int. What run returns is the program's exit
    // status.
    return office::run({dir, site.site, site.scale, *conninfo, int(timeout * 1000)}, sigfd);
}
