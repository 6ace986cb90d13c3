// border.cpp - a frame on a block's outer cells in the current attribute:
// single line, double line, solid block, or none.
#include "video/state.h"

namespace {

// Rows: top left, top right, bottom left, bottom right, horizontal, vertical;
// columns: the four styles (the last is no border and is never drawn).
constexpr uint8_t borderchars[6][4] = {
    {0xDA, 0xC9, 0xDB, 0}, {0xBF, 0xBB, 0xDB, 0}, {0xC0, 0xC8, 0xDB, 0},
    {0xD9, 0xBC, 0xDB, 0}, {0xC4, 0xCD, 0xDB, 0}, {0xB3, 0xBA, 0xDB, 0},
};

// One horizontal edge: corner, line, corner.
void edge(int16_t x, int16_t y, int16_t width, uint8_t left, uint8_t line, uint8_t right) {
    v_gotoxy(x, y);
    v_putch(left, 1);
    v_putch(line, int16_t(width - 2));
    v_putch(right, 1);
}

} // namespace

void v_border(int16_t style, int16_t x, int16_t y, int16_t width, int16_t height) {
    if (style < 0 || style > 2) return; // style 3, and the unsupported ones past it, draw nothing
    auto ch = [style](int row) { return borderchars[row][style]; };
    edge(x, y, width, ch(0), ch(4), ch(1));
    for (int16_t i = 0; i < height - 2; i++) {
        v_gotoxy(x, int16_t(y + 1 + i));
        v_putch(ch(5), 1);
        v_gotoxy(int16_t(x + width - 1), int16_t(y + 1 + i));
        v_putch(ch(5), 1);
    }
    edge(x, int16_t(y + height - 1), width, ch(2), ch(4), ch(3));
}
