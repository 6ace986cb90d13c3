// journal-keys (bench/journal.sh runs it): keys taken per second by the weighing program with the journal on (each
// key written and flushed to disk before it is acted on) and off, on the
// headless host: 20 lots typed into a new journal in the working folder,
// so on this machine's disk (run it from the build folder, not a tmpfs).
#include "app/app.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "journal/journal.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The lot of bench/lib.sh (0.5, 2 head, 1001, n, 1 calf of 100, y, Space),
// 20 times: the rate only once.
std::vector<host::Key> lots() {
    const std::vector<uint16_t> rate = {0x0B30, 0x342E, 0x0635, 0x1C0D};
    const std::vector<uint16_t> lot = {0x0332, 0x1C0D, 0x0231, 0x0B30, 0x0B30, 0x0231, 0x1C0D, 0x316E, 0x0231,
                                       0x1C0D, 0x0231, 0x0B30, 0x0B30, 0x1C0D, 0x1579, 0x3920};
    std::vector<host::Key> keys;
    for (uint16_t w : rate) keys.push_back({w});
    for (int i = 0; i < 20; i++)
        for (uint16_t w : lot) keys.push_back({w});
    return keys;
}

void type_lots(benchmark::State &state, bool journal_on) {
    const std::vector<host::Key> keys = lots();
    const std::filesystem::path dir = std::filesystem::current_path() / ("journal-bench-" + std::to_string(getpid()));
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        std::string error;
        if (journal_on && !journal::open({.dir = dir.string()}, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        fresh::machine();
        host::Headless h;
        h.script = keys;
        pc::set_host(&h);
        state.ResumeTiming();
        try {
            if (journal_on) journal::start();
            app::main();
        } catch (const host::Halt &) {
        }
        state.PauseTiming();
        journal::close();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.size()));
}

void BM_keys_journal_on(benchmark::State &state) { type_lots(state, true); }
void BM_keys_journal_off(benchmark::State &state) { type_lots(state, false); }
BENCHMARK(BM_keys_journal_on)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_keys_journal_off)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
