// paint.cpp - fill a block with one character; the cursor ends at its top left.
#include "video/state.h"

void v_paint(int16_t ch, int16_t x, int16_t y, int16_t width, int16_t height) {
    for (int16_t i = 0; i < height; i++) {
        v_gotoxy(x, int16_t(y + i));
        v_putch(ch, width);
    }
    v_gotoxy(x, y);
}
