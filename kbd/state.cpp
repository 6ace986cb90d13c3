// state.cpp - the layer's state, its start values and the table scan.
#include "kbd/state.h"

namespace kbd {

State state;

void reset_state() { state = State{}; }

int16_t find(int16_t key) {
    for (int16_t i = 0; i < tablesize; i++)
        if (state.table[i].key == key) return i;
    return -1;
}

} // namespace kbd
