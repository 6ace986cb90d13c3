// oom_terminal.cpp - the weighing program on the terminal with a heap that
// runs dry: the first N window buffers are allocated, every later one fails.
// For the out-of-memory test in tmux; N is the only argument.
#include "app/app.h"
#include "host/terminal.h"
#include "pc/pc.h"

#include <cstdlib>

namespace {
long allowed = 0;
} // namespace

int main(int argc, char **argv) {
    allowed = argc > 1 ? std::atol(argv[1]) : 0;
    // Set on the powered-on machine: power-on gives the heap back its full size.
    host::run_on_terminal(
        [] {
            rt::fail_alloc_after(allowed);
            app::main();
        },
        "kestavo");
}
