// kestavo.cpp - the weighing program on the terminal.
#include "app/app.h"
#include "host/terminal.h"
#include "journal/files.h"
#include "journal/journal.h"
#include "terminal_program.h"

#include <string>

int main(int argc, char **argv) {
    const char *journal_dir = nullptr;
    const cli::Display display = terminal_command_line(
        "kestavo", "The cattle weighing calculator, full screen in this terminal. Ctrl-C ends it.\n", argc, argv,
        {{"--journal", "DIR", "keep lots.csv and the key log in DIR; a start\nwith the same DIR brings the run back",
          [&](const char *dir) { journal_dir = dir; }}});
    if (journal_dir) {
        std::string error;
        if (!journal::fault_from_environment(&error) || !journal::open(journal_dir, &error)) cli::fail(error);
    }
    host::run_on_terminal(app::main, "kestavo", journal_dir ? journal::start : nullptr, display.adapter,
                          display.mode);
}
