// lastkey.cpp - the last key taken, before translation.
#include "kbd/state.h"

int16_t k_lastkey() { return kbd::state.lastkey; }
