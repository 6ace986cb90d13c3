// xtsize.cpp - the table's capacity.
#include "kbd/state.h"

int16_t k_xtsize() { return kbd::tablesize; }
