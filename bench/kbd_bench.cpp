// The Keyboard layer's k_fetch per call on the headless host, with the
// weighing program's four table entries in use (Up, Down and Esc off,
// ALT-R as Up).
#include "host/headless.h"
#include "kbd/kbd.h"
#include "pc/pc.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

host::Headless keyboard_host;

void power() {
    pc::poweron(pc::Adapter::vga_colour, 3);
    pc::set_host(&keyboard_host);
    kbd::reset_state();
    k_xtins(0x4800, 0);
    k_xtins(0x5000, 0);
    k_xtins(0x001B, 0);
    k_xtins(0x1300, 0x4800);
}

// The share below the layer: queue a keystroke and take it straight from
// the BIOS.
void BM_bios_read(benchmark::State &state) {
    power();
    for (auto _ : state) {
        pc::kb_push(0x0231);
        pc::Regs r;
        pc::int16(r);
        benchmark::DoNotOptimize(r.ax);
    }
}
BENCHMARK(BM_bios_read);

// Argument: 0 a digit, found in no entry (the whole table is scanned);
// 1 ALT-R, translated by the fourth entry.
void BM_k_fetch(benchmark::State &state) {
    power();
    const uint16_t word = state.range(0) ? 0x1300 : 0x0231;
    for (auto _ : state) {
        pc::kb_push(word);
        benchmark::DoNotOptimize(k_fetch());
    }
}
BENCHMARK(BM_k_fetch)->Arg(0)->Arg(1);

} // namespace
