// aa.cpp - which display adapter drives the screen, asked afresh every time:
// 0 MDA, 1 CGA, 2/3 EGA mono/colour, 4/5 VGA mono/colour.
#include "video/state.h"

int16_t v_aa() {
    using namespace pc;
    const Regs dcc = video::bios(0x1A00);
    if (lo(dcc.ax) == 0x1A) {
        if (lo(dcc.bx) == 0x07) return 4;
        if (lo(dcc.bx) == 0x08) return 5;
    }
    // An EGA BIOS changes the selector; bit 3 of the EGA information byte
    // says that the EGA is not the active display.
    const bool ega = lo(video::bios(0x1200, 0x0010).bx) != 0x10 && !(peekb(bda::seg, bda::egainfo) & 0x08);
    // Bit 6 of the CRT controller's port tells 3D4h (colour) from 3B4h.
    const bool colour = peekw(bda::seg, bda::crtport) & 0x40;
    if (ega) return colour ? 3 : 2;
    return colour ? 1 : 0;
}
