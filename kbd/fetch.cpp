// fetch.cpp - the next key: taken from the BIOS, normalised, translated,
// and F1 handed to the context function when one is installed.
#include "kbd/state.h"

namespace {

// A key with a character is that character alone; one without is its scan
// code in the high byte.
int16_t normalise(uint16_t word) {
    return pc::lo(word) ? int16_t(pc::lo(word)) : int16_t(word & 0xFF00);
}

} // namespace

int16_t k_fetch() {
    for (;;) {
        pc::Regs r;
        r.ax = 0x0000;
        pc::int16(r);
        const int16_t code = normalise(r.ax);
        kbd::state.lastkey = code;
        // One step only: the result is never looked up again.
        const int16_t at = kbd::find(code);
        const int16_t key = at < 0 ? code : kbd::state.table[at].value;
        if (key == kbd::key::f1 && kbd::state.contextfunc && !kbd::state.busy) {
            // The flag is down again however the function leaves, an
            // exception included.
            struct Busy {
                Busy() { kbd::state.busy = 1; }
                ~Busy() { kbd::state.busy = 0; }
            } busy;
            kbd::state.contextfunc(kbd::state.context);
            continue; // the F1 keystroke is consumed
        }
        return key;
    }
}
