// xtcount.cpp - entries in use (key field not 0).
#include "kbd/state.h"

int16_t k_xtcount() {
    int16_t n = 0;
    for (const kbd::Entry &e : kbd::state.table)
        if (e.key != 0) n++;
    return n;
}
