// shadow.cpp - a shadow below and to the right of a block: those cells keep
// their characters and take attribute 7. The cursor and attribute stay.
#include "video/state.h"

namespace {
void shade(int x, int y) {
    uint8_t cell[2];
    v_screen(video::screen::save, int16_t(x), int16_t(y), 1, 1, cell);
    cell[1] = 7;
    v_screen(video::screen::restore, int16_t(x), int16_t(y), 1, 1, cell);
}
} // namespace

void v_shadow(int16_t x, int16_t y, int16_t width, int16_t height) {
    const int right = x + width - 1, bottom = y + height - 1;
    for (int c = x + 1; c <= right + 1; c++) shade(c, bottom + 1);
    for (int r = y + 1; r <= bottom + 1; r++) shade(right + 1, r);
}
