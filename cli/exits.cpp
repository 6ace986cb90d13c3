// exits.cpp - every program's table of exit statuses, and the rows that
// several programs share.
#include "cli/exits.h"

#include "cli/status.h"

#include <csignal>

namespace cli {

namespace {

using namespace exit_status;

// What every program, or every one of a kind, ends with for the same thing.
const Exit help{ok, "after --help or --version"};
// The status must stay the one usage_error() exits with, since parse() ends every bad command line
// through it.
const Exit command_line{refused, "a bad command line (one line on standard error says what)"};
// Several rows share status 2, so a caller who must tell them apart needs the message, not the
// status.
const Exit no_terminal{refused, "standard input and output are not a terminal"};
const Exit trace{refused, "a --trace FILE that cannot be written"};
// Status 70 keeps an unexpected error apart from status 1, which the tables give to work that was
// tried and could not be done.
const Exit own_error{internal, "an error of the program's own that nothing else caught (one line on standard "
                               "error says what)"};
// The four signal rows are for the programs that report the signal in their status. The programs
// that follow a folder list stop_signal instead and end with 0 for the same signals.
const Exit hangup{signalled(SIGHUP), "SIGHUP, or the terminal gone"};
const Exit interrupt{signalled(SIGINT), "SIGINT: Ctrl-C"};
// SIGQUIT is signal 3, so the status is 131.
const Exit quit{signalled(SIGQUIT), "SIGQUIT"};
// SIGTERM is signal 15, so kestavo reports 143 where kestavo-board, which lists stop_signal,
// reports 0.
const Exit terminate{signalled(SIGTERM), "SIGTERM"};
// Only kestavo's table uses this row; kestavo-replay words its own, with the same status 1,
// because there the stop happens to the replayed program.
const Exit memory_stop{failed, "a pop-up window's memory cannot be had: the weighing program's own stop, "
                               "\"INSUFFICIENT MEMORY\""};
// The programs that follow a journal.
const Exit stop_signal{ok, "ended by SIGTERM, SIGINT, SIGHUP or SIGQUIT"};
// The three cases are the three checks of readable_folder() in order: stat, the directory test and
// the access test. It fails with status 2, so a change there has to be made here too.
// kestavo-verify has a wider row of its own, which also covers the files in the folder.
const Exit folder{refused, "DIR missing, not a folder, or unreadable"};
// Shares status 70 with own_error; no table lists both, so within one program the status has a
// single meaning.
const Exit follow_failed{internal, "following DIR failed: its wait or its watch (one line says which)"};
const Exit site_file{refused, "a site file that is missing, unreadable or bad"};
// The office's programs.
const Exit password{refused, "a password in CONNINFO, which the process list would show (put it in ~/.pgpass)"};
// Each of them once: kestavo-sync --init and --status, kestavo-report --db,
// kestavo-verify --db (kestavo-sync following a journal waits for the
// database and tries again instead).
const Exit database_away{refused, "the database cannot be reached (kestavo-sync following a journal waits for it "
                                  "instead)"};
// Status 1 where database_away has 2: a caller can tell a database that answered and then failed
// from one that was never reached.
const Exit database_failed{failed, "the database reached, but a statement failed or the connection was lost (one "
                                   "line says which)"};

// Each table is a list and not a map, so a status may have several rows: kestavo-report has three
// for status 1. exits_text() prints the rows in the order written and sorts nothing, so keep them
// in rising status. The name must equal the Program::name given to parse(), or --help drops the
// whole section without a word. The shared rows are copied in when this vector is built, so they
// have to be defined above it.
const std::vector<ExitTable> tables = {
    {"kestavo",
     {help, memory_stop, command_line, no_terminal, trace,
      {refused, "with --journal, a journal that cannot be used, or that another kestavo holds"},
      {refused, "with --scale or --eid, a device that cannot be opened or is no terminal device"},
      {journal_write, "with --journal, a write to the journal failed: it holds every key up to the last one "
                      "recorded"},
      own_error, hangup, interrupt, quit, terminate}},
    {"kestavo-demo", {help, command_line, no_terminal, trace, own_error, hangup, interrupt, quit, terminate}},
    {"kestavo-replay",
     {{ok, "the keys typed and the screen printed"},
      help,
      {failed, "the weighing program stopped by itself for want of a pop-up window's memory, as kestavo does"},
      command_line,
      {refused, "a keys file or key log that cannot be read"}}},
    {"kestavo-report",
     {{ok, "the report printed, no line left out"},
      help,
      {failed, "a line of lots.csv, tickets.log or tags.csv left out (named on standard error; the rest is "
               "reported)"},
      {failed, "a chain of the journal broken: a record changed after it was written (named on standard error)"},
      database_failed,
      command_line,
      {refused, "a lots.csv that is missing, unreadable or not one, or a tickets.log or tags.csv beside it that is "
                "not one"},
      password, database_away}},
    {"kestavo-verify",
     {{ok, "every chain holds; with --ticket, the record found, its id matching and its chain holding"},
      help,
      {failed, "a chain breaks (each break named on standard output); with --ticket, no such record, or its "
               "chain does not hold"},
      {failed, "with --db, a field the office holds otherwise, or a record it holds that the journal no longer has"},
      database_failed,
      command_line,
      {refused, "DIR missing, not a folder, or a file of it that cannot be read or is not the journal's"},
      site_file,
      password,
      database_away}},
    {"kestavo-scale-sim",
     {{ok, "on quit or at the end of standard input"},
      help,
      {failed, "no pseudo-terminal can be had, or waiting on the line fails"},
      command_line}},
    {"kestavo-eid-sim",
     {{ok, "on quit or at the end of standard input"},
      help,
      {failed, "no pseudo-terminal can be had"},
      command_line}},
    {"kestavo-board",
     {stop_signal, help, command_line, folder, {refused, "an address that cannot be listened on"}, follow_failed}},
    {"kestavo-ticket",
     {stop_signal,
      {ok, "a void or reprint printed, or left to the kestavo-ticket following DIR"},
      help,
      {failed, "a void or reprint recorded, but the printer away (the next kestavo-ticket to follow DIR prints "
               "it)"},
      command_line, site_file,
      {refused, "a TARGET that cannot be used"},
      folder,
      {refused, "a tickets.log that cannot be opened or is not a regular file"},
      {refused, "an unknown ticket, a ticket void already, or another kestavo-ticket following DIR"},
      {refused, "a tickets.log that lost what it held: missing, emptied or holding no event while lots.csv has "
                "tickets, or removed, replaced or cut short while followed (start again with --from-ticket N once "
                "the paper is checked)"},
      {refused, "--from-ticket N past the tickets of lots.csv"},
      {refused, "a site file whose unit is not the one the scale's zero checks (zero.csv) were read in; while "
                "following, such a zero check stops the printing"},
      {journal_write, "tickets.log cannot be written"},
      follow_failed}},
    {"kestavo-sync",
     {stop_signal,
      {ok, "--init done: the schema made or brought up to date"},
      {ok, "--status: every scale heard from within --stale MINUTES"},
      help,
      database_failed,
      {failed, "while it follows, the database refused the records for another reason than their data or the "
               "moment (a privilege missing, a table dropped, a role not given its site and scale in "
               "kestavo.scale_roles)"},
      {failed, "--status: a scale not heard from within --stale MINUTES (marked STALE)"},
      command_line, password, site_file, folder, database_away,
      {refused, "a schema missing, older (run --init) or newer than the program"},
      follow_failed}},
};

} // namespace

// Returns the one vector by reference, good until the process ends. It is filled during static
// initialisation, so don't call this from the initialiser of a global in another source file,
// which may run first.
const std::vector<ExitTable> &exit_tables() { return tables; }

// Compares the text of the names, not their pointers, and takes the first match. The pointer
// returned leads into the constant tables, so it stays valid and the caller must not free it.
const std::vector<Exit> *exits_of(std::string_view program) {
    for (const ExitTable &t : tables)
        if (program == t.program) return &t.exits;
    // usage() relies on null here to leave the exit status section out for a program without a
    // table.
    return nullptr;
}

} // namespace cli
