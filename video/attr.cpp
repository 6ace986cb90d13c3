// attr.cpp - the current attribute.
#include "video/state.h"

int16_t v_getattr() { return video::state.curattr; }

void v_setattr(int16_t a) { video::state.curattr = a; }
