// xtdel.cpp - free the entry of a key; its value field stays as it was.
#include "kbd/state.h"

int16_t k_xtdel(int16_t key) {
    const int16_t at = kbd::find(key);
    if (at < 0) return -1;
    kbd::state.table[at].key = 0;
    return 0;
}
