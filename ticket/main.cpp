// main.cpp - kestavo-ticket: a numbered scale ticket for every lot of a
// journal, printed as soon as its record is on disk.
#include "cli/cli.h"
#include "cli/text.h"
#include "ticket/run.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char *about = R"(Follows the journal that `kestavo --journal DIR` writes and prints each
new lot's scale ticket as soon as its record is on disk, in as many copies
as the site file (or --copies) says. With --void or --reprint it records
that event, prints the void slip or the reprint, and exits; while another
kestavo-ticket follows DIR, it only records it and that one prints it.
It writes only DIR/tickets.log.
TARGET: escpos:DEVICE, escpos:tcp:HOST:PORT, cups:QUEUE or pdf:FOLDER.
)";

} // namespace

// Works in order: the options, then whether they go together, then the site file, printer and
// journal folder, and last the hand-off to `command` or `follow`, whose result is the exit status.
// No check here returns by itself, so main relies on cli::usage_error and cli::fail not coming
// back.
int main(int argc, char **argv) {
    std::string dir, site_path, target_text, reason;
    // Zero means the option was not given; the ranges passed to cli::number start at 1, so no
    // accepted value collides with it.
    long copies = 0, void_n = 0, reprint_n = 0, from_n = 0;
    // Kept apart from the text so that `--reason ""` still counts as given: without --void it is
    // refused, with --void it goes on to the text check.
    bool reason_given = false;
    cli::parse({"kestavo-ticket",
                "DIR --site FILE --printer TARGET [--copies N] [--from-ticket N | --void N --reason TEXT | --reprint N]",
                about,
                {
                    {"--site", "FILE", "the site file: agency, location, site, scale, unit, paper, copies",
                     [&](const char *v) { site_path = v; }},
                    {"--printer", "TARGET", "where the tickets go", [&](const char *v) { target_text = v; }},
                    {"--copies", "N", "copies of each ticket, 1 to 9 (instead of the site file's)",
                     [&](const char *v) { copies = cli::number("--copies", v, 1, 9); }},
                    {"--void", "N", "void ticket N: record it, print the void slip, exit",
                     [&](const char *v) { void_n = cli::number("--void", v, 1, 999999999); }},
                    {"--reason", "TEXT", "why the ticket is void (with --void)",
                     [&](const char *v) {
                         reason = v;
                         reason_given = true;
                     }},
                    {"--reprint", "N", "reprint ticket N, marked REPRINT, and exit",
                     [&](const char *v) { reprint_n = cli::number("--reprint", v, 1, 999999999); }},
                    {"--from-ticket", "N",
                     "follow, printing from ticket N on (recorded): after\ntickets.log was lost or cut short and the paper\nchecked, N the first ticket not on paper",
                     [&](const char *v) { from_n = cli::number("--from-ticket", v, 1, 999999999); }},
                },
                [&](const char *operand) {
                    if (!dir.empty()) cli::usage_error("one DIR only");
                    dir = operand;
                }},
               argc, argv);
    if (dir.empty()) cli::usage_error("the journal's DIR is needed");
    if (site_path.empty()) cli::usage_error("--site FILE is needed");
    if (target_text.empty()) cli::usage_error("--printer TARGET is needed");
    if (void_n && reprint_n) cli::usage_error("--void and --reprint cannot go together");
    if (from_n && (void_n || reprint_n)) cli::usage_error("--from-ticket goes with following, not --void or --reprint");
    if (void_n && !reason_given) cli::usage_error("--void needs --reason TEXT");
    if (reason_given && !void_n) cli::usage_error("--reason goes with --void");
    if (void_n)
        if (const std::string fault = cli::text_fault(reason, 200); !fault.empty())
            cli::usage_error("--reason " + fault + " (1 to 200 bytes of UTF-8 text)");

    ticket::run::Setup setup;
    std::string why;
    if (!site::read_site(site_path, setup.site, &why)) cli::fail(why);
    // The order matters: check_target looks at the kind and place that parse_target filled in. A
    // CUPS server that cannot be reached passes here, so a printer away at the start does not stop
    // the program.
    if (!ticket::parse_target(target_text, setup.target, &why) || !ticket::check_target(setup.target, &why))
        cli::fail(why);
    // With 2 copies in the site file, `--copies 3` gives 3 and no --copies gives 2.
    setup.copies = copies ? int(copies) : setup.site.copies;
    setup.from_ticket = from_n;
    struct stat st {};
    // stat follows symbolic links, so a link to a directory is accepted as DIR.
    if (::stat(dir.c_str(), &st) != 0) cli::fail(dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) cli::fail(dir + ": not a directory");
    setup.dir = dir;
    // A FIFO or device is written with plain write(), which has no MSG_NOSIGNAL as the socket path
    // does. Ignored, a reader that goes away shows up as EPIPE and becomes an Outcome instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // At most one of the two numbers is set by now, so one argument carries either and the flag
    // tells them apart: `--void 146` passes 146 and true, `--reprint 146` passes 146, false and an
    // empty reason.
    if (void_n || reprint_n) return ticket::run::command(setup, void_n ? void_n : reprint_n, void_n != 0, reason);
    return ticket::run::follow(setup);
}
