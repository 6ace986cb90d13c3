// getctx.cpp - the value handed to the context function.
#include "kbd/state.h"

int16_t k_getctx() { return kbd::state.context; }
