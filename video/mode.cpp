// mode.cpp - reading and setting the BIOS display mode.
#include "video/state.h"

// The mode byte; the column count and page that come with it are dropped.
int16_t v_getmode() { return pc::lo(video::bios(0x0F00).ax); }

// Bit 80h of the mode keeps the screen memory; otherwise the BIOS clears it.
void v_setmode(int16_t mode) { video::bios(pc::word(0x00, uint8_t(mode))); }
