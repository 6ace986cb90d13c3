// where.cpp - the cursor's column and row, from the BIOS data area.
#include "video/state.h"

namespace {
uint8_t cursor_byte(int which) { // 0 column, 1 row
    const uint8_t page = pc::peekb(pc::bda::seg, pc::bda::page) & 7;
    return pc::peekb(pc::bda::seg, uint16_t(pc::bda::cursorpos + 2 * page + which));
}
} // namespace

int16_t v_wherex() { return int16_t(cursor_byte(0) + 1); }

int16_t v_wherey() { return int16_t(cursor_byte(1) + 1); }
