// shape.cpp - the BIOS cursor shape: start line high byte, end line low.
#include "video/state.h"

int16_t v_getshape() {
    const uint8_t page = pc::peekb(pc::bda::seg, pc::bda::page);
    return int16_t(video::bios(0x0300, pc::word(page, 0)).cx);
}

void v_setshape(int16_t shape) { video::bios(0x0100, 0, uint16_t(shape)); }
