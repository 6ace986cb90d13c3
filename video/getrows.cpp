// getrows.cpp - the row-count setting (kept here, not read from the BIOS).
#include "video/state.h"

int16_t v_getrows() { return video::state.currows; }
