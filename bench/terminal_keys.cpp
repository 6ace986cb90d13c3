// terminal_keys.cpp - what a key costs through the terminal host on a
// pseudo-terminal of its own (80x25, TERM=xterm-256color): the byte written
// to the master, the host's wait, the key decoder, the keystroke queued and
// taken; with and without a trace (to /dev/null), and with and without a
// refresh at every key (a cell changed, so the screen is sent).
#include "host/terminal.h"
#include "pc/pc.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

void BM_terminal_key(benchmark::State &state) {
    const bool traced = state.range(0) != 0, refresh = state.range(1) != 0;
    std::setlocale(LC_ALL, "C.UTF-8");
    unsetenv("LINES");
    unsetenv("COLUMNS");
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &ws);
    fcntl(master, F_SETFL, O_NONBLOCK);
    FILE *in = fdopen(slave, "r"), *out = fdopen(dup(slave), "w");
    FILE *trace = traced ? std::fopen("/dev/null", "we") : nullptr;
    pc::poweron(pc::Adapter::vga_colour, 3);
    host::Terminal::Options options;
    options.type = "xterm-256color";
    options.catch_signals = false;
    options.trace = trace;
    std::string error;
    {
        std::unique_ptr<host::Terminal> t = host::Terminal::open(in, out, options, &error);
        if (!t) {
            state.SkipWithError(error.c_str());
            return;
        }
        char sink[65536];
        uint8_t n = 0;
        for (auto _ : state) {
            const char digit = char('0' + n++ % 10);
            if (refresh) pc::store_text(0xB800, 0, &digit, 1, 0x07);
            if (::write(master, "a", 1) != 1) state.SkipWithError("write");
            t->wait_key();
            pc::Regs r;
            r.ax = 0;
            pc::int16(r);
            benchmark::DoNotOptimize(r.ax);
            while (::read(master, sink, sizeof sink) > 0) {
            }
        }
        state.SetItemsProcessed(int64_t(state.iterations()));
    }
    if (trace) std::fclose(trace);
    std::fclose(in);
    std::fclose(out);
    ::close(master);
}
BENCHMARK(BM_terminal_key)->ArgNames({"trace", "refresh"})->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

} // namespace
