// harness.h - running the weighing program on the headless host in tests:
// a fresh machine, a script of keys, and the screen at every wait.
#pragma once

#include "host/headless.h"
#include "pc/pc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

// Power the machine on with every layer's state as at program load and no
// allocation limit.
void power_on(pc::Adapter kind = pc::Adapter::vga_colour, uint8_t mode = 3);

// The screen at one wait of the program.
struct Frame {
    std::string what;   // "key" or "sleep"
    unsigned seconds = 0;
    pc::Screen screen;
    std::vector<uint16_t> cells; // row by row, 1-based access below
    uint8_t ch(int x, int y) const;
    uint8_t at(int x, int y) const;
    std::string text(int x, int y, int n) const; // n cells as UTF-8
    bool blank(int x, int y, int w, int h, uint8_t attr) const; // blanks in attr
};

struct Run {
    host::Outcome outcome;
    std::vector<Frame> frames;
};

// Run `entry` (the weighing program unless told) with `keys` (key names as
// the replay tool takes them) until it waits for a key with none left.
// The machine must be powered on.
Run run(std::string_view keys, void (*entry)() = nullptr);

// The live screen: n cells from (x, y) as UTF-8, and a blank test.
std::string text_at(int x, int y, int n);
bool blank_at(int x, int y, int w, int h, uint8_t attr);

// The main screen of a run with every panel at 0, as cells (character low,
// attribute high), row by row: built from the layout tables, not from the
// program's strings.
std::vector<uint16_t> main_screen();

// Compare a frame with the main screen everywhere outside the block (x, y,
// w, h); the first differing cell is named in the failure.
::testing::AssertionResult matches_main_screen(const Frame &f, int x, int y, int w, int h);

} // namespace harness
