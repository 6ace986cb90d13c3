// state.h - the Video layer's private state and the helpers its routines
// share (not for callers: they use video.h).
#pragma once

#include "pc/pc.h"
#include "video/video.h"

#include <cstddef>
#include <cstdint>

namespace video {

// The layer's settings, as at program load; reset_state assigns a fresh one.
struct State {
    int16_t curattr = 7;               // attribute of every character written
    int16_t currows = 25;              // the row-count setting: 25 or 50
    CursorHook cursorhook = nullptr;   // takes over the cursor requests in hookmask
    int16_t hookmask = 0;
};
extern State state;

// One call of the BIOS video service.
inline pc::Regs bios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx;
    pc::int10(r);
    return r;
}

// Screen memory of the active page: B000h in mode 7, else B800h plus 100h
// for each page.
inline uint16_t page_segment(uint8_t mode, uint8_t page) {
    return mode == 7 ? uint16_t(0xB000) : uint16_t(0xB800 + 0x100 * page);
}

// A byte of memory given as a segment and an offset that may run past 64K:
// the address is taken as it lies, the offset does not wrap.
struct Far {
    uint16_t seg, off;
};
// The address as seg:off with the offset below 16; false when it lies
// outside the PC's megabyte, where nothing is.
bool far_at(uint16_t seg, long off, Far &out);

// Where the next character goes: read from the BIOS data area, the active
// page, its segment, the row length and the byte offset of the cursor's cell.
struct Spot {
    uint8_t page;
    uint16_t seg;
    uint32_t rowbytes; // 2 * columns
    uint32_t off;      // offset of the cursor's cell in seg
    Far at() const;    // the cursor's cell as a bounded address
};
Spot cursor_spot();

// Move the cursor of the spot's page to the cell that starts at byte `end`
// of its segment (the cell after the last one written), through the BIOS.
void cursor_to(const Spot &s, uint32_t end);

} // namespace video
