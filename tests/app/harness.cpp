// harness.cpp - the test harness for the weighing program.
#include "tests/app/harness.h"

#include "app/app.h"
#include "fresh/fresh.h"
#include "host/cp437.h"
#include "keyscript/keyscript.h"

#include <gtest/gtest.h>

namespace harness {

namespace {

// Runs a program under a key script and keeps a copy of the screen at each wait, so that a test
// can look at moments already overwritten. The run hooks the host's wait callback, which appends
// one snapshot per wait; the frame methods read those copies, while the free functions ending in
// _at read the live screen. The expected main screen is built here cell by cell and compared with
// a frame outside one masked block.
std::string utf8(uint8_t c) {
    std::string s;
    host::append_utf8(s, host::cp437_to_unicode(c));
    return s;
}

Frame snapshot(const char *what, unsigned seconds) {
    Frame f;
    f.what = what;
    f.seconds = seconds;
    f.screen = pc::screen();
    // Cells are read with 0-based coordinates and stored row by row, the order that the 1-based
    // Frame accessors index.
    for (int y = 0; y < f.screen.rows; y++)
        for (int x = 0; x < f.screen.cols; x++) f.cells.push_back(pc::cell(f.screen, x, y));
    return f;
}

} // namespace

void power_on(pc::Adapter kind, uint8_t mode) {
    ASSERT_TRUE(fresh::machine(kind, mode));
}

// On an 80-column screen, (3, 2) is index 80 + 3 - 1 = 82. Nothing checks the range, so x and y
// must lie on the screen.
uint8_t Frame::ch(int x, int y) const { return uint8_t(cells[size_t((y - 1) * screen.cols + x - 1)]); }
uint8_t Frame::at(int x, int y) const { return uint8_t(cells[size_t((y - 1) * screen.cols + x - 1)] >> 8); }

std::string Frame::text(int x, int y, int n) const {
    std::string s;
    for (int i = 0; i < n; i++) s += utf8(ch(x + i, y));
    return s;
}

bool Frame::blank(int x, int y, int w, int h, uint8_t attr) const {
    for (int r = y; r < y + h; r++)
        for (int c = x; c < x + w; c++)
            if (ch(c, r) != ' ' || at(c, r) != attr) return false;
    return true;
}

Run run(std::string_view keys, void (*entry)()) {
    Run r;
    host::Headless h;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; the run goes ahead even after a parse error.
    EXPECT_TRUE(keyscript::parse_keys(keys, h.script, &error)) << error;
    // The callback holds r by reference and must be in place before host::run starts, or the first
    // waits would go unrecorded.
    h.on_wait = [&](const char *what, unsigned seconds) { r.frames.push_back(snapshot(what, seconds)); };
    r.outcome = host::run(h, entry ? entry : app::main);
    return r;
}

std::string text_at(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += utf8(host::char_at(x + i, y));
    return s;
}

bool blank_at(int x, int y, int w, int h, uint8_t attr) {
    for (int r = y; r < y + h; r++)
        for (int c = x; c < x + w; c++)
            if (host::char_at(c, r) != ' ' || host::attr_at(c, r) != attr) return false;
    return true;
}

std::vector<uint16_t> main_screen() {
    std::vector<uint16_t> s(80 * 25, 0x0720);
    auto put = [&](int x, int y, uint8_t c, uint8_t a = 7) { s[size_t((y - 1) * 80 + x - 1)] = uint16_t(a << 8 | c); };
    auto line = [&](int x, int y, uint8_t l, uint8_t r) {
        put(x, y, l);
        for (int i = 1; i <= 38; i++) put(x + i, y, 0xCD);
        put(x + 39, y, r);
    };
    // The sides go in first; the lines at rows 9 and 17 then replace the side cells they meet with
    // their own end pieces.
    for (int y = 2; y <= 24; y++)
        for (int x : {1, 40, 41, 80}) put(x, y, 0xBA);
    for (int x : {1, 41}) {
        line(x, 1, 0xC9, 0xBB);
        line(x, 9, 0xCC, 0xB9);
        line(x, 17, 0xCC, 0xB9);
    }
    line(1, 25, 0xC8, 0xBC);
    line(41, 25, 0xC8, 0xBC);
    // The hint has 22 characters and fills columns 4 to 25, so the blanks at 3 and 26 set it off
    // from the bottom line. All this must follow the drawing of that line.
    put(3, 25, ' ');
    const std::string hint = "PRESS ALT-R TO RESTART";
    for (size_t i = 0; i < hint.size(); i++) put(4 + int(i), 25, uint8_t(hint[i]), 15);
    put(26, 25, ' ');
    // A 0 in every panel: the units place of each in bright.
    const char *zero[7] = {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."};
    for (auto [px, py] : {std::pair{31, 2}, {31, 10}, {71, 2}, {71, 10}, {71, 18}})
        for (int r = 0; r < 7; r++)
            for (int c = 0; c < 5; c++) put(px + c, py + r, zero[r][c] == 'X' ? 0xDB : ' ', 15);
    // The zeros colour their whole 5 by 7 place with 15, blanks included; the other places of each
    // panel keep the initial 7.
    return s;
}

::testing::AssertionResult matches_main_screen(const Frame &f, int bx, int by, int bw, int bh) {
    const std::vector<uint16_t> want = main_screen();
    // The size is checked first because the indexing below assumes 80 columns and 25 rows.
    if (f.screen.cols != 80 || f.screen.rows != 25) return ::testing::AssertionFailure() << "not 80 by 25";
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++) {
            // The far edges are exclusive: bx = 7 with bw = 29 skips columns 7 to 35. A zero width
            // or height skips nothing.
            if (x >= bx && x < bx + bw && y >= by && y < by + bh) continue;
            const uint16_t got = f.cells[size_t((y - 1) * 80 + x - 1)], w = want[size_t((y - 1) * 80 + x - 1)];
            if (got != w)
                return ::testing::AssertionFailure() << "cell " << x << "," << y << " is " << std::hex << got
                                                     << ", not " << w;
        }
    return ::testing::AssertionSuccess();
}

} // namespace harness
