// getch.cpp - the character under the cursor, read back through the BIOS.
#include "video/state.h"

int16_t v_getch() {
    const uint8_t page = pc::hi(video::bios(0x0F00).bx);
    return pc::lo(video::bios(0x0800, pc::word(page, 0)).ax);
}
