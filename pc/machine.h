// machine.h - state shared by the pieces of the emulated PC (not for the
// layers above: they use pc.h).
#pragma once

#include "pc.h"

#include <array>
#include <cstdint>
#include <deque>

namespace pc::detail {

constexpr uint32_t bda_base = 0x400;    // linear address of segment 0040h
constexpr uint32_t bda_size = 0x100;
constexpr uint32_t vram_max = 0x8000;   // the largest text window an adapter maps

// A keystroke in the BIOS queue and the shift flags held for it.
struct Keystroke {
    uint16_t word;
    uint8_t shift;
};

// Everything the PC holds, memory, BIOS, keyboard queue, host and run-time
// alike: power-on assigns a fresh one.
struct Machine {
    Adapter kind = Adapter::vga_colour;
    std::array<uint8_t, bda_size> bda{};
    std::array<uint8_t, vram_max> vram{};
    uint32_t vram_base = 0xB8000;       // where the adapter's memory is mapped now
    uint32_t vram_size = vram_max;
    int display_code = 8;               // 10h/1Ah answer, -1 unsupported
    int scanlines = 400;                // for the next text mode set (VGA)
    int lines = 400;                    // scan lines of the mode in force
    uint64_t generation = 0;
    std::deque<Keystroke> queue;        // the keyboard queue: no limit
    uint8_t last_shift = 0;             // shift flags of the keystroke taken last
    Host *host = nullptr;               // plugged in after power-on
    int weigh_width = 0;                // the field being edited takes a weight (F2); 0 none
    long fail_after = -1;               // allocations still allowed; -1 = no limit
    long live = 0;                      // heap blocks taken and not yet given back
};

extern Machine machine;

// Adapter-memory mapping of a mode on the installed adapter.
uint32_t vram_base_for(uint8_t mode);

inline uint8_t bda8(uint16_t off) { return machine.bda[off & 0xFF]; }
inline uint16_t bda16(uint16_t off) {
    return uint16_t(machine.bda[off & 0xFF] | machine.bda[(off + 1) & 0xFF] << 8);
}
inline void setbda8(uint16_t off, uint8_t v) { machine.bda[off & 0xFF] = v; }
inline void setbda16(uint16_t off, uint16_t v) {
    machine.bda[off & 0xFF] = uint8_t(v);
    machine.bda[(off + 1) & 0xFF] = uint8_t(v >> 8);
}

// Linear-address block operations, bounded to the mapped regions.
void fill_linear(uint32_t lin, uint16_t w, size_t count);
void store_linear(uint32_t lin, const void *src, size_t n);
void load_linear(uint32_t lin, void *dst, size_t n);
void store_text_linear(uint32_t lin, const uint8_t *chars, size_t n, uint8_t attr);

} // namespace pc::detail
