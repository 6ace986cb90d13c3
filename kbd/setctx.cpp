// setctx.cpp - store the value handed to the context function.
#include "kbd/state.h"

void k_setctx(int16_t context) { kbd::state.context = context; }
