// state.cpp - the layer's settings, their start values, and the cursor and
// address helpers the writing routines share.
#include "video/state.h"

namespace video {

State state;

void reset_state() { state = State{}; }

bool far_at(uint16_t seg, long off, Far &out) {
    const long lin = long(seg) * 16 + off;
    if (lin < 0 || lin > 0xFFFFF) return false;
    out.seg = uint16_t(lin >> 4);
    out.off = uint16_t(lin & 0xF);
    return true;
}

Far Spot::at() const {
    // Cursor offsets stay far below the end of the megabyte: always found.
    Far f{};
    far_at(seg, long(off), f);
    return f;
}

Spot cursor_spot() {
    // One read of the data area from the mode byte to the active page.
    constexpr uint16_t first = pc::bda::mode;
    uint8_t d[pc::bda::page - first + 1];
    pc::load(pc::bda::seg, first, d, sizeof d);
    const uint8_t mode = d[0];
    const uint8_t cols = d[pc::bda::columns - first];
    const uint8_t page = d[pc::bda::page - first] & 7;
    const uint8_t col = d[pc::bda::cursorpos + 2 * page - first];
    const uint8_t row = d[pc::bda::cursorpos + 2 * page + 1 - first];
    Spot s;
    s.page = page;
    s.seg = page_segment(mode, page);
    s.rowbytes = 2u * (cols ? cols : 1); // a zeroed data area must not divide by zero
    s.off = row * s.rowbytes + 2u * col;
    return s;
}

void cursor_to(const Spot &s, uint32_t end) {
    const uint8_t row = uint8_t(end / s.rowbytes);
    const uint8_t col = uint8_t(end % s.rowbytes / 2);
    bios(0x0200, pc::word(s.page, 0), 0, pc::word(row, col));
}

} // namespace video
