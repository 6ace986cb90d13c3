// terminal_program.h - what the programs on the terminal share: their
// command line, their own options and then the display's and the trace's.
#pragma once

#include "cli/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct TerminalCommandLine {
    cli::Display display; // which the PC can show
    FILE *trace = nullptr; // --trace FILE, open for writing; null for none
};

// Reads the command line of program `name` (`about` for its usage) with
// `options` and --adapter, --mode and --trace; the display it gives, which
// the PC can show, and the trace's file, for host::run_on_terminal. A trace
// file that cannot be written ends the program with status 2.
inline TerminalCommandLine terminal_command_line(const char *name, const char *about, int argc, char **argv,
                                                 std::vector<cli::Option> options = {}) {
    TerminalCommandLine line;
    const char *trace = nullptr;
    options.push_back(cli::adapter_option(line.display, "vga; mda on a terminal\nwithout colours"));
    options.push_back(cli::mode_option(line.display));
    options.push_back({"--trace", "FILE",
                       "write to FILE what the terminal sends and what\nbecomes of it, for a report of a key "
                       "that does\nthe wrong thing (never the screen's contents)",
                       [&](const char *path) { trace = path; }});
    cli::parse({name, "[options]", about, std::move(options)}, argc, argv);
    cli::check_display(line.display);
    if (trace && !(line.trace = std::fopen(trace, "we")))
        cli::fail(std::string("cannot write the trace ") + trace + ": " + std::strerror(errno));
    return line;
}
