// setup.cpp - keep mode 7 or 2, else set mode 3; then the row count.
// Returns the mode kept or set.
#include "video/state.h"

int16_t v_setup(int16_t rows) {
    int16_t m = v_getmode();
    if (m != 7 && m != 2) {
        m = 3;
        v_setmode(3); // also when it is 3 already: the screen is cleared
    }
    v_setrows(rows);
    return m;
}
