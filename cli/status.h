// status.h - the exit statuses of kestavo's programs, named once. When each
// program ends with which is its table in exits.cpp, which its --help and
// its manual page's EXIT STATUS say.
// Header only (kestavo_status), so that every layer that ends a program
// can name its status, the emulated program's own included.
#pragma once

namespace exit_status {

// Done, or ended as asked (--help, --version, the simulator's quit, the
// board's signal).
constexpr int ok = 0;
// The work could not be done: kestavo's pop-up window had no memory (the
// program's own stop), the report left a line out, the simulator had no
// pseudo-terminal, a void or reprint found the printer away.
constexpr int failed = 1;
// Refused at the start: a bad command line, or what the program needs
// cannot be had (a terminal, the journal, the scale's device, a file, an
// address to listen on).
constexpr int refused = 2;
// A write to the journal's files failed (kestavo: keys.log or lots.csv,
// which hold every key up to the last one recorded; kestavo-ticket:
// tickets.log).
constexpr int journal_write = 3;
// An error of the program's own that nothing else caught (sysexits'
// EX_SOFTWARE).
constexpr int internal = 70;
// Ended by signal `sig`, as a shell reports it: 128 plus its number (130
// for Ctrl-C as SIGINT, 129 for the terminal gone as SIGHUP).
constexpr int signalled(int sig) { return 128 + sig; }

} // namespace exit_status
