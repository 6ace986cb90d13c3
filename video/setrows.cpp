// setrows.cpp - 25 rows, or 50 on a VGA; any other count falls back to 25
// and leaves the screen alone.
#include "video/state.h"

void v_setrows(int16_t rows) {
    video::state.currows = rows;
    if (rows == 25) {
        v_setmode(v_getmode()); // the mode's own font: 25 rows, screen cleared
        return;
    }
    const int16_t adapter = v_aa();
    if (rows == 50 && (adapter == 4 || adapter == 5)) {
        video::bios(0x1202, 0x0030);      // 400 scan lines from the next mode set
        v_setmode(v_aa() == 4 ? 2 : 3);
        video::bios(0x1112, 0x0000);      // the 8x8 ROM font in block 0: 50 rows
        return;
    }
    video::state.currows = 25;
}
