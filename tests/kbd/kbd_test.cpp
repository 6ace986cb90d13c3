// The Keyboard layer: key codes, the translation table with its free-entry
// corners, the context function and its re-entry guard, flushing.
#include "host/headless.h"
#include "kbd/kbd.h"
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kUp = 0x4800, kDown = 0x5000, kAltR = 0x1300,
                   kF1 = 0x3B00, kF3 = 0x3D00, kA = 0x1E61, kB = 0x3062, kX = 0x2D78;

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pc::poweron(pc::Adapter::vga_colour, 3));
        kbd::reset_state();
        calls.clear();
        inner.clear();
    }
    void TearDown() override { kbd::reset_state(); }

    static int16_t fetch(uint16_t word) {
        pc::kb_push(word);
        return k_fetch();
    }
    // Fill every entry with the keys 1..128, each translated to itself + 0x100.
    static void fill_table() {
        for (int16_t k = 1; k <= 128; k++) ASSERT_EQ(k_xtins(k, int16_t(k + 0x100)), 0);
        ASSERT_EQ(k_xtcount(), 128);
    }

    static inline std::vector<int16_t> calls; // context values the function saw
    static inline std::vector<int16_t> inner; // what k_fetch gave inside it
    static void record(int16_t ctx) { calls.push_back(ctx); }
    static void record_and_fetch(int16_t ctx) {
        calls.push_back(ctx);
        inner.push_back(k_fetch());
    }
};

TEST_F(Keyboard, KeyCodesAreTheCharacterOrTheScanCode) {
    struct Case {
        uint16_t word;
        int16_t code;
    };
    const Case cases[] = {
        {kEnter, 0x000D}, {kEsc, 0x001B}, {0x0E08, 0x0008}, {0x1579, 0x0079}, {0x1559, 0x0059},
        {0x3920, 0x0020}, {kAltR, 0x1300}, {kF1, 0x3B00},   {kUp, 0x4800},    {0x4700, 0x4700},
        {0x5300, 0x5300}, {0x00E0, 0x00E0}, // a character with no scan code
        {0xE00D, 0x000D},                    // keypad Enter: the character alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(fetch(c.word), c.code);
        EXPECT_EQ(k_lastkey(), c.code);
    }
}

TEST_F(Keyboard, TranslationIsOneStepAndLastKeyIsUntranslated) {
    // The weighing program's entries: Up, Down and Esc off, ALT-R as Up.
    EXPECT_EQ(k_xtins(0x4800, 0), 0);
    EXPECT_EQ(k_xtins(0x5000, 0), 0);
    EXPECT_EQ(k_xtins(0x001B, 0), 0);
    EXPECT_EQ(k_xtins(0x1300, 0x4800), 0);
    EXPECT_EQ(k_xtcount(), 4);
    EXPECT_EQ(fetch(kUp), 0);
    EXPECT_EQ(fetch(kDown), 0);
    EXPECT_EQ(fetch(kEsc), 0);
    EXPECT_EQ(k_lastkey(), 0x001B);
    EXPECT_EQ(fetch(kAltR), 0x4800);
    EXPECT_EQ(k_lastkey(), 0x1300);
    EXPECT_EQ(fetch(kEnter), 0x000D);

    // In place: the count stays; a key translated to itself stays in use.
    EXPECT_EQ(k_xtins(0x1300, 0x1300), 0);
    EXPECT_EQ(k_xtcount(), 4);
    EXPECT_EQ(fetch(kAltR), 0x1300);
    EXPECT_EQ(k_xtdel(0x1300), 0);
    EXPECT_EQ(k_xtdel(0x1300), -1);
    EXPECT_EQ(k_xtcount(), 3);
    EXPECT_EQ(k_xtsize(), 128);
}

TEST_F(Keyboard, FullTableRefusesNewKeysAndUpdatesPresentOnes) {
    fill_table();
    EXPECT_EQ(k_xtins(0x4800, 0), -1);
    EXPECT_EQ(fetch(kUp), 0x4800); // unchanged
    EXPECT_EQ(k_xtins(0x0061, 0x0041), 0);
    EXPECT_EQ(fetch(kA), 0x0041);
    EXPECT_EQ(k_xtcount(), 128);
    // Key 0 finds no free entry either.
    EXPECT_EQ(k_xtins(0, 5), -1);
    EXPECT_EQ(k_xtdel(0), -1);
    EXPECT_EQ(fetch(0x0000), 0);
}

TEST_F(Keyboard, FreedEntriesKeepTheirValueAndRefillLowestFirst) {
    fill_table();
    // Free entries 4 and 9 (keys 5 and 10); their values stay behind.
    ASSERT_EQ(k_xtdel(5), 0);
    ASSERT_EQ(k_xtdel(10), 0);
    EXPECT_EQ(k_xtcount(), 126);
    // A word of 0 is key code 0 and matches the first free entry's value.
    EXPECT_EQ(fetch(0x0000), 5 + 0x100);
    EXPECT_EQ(k_lastkey(), 0);
    // A new key takes the lowest free entry: now entry 9 is the first free one.
    EXPECT_EQ(k_xtins(0x4800, 0x1111), 0);
    EXPECT_EQ(fetch(0x0000), 10 + 0x100);
    EXPECT_EQ(fetch(kUp), 0x1111);
    // k_xtins(0, v) writes the first free entry's value and leaves it free.
    EXPECT_EQ(k_xtins(0, 0x2222), 0);
    EXPECT_EQ(k_xtcount(), 127);
    EXPECT_EQ(fetch(0x0000), 0x2222);
    EXPECT_EQ(k_xtdel(0), 0);
    EXPECT_EQ(k_xtcount(), 127);
    EXPECT_EQ(k_xtins(0x5000, 1), 0);
    EXPECT_EQ(k_xtins(0x5300, 1), -1);
}

TEST_F(Keyboard, KeyZeroOnAnEmptyTable) {
    EXPECT_EQ(fetch(0x0000), 0);
    EXPECT_EQ(k_xtdel(0), 0);     // entry 0 is free
    EXPECT_EQ(k_xtins(0, 7), 0);  // its value is set, it stays free
    EXPECT_EQ(k_xtcount(), 0);
    EXPECT_EQ(fetch(0x0000), 7);
}

TEST_F(Keyboard, IskeyLeavesTheKeystrokeAndReadsWordZeroAsNone) {
    EXPECT_EQ(k_iskey(), 0);
    pc::kb_push(kUp);
    EXPECT_EQ(k_iskey(), int16_t(kUp));
    EXPECT_EQ(k_iskey(), int16_t(kUp));
    EXPECT_EQ(pc::kb_pending(), 1u);
    EXPECT_EQ(k_fetch(), 0x4800);
    pc::kb_push(0x0000);
    EXPECT_EQ(k_iskey(), 0);
    EXPECT_EQ(pc::kb_pending(), 1u);
}

TEST_F(Keyboard, FlushGoesThroughFetchAndStopsAtWordZero) {
    k_xtins(0x0061, 0x4800);
    for (uint16_t w : {kA, kB, uint16_t(0x0000), kX}) pc::kb_push(w);
    k_flush();
    EXPECT_EQ(k_lastkey(), 0x0062); // the last one discarded
    EXPECT_EQ(pc::kb_pending(), 2u);
    EXPECT_EQ(k_fetch(), 0);
    EXPECT_EQ(k_fetch(), 0x0078);
    k_flush(); // nothing waiting
    EXPECT_EQ(k_lastkey(), 0x0078);
}

TEST_F(Keyboard, FlushedF1CallsTheContextFunctionAndWaitsForAnotherKey) {
    k_setctxfunc(record);
    k_setctx(42);
    host::Headless h;
    h.script = {{kX}};
    static int16_t last;
    pc::kb_push(kA);
    pc::kb_push(kF1);
    host::run(h, [] {
        k_flush();
        last = k_lastkey();
    });
    EXPECT_EQ(calls, std::vector<int16_t>{42});
    EXPECT_EQ(h.next, 1u); // the scripted key was waited for and taken
    EXPECT_EQ(last, 0x0078);
    EXPECT_EQ(pc::kb_pending(), 0u);
}

TEST_F(Keyboard, ContextFunctionSeesTheTranslatedF1Only) {
    struct Case {
        const char *what;
        int16_t from, to; // a translation, none when from is 0
        uint16_t typed;
        int16_t result;
        size_t calls;
    };
    const Case cases[] = {
        {"F1 itself", 0, 0, kF1, 0x0078, 1},
        {"F3 as F1", 0x3D00, 0x3B00, kF3, 0x0078, 1},
        {"F1 as Up", 0x3B00, 0x4800, kF1, 0x4800, 0},
        {"F1 disabled", 0x3B00, 0, kF1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kbd::reset_state();
        calls.clear();
        if (c.from) k_xtins(c.from, c.to);
        k_setctxfunc(record);
        k_setctx(3);
        pc::kb_push(c.typed);
        pc::kb_push(kX);
        EXPECT_EQ(k_fetch(), c.result);
        EXPECT_EQ(calls.size(), c.calls);
        EXPECT_EQ(k_lastkey(), c.calls ? 0x0078 : int16_t(c.typed));
        k_flush();
    }
    // Removed again: F1 reaches the caller.
    k_xtdel(0x3B00);
    k_setctxfunc(nullptr);
    EXPECT_EQ(fetch(kF1), 0x3B00);
    EXPECT_EQ(k_getctx(), 3);
}

TEST_F(Keyboard, BusyFlagHandsF1BackInsideTheContextFunction) {
    k_setctxfunc(record_and_fetch);
    for (uint16_t w : {kF1, kF1, kB}) pc::kb_push(w);
    EXPECT_EQ(k_fetch(), 0x0062);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(inner, std::vector<int16_t>{0x3B00});
    // The flag is down again: the next F1 calls the function once more.
    for (uint16_t w : {kF1, kA, kB}) pc::kb_push(w);
    EXPECT_EQ(k_fetch(), 0x0062);
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_EQ(inner.back(), 0x0061);
}

// A context function that leaves by an exception takes the flag down with
// it: the next F1 calls it again. So does one left by the host's halt while
// it waits for a key inside.
TEST_F(Keyboard, BusyFlagIsDownAfterTheContextFunctionThrows) {
    struct Thrown {};
    k_setctxfunc([](int16_t ctx) {
        calls.push_back(ctx);
        throw Thrown{};
    });
    for (int i = 1; i <= 2; i++) {
        pc::kb_push(kF1);
        EXPECT_THROW(k_fetch(), Thrown);
        EXPECT_EQ(calls.size(), size_t(i));
    }
    k_setctxfunc(record_and_fetch);
    host::Headless h; // no keys: the wait inside the function halts
    pc::kb_push(kF1);
    host::run(h, [] { k_fetch(); });
    EXPECT_EQ(calls.size(), 3u);
    for (uint16_t w : {kF1, kA, kB}) pc::kb_push(w);
    EXPECT_EQ(k_fetch(), 0x0062);
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(inner, std::vector<int16_t>{0x0061});
}

TEST_F(Keyboard, ResetStateForgetsEverything) {
    k_xtins(0x4800, 0);
    k_xtins(0x5000, 1);
    k_xtdel(0x5000);
    k_setctx(9);
    k_setctxfunc(record);
    fetch(kUp);
    kbd::reset_state();
    EXPECT_EQ(k_xtcount(), 0);
    EXPECT_EQ(k_lastkey(), 0);
    EXPECT_EQ(k_getctx(), 0);
    EXPECT_EQ(fetch(0x0000), 0); // the freed entry's value is gone too
    EXPECT_EQ(fetch(kF1), 0x3B00);
    EXPECT_TRUE(calls.empty());
}

} // namespace
