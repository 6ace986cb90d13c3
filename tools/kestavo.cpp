// kestavo.cpp - the weighing program on the terminal.
#include "app/app.h"
#include "host/terminal.h"
#include "journal/files.h"
#include "journal/journal.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    const char *journal_dir = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--journal") == 0 && i + 1 < argc) {
            journal_dir = argv[++i];
        } else {
            std::fprintf(stderr, "kestavo: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (journal_dir) {
        std::string error;
        if (!journal::fault_from_environment(&error) || !journal::open(journal_dir, &error)) {
            std::fprintf(stderr, "kestavo: %s\n", error.c_str());
            return 2;
        }
    }
    host::run_on_terminal(app::main, "kestavo", journal_dir ? journal::start : nullptr);
}
