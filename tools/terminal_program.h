// terminal_program.h - what the programs on the terminal share: their
// command line, their own options and then the display's.
#pragma once

#include "cli/cli.h"

#include <utility>
#include <vector>

// Reads the command line of program `name` (`about` for its usage) with
// `options` and --adapter and --mode; the display it gives, which the PC
// can show, for host::run_on_terminal.
inline cli::Display terminal_command_line(const char *name, const char *about, int argc, char **argv,
                                          std::vector<cli::Option> options = {}) {
    cli::Display display;
    options.push_back(cli::adapter_option(display, "vga; mda on a terminal\nwithout colours"));
    options.push_back(cli::mode_option(display));
    cli::parse({name, "[options]", about, std::move(options)}, argc, argv);
    cli::check_display(display);
    return display;
}
