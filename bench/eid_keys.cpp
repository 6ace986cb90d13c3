// eid_keys.cpp - what a key costs through the terminal host on a
// pseudo-terminal of its own (80x25, TERM=xterm-256color) while a tag
// reader on another pseudo-terminal sends 1,000 lines a second (50 tags in
// turn, as a stick reader held over a pen of cattle), against the same
// host with the reader quiet: the byte written to the master, the host's
// wait (watching the reader too), the keystroke taken; the reader's lines
// read a slice at a wake-up and parsed on the way.
#include "eid/eid.h"
#include "host/terminal.h"
#include "pc/pc.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<long> tags_read{0};
void count_tag(const eid::Tag &, int64_t) { tags_read++; }
std::string status() { return "TAGS " + std::to_string(tags_read.load()); }
bool no_ring() { return false; }
const host::Reader reader = {eid::wait_fd, eid::ready, eid::service, status, no_ring};

void BM_terminal_key_with_reader(benchmark::State &state) {
    const bool flood = state.range(0) != 0;
    std::setlocale(LC_ALL, "C.UTF-8");
    unsetenv("LINES");
    unsetenv("COLUMNS");
    int master = -1, slave = -1, line = -1, line_slave = -1;
    char line_name[256] = {};
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0 ||
        openpty(&line, &line_slave, line_name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string error;
    eid::listen(count_tag);
    if (!eid::attach({line_name, eid::Format::allflex, 115200}, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        if (!flood) return;
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; !stop; i++) {
            char text[64];
            std::snprintf(text, sizeof text, "LA 982 %012ld\r\n", 100 + i % 50);
            (void)!::write(line, text, std::strlen(text));
            std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * (i + 1)));
        }
    });
    FILE *in = fdopen(slave, "r"), *out = fdopen(dup(slave), "w");
    pc::poweron(pc::Adapter::vga_colour, 3);
    host::Terminal::Options options;
    options.type = "xterm-256color";
    options.catch_signals = false;
    {
        std::unique_ptr<host::Terminal> t = host::Terminal::open(in, out, options, &error);
        if (!t) {
            state.SkipWithError(error.c_str());
        } else {
            t->attach_reader(&reader);
            char sink[65536];
            for (auto _ : state) {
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
            state.counters["tags_read"] = double(tags_read.load());
        }
    }
    stop = true;
    sender.join();
    eid::detach();
    std::fclose(in);
    std::fclose(out);
    ::close(master);
    ::close(line);
    ::close(line_slave);
}
BENCHMARK(BM_terminal_key_with_reader)->ArgNames({"flood"})->Arg(0)->Arg(1)->MinTime(2.0);

} // namespace
