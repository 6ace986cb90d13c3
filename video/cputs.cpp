// cputs.cpp - a string in the current attribute, from the cursor on.
// Control characters show as their glyphs; only the zero ends the string.
#include "video/state.h"

#include <cstring>

int16_t v_cputs(const char *s) {
    const size_t n = std::strlen(s);
    if (n == 0) return 0;
    const video::Spot sp = video::cursor_spot();
    const video::Far f = sp.at();
    pc::store_text(f.seg, f.off, s, n, uint8_t(video::state.curattr));
    video::cursor_to(sp, uint32_t(sp.off + 2 * n));
    return uint8_t(s[n - 1]);
}
