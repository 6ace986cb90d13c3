// putch.cpp - a run of one character in the current attribute, from the
// cursor on, with no clipping; returns the character as given.
#include "video/state.h"

int16_t v_putch(int16_t ch, int16_t count) {
    if (count <= 0) return ch; // nothing to write (a negative count included)
    const video::Spot s = video::cursor_spot();
    const video::Far f = s.at();
    pc::fillw(f.seg, f.off, pc::word(uint8_t(video::state.curattr), uint8_t(ch)), size_t(count));
    video::cursor_to(s, s.off + 2u * uint32_t(count));
    return ch;
}
