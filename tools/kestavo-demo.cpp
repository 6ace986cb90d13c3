// kestavo-demo.cpp - the sample form of the field editors on the terminal.
#include "demo/demo.h"
#include "host/terminal.h"
#include "terminal_program.h"

// Reads the command line, then runs the demo form on the terminal with the display adapter, mode
// and trace setting found there; when that call returns, the exit status is 0.
int main(int argc, char **argv) {
    const TerminalCommandLine line = terminal_command_line("kestavo-demo",
                                                           "A sample form of the field editors, full screen in this "
                                                           "terminal (F1 for\nhelp on a field). Ctrl-C ends it.\n",
                                                           argc, argv);
    host::run_on_terminal(demo::main, "kestavo-demo", line.display.adapter, line.display.mode, line.trace);
}
