// harness.h - what the fuzz targets share: keystrokes read from the input,
// the machine a target powers on, the screen as cells, and stopping with a
// report when a rule is broken.
#pragma once

#include "host/headless.h"
#include "pc/pc.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

// Three bytes a keystroke: the BIOS word, low byte first, then the shift
// flags held for it. A short tail is dropped.
inline std::vector<host::Key> keys_from(const uint8_t *data, size_t size) {
    std::vector<host::Key> keys;
    keys.reserve(size / 3);
    for (size_t i = 0; i + 3 <= size; i += 3)
        keys.push_back(host::Key{uint16_t(data[i] | data[i + 1] << 8), data[i + 2]});
    return keys;
}

// A machine a target powers on: the adapter and the mode it starts in.
struct Machine {
    pc::Adapter kind;
    uint8_t mode;
};

// The cell at 1-based column x and row y of the active page.
inline uint16_t cell(int x, int y) { return pc::cell(pc::screen(), x - 1, y - 1); }
constexpr uint16_t make_cell(uint8_t ch, uint8_t attr) { return uint16_t(attr << 8 | ch); }

// Every cell of the active page, row by row.
inline std::vector<uint16_t> cells() {
    const pc::Screen s = pc::screen();
    std::vector<uint16_t> out;
    out.reserve(size_t(s.cols * s.rows));
    for (int y = 0; y < s.rows; y++)
        for (int x = 0; x < s.cols; x++) out.push_back(pc::cell(s, x, y));
    return out;
}

// A rule was broken: say which, show the screen, and abort so that the
// fuzzer keeps the input.
[[noreturn]] inline void broken(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("broken rule: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    const pc::Screen s = pc::screen();
    std::fprintf(stderr, "\ncursor at column %d, row %d, shape %04X; mode %u, %dx%d\n", s.cursor_x + 1,
                 s.cursor_y + 1, s.shape, s.mode, s.cols, s.rows);
    std::fputs(host::screen_text().c_str(), stderr);
    std::abort();
}

} // namespace fuzz
