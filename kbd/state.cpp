// state.cpp - the layer's state, its start values and the table scan.
#include "kbd/state.h"

namespace kbd {

Entry table[tablesize] = {};
int16_t lastkey = 0;
int16_t context = 0;
ContextFunc contextfunc = nullptr;
int16_t busy = 0;

void reset_state() {
    for (Entry &e : table) e = Entry{0, 0};
    lastkey = 0;
    context = 0;
    contextfunc = nullptr;
    busy = 0;
}

int16_t find(int16_t key) {
    for (int16_t i = 0; i < tablesize; i++)
        if (table[i].key == key) return i;
    return -1;
}

} // namespace kbd
