// iskey.cpp - the waiting keystroke's BIOS word, left waiting; 0 when none.
#include "kbd/state.h"

int16_t k_iskey() {
    pc::Regs r;
    r.ax = 0x0100;
    pc::int16(r);
    // A waiting word of 0 reads the same as no keystroke at all.
    return r.zf ? int16_t(0) : int16_t(r.ax);
}
