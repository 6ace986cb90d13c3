// The Video layer's writing and block operations, per call, on the
// headless host.
#include "host/headless.h"
#include "pc/pc.h"
#include "video/video.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void power() {
    pc::poweron(pc::Adapter::vga_colour, 3);
    video::reset_state();
}

// Each writing benchmark puts the cursor back first; this is that share.
void BM_gotoxy(benchmark::State &state) {
    power();
    for (auto _ : state) v_gotoxy(1, 10);
}
BENCHMARK(BM_gotoxy);

void BM_putch(benchmark::State &state) {
    power();
    const auto count = int16_t(state.range(0));
    for (auto _ : state) {
        v_gotoxy(1, 10);
        benchmark::DoNotOptimize(v_putch(-70, count));
    }
}
BENCHMARK(BM_putch)->Arg(1)->Arg(80);

void BM_cputs_line(benchmark::State &state) {
    power();
    const char *line = "HEAD   SCALE WEIGHT   CALVES   SHRINK   AVERAGE   PREVIOUS LOT   1234567890abcde";
    for (auto _ : state) {
        v_gotoxy(1, 12);
        benchmark::DoNotOptimize(v_cputs(line));
    }
}
BENCHMARK(BM_cputs_line);

// The pop-up windows' pattern: save the cells under a 29x7 block, then
// put them back.
void BM_screen_save_restore(benchmark::State &state) {
    power();
    uint8_t buf[29 * 7 * 2];
    for (auto _ : state) {
        v_screen(video::screen::save, 26, 9, 29, 7, buf);
        benchmark::ClobberMemory();
        v_screen(video::screen::restore, 26, 9, 29, 7, buf);
    }
}
BENCHMARK(BM_screen_save_restore);

} // namespace
