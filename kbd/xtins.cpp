// xtins.cpp - set a translation: in place when the key is in the table,
// else in the first free entry.
#include "kbd/state.h"

int16_t k_xtins(int16_t key, int16_t value) {
    int16_t at = kbd::find(key);
    if (at < 0) at = kbd::find(0);
    if (at < 0) return -1;
    kbd::state.table[at].key = key;
    kbd::state.table[at].value = value;
    return 0;
}
