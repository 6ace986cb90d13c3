// putcha.cpp - cells carrying their own attributes, from the cursor on.
#include "video/state.h"

int16_t v_putcha(const void *cells, int16_t count) {
    if (count <= 0) return count;
    const video::Spot s = video::cursor_spot();
    const video::Far f = s.at();
    pc::store(f.seg, f.off, cells, 2u * size_t(count));
    video::cursor_to(s, s.off + 2u * uint32_t(count));
    return count;
}
