// soak_test.cpp - a long day at the scale: lot after lot through the
// weighing program on the headless host. The heap must be the same after
// the last lot as after the first, and every lot must leave the same screen.
// The time per lot is printed, not held to a limit.
#include "app/app.h"
#include "edit/edit.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "kbd/kbd.h"
#include "keyscript/keyscript.h"
#include "pc/pc.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KESTAVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTAVO_ASAN 1
#endif
#endif

namespace {

// Lots to weigh: KESTAVO_SOAK_LOTS, or 100,000; 50,000 under AddressSanitizer,
// which makes every step some eight times slower (100,000 took 47 s there).
long lots_to_weigh() {
    if (const char *n = std::getenv("KESTAVO_SOAK_LOTS")) return std::atol(n);
#ifdef KESTAVO_ASAN
    return 50000;
#else
    return 100000;
#endif
}

// Bytes of heap in use, as the C library counts them; -1 where the
// sanitizer's allocator stands in for it.
long heap_in_use() {
#ifdef KESTAVO_ASAN
    return -1;
#else
    return long(mallinfo2().uordblks);
#endif
}

std::vector<host::Key> keys(const char *text) {
    return keyscript::keys_of(text);
}

std::vector<uint16_t> screen() {
    const pc::Screen s = pc::screen();
    std::vector<uint16_t> cells;
    for (int y = 0; y < s.rows; y++)
        for (int x = 0; x < s.cols; x++) cells.push_back(pc::cell(s, x, y));
    return cells;
}

TEST(Soak, LotAfterLotKeepsTheHeapAndTheScreen) {
    const long lots = lots_to_weigh();
    ASSERT_GT(lots, 1);
    ASSERT_TRUE(fresh::machine());

    // Every window of a lot: 2 head, a weight, no more weights, 1 calf of
    // 100, the shrinkage taken, then on to the next lot.
    const std::vector<host::Key> rate = keys("0.5<enter>");
    const std::vector<host::Key> lot = keys("2<enter>1001<enter>n1<enter>100<enter>y ");
    host::Headless h;
    h.script = rate;
    h.script.reserve(rate.size() + size_t(lots) * lot.size());
    for (long i = 0; i < lots; i++) h.script.insert(h.script.end(), lot.begin(), lot.end());

    // Measured at the NUMBER OF HEAD prompt of the second lot and of the
    // lot after the last.
    long live_first = 0, heap_first = 0, live_last = 0, heap_last = 0, lots_done = 0, screens_differ = 0;
    std::vector<uint16_t> first_screen;
    h.on_wait = [&](const char *, unsigned) {
        if (h.next < rate.size() || (h.next - rate.size()) % lot.size() != 0) return;
        lots_done = long((h.next - rate.size()) / lot.size());
        if (lots_done == 1) {
            first_screen = screen(); // before the heap is counted: it stays
            live_first = rt::allocations_live();
            heap_first = heap_in_use();
        } else if (lots_done == lots) {
            live_last = rt::allocations_live();
            heap_last = heap_in_use();
        }
        if (lots_done > 1 && (lots_done % 1000 == 0 || lots_done == lots) && screen() != first_screen)
            screens_differ++;
    };

    const long live_before = rt::allocations_live();
    const auto start = std::chrono::steady_clock::now();
    const host::Outcome o = host::run(h, app::main);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_FALSE(o.exited);
    EXPECT_EQ(lots_done, lots);
    EXPECT_EQ(h.next, h.script.size());
    EXPECT_EQ(live_first, live_before + 1); // the head prompt's window
    EXPECT_EQ(live_last, live_first);
    EXPECT_EQ(heap_last, heap_first);
    EXPECT_EQ(screens_differ, 0);
    app::reset_state();
    EXPECT_EQ(rt::allocations_live(), live_before);

    std::printf("soak: %ld lots (%zu keys) in %.2f s: %.2f us per lot, %.0f lots per second; "
                "heap in use %ld bytes after the first lot and %ld after the last%s\n",
                lots, h.script.size(), seconds, seconds * 1e6 / double(lots), double(lots) / seconds, heap_first,
                heap_last, heap_first < 0 ? " (not counted under AddressSanitizer)" : "");
}

} // namespace
