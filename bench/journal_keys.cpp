// journal-keys (bench/journal.sh runs it): keys taken per second by the weighing program with the journal on (each
// key written and flushed to disk before it is acted on) and off, on the
// headless host: 20 lots typed into a new journal in the working folder,
// so on this machine's disk (run it from the build folder, not a tmpfs).
// And what the chain costs a lot's record: its hash alone, and the record
// written (one write, one fdatasync) chained and as a journal begun before
// the chain writes it.
#include "app/app.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "journal/chain.h"
#include "journal/csvlog.h"
#include "journal/files.h"
#include "journal/journal.h"
#include "journal/lots.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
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

// A lot's line as kestavo writes it.
const std::string lot_text =
    "2026-12-22T14:03:51+01:00,1,12,2,1,100,1001+1000,1901,0.5,yes,1892,946,1,12,Ann Lee,IK";

void BM_record_hash(benchmark::State &state) {
    journal::Hash h = journal::chain_start("00112233445566778899aabbccddeeff", journal::lots_name);
    for (auto _ : state) {
        h = journal::chain_next(h, lot_text);
        benchmark::DoNotOptimize(h);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_record_hash)->Unit(benchmark::kMicrosecond);

// Records appended to a lots.csv in the working folder, each on disk
// before the next, chained or not.
void records_written(benchmark::State &state, bool chained) {
    const std::filesystem::path dir = std::filesystem::current_path() / ("record-bench-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string path = (dir / journal::lots_name).string();
    std::string why;
    journal::CsvLog log;
    if (chained) {
        log.found(path, {}, &why);
        log.ready(dir_fd, journal::lots_header(), journal::chain_start("00112233445566778899aabbccddeeff", "lots.csv"));
    } else {
        journal::replace_synced(dir_fd, path, journal::lots_header(), &why);
        log.found(path, {.missing = false}, &why); // as an older journal: no hash column
    }
    for (auto _ : state) log.append(lot_text + "\n");
    log.close();
    ::close(dir_fd);
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_record_written_chained(benchmark::State &state) { records_written(state, true); }
void BM_record_written_unchained(benchmark::State &state) { records_written(state, false); }
BENCHMARK(BM_record_written_chained)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_record_written_unchained)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

} // namespace
