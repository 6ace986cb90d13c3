// scroll.cpp - scroll a block up (dir 0) or down by some rows through the
// BIOS; 0 rows blanks it. The cursor stays.
#include "video/state.h"

void v_scroll(int16_t x, int16_t y, int16_t width, int16_t height, int16_t dir, int16_t lines, int16_t attr) {
    const uint16_t ax = pc::word(dir == 0 ? 0x06 : 0x07, uint8_t(lines));
    const uint16_t top_left = pc::word(uint8_t(y - 1), uint8_t(x - 1));
    const uint16_t bottom_right = pc::word(uint8_t(y + height - 2), uint8_t(x + width - 2));
    video::bios(ax, pc::word(uint8_t(attr), 0), top_left, bottom_right);
}
