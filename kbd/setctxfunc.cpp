// setctxfunc.cpp - install the function F1 goes to; null removes it.
#include "kbd/state.h"

void k_setctxfunc(ContextFunc f) { kbd::state.contextfunc = f; }
