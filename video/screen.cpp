// screen.cpp - save a block of the screen into a caller's buffer, or put
// it back: one block move per row, nothing clipped.
#include "video/state.h"

#include <cstring>

void v_screen(int16_t op, int16_t x, int16_t y, int16_t width, int16_t height, void *buffer) {
    const pc::Regs r = video::bios(0x0F00);
    const uint8_t mode = pc::lo(r.ax), cols = pc::hi(r.ax), page = pc::hi(r.bx) & 7;
    const long rowbytes = 2L * cols;
    const uint16_t seg = video::page_segment(mode, page);
    const bool save = (op & 0xFF) == video::screen::save;
    if (width <= 0 || height <= 0) return; // an empty block: nothing to copy
    const size_t n = 2u * size_t(width);
    auto *buf = static_cast<uint8_t *>(buffer);
    long at = (y - 1L) * rowbytes + (x - 1L) * 2;
    for (int16_t row = 0; row < height; row++, at += rowbytes, buf += n) {
        video::Far f;
        const bool there = video::far_at(seg, at, f);
        if (save) {
            if (there) pc::load(f.seg, f.off, buf, n);
            else std::memset(buf, 0xFF, n); // nothing is mapped there
        } else if (there) {
            pc::store(f.seg, f.off, buf, n);
        }
    }
}
