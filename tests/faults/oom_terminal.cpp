// oom_terminal.cpp - the weighing program on the terminal with a heap that
// runs dry: the first N window buffers are allocated, every later one fails.
// For the out-of-memory test in tmux; N is the only argument.
#include "app/app.h"
#include "host/terminal.h"
#include "pc/pc.h"

#include <cstdlib>

int main(int argc, char **argv) {
    rt::fail_alloc_after(argc > 1 ? std::atol(argv[1]) : 0);
    host::run_on_terminal(app::main, "kestavo");
}
