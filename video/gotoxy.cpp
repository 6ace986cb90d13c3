// gotoxy.cpp - moving the cursor of the active page; no range check.
#include "video/state.h"

void v_gotoxy(int16_t x, int16_t y) {
    const uint8_t page = pc::peekb(pc::bda::seg, pc::bda::page);
    video::bios(0x0200, pc::word(page, 0), 0, pc::word(uint8_t(y - 1), uint8_t(x - 1)));
}
