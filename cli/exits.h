// exits.h - the exit statuses of every program, said in one place: one
// table a program of {status, when}. --help prints the program's table and
// its manual page's EXIT STATUS says the same, row for row (a test reads
// the pages and compares). A fault that several programs meet is one row,
// shared, so that it ends each of them with the same status.
//
// A new program adds its table to the list in exits.cpp, under the name it
// gives cli::parse, and lists the same rows in its manual page.
#pragma once

#include <string_view>
#include <vector>

namespace cli {

struct Exit {
    int status;
    const char *when; // plain text, as --help prints it and the manual says it
};

struct ExitTable {
    const char *program; // "kestavo-report"
    std::vector<Exit> exits;
};

// Every program's table.
const std::vector<ExitTable> &exit_tables();
// The table of `program`; nullptr for a program without one.
const std::vector<Exit> *exits_of(std::string_view program);

} // namespace cli
