// memory.cpp - the emulated address space: the BIOS data area and the
// adapter's memory. Every access is clipped to those two regions.
#include "machine.h"

#include <algorithm>
#include <cstring>

namespace pc::detail {

Machine machine;

namespace {

struct Span {
    uint8_t *data;
    uint32_t base, size;
};

// The two regions that exist, in address order.
Span region(int i) {
    if (i == 0) return {machine.bda.data(), bda_base, bda_size};
    return {machine.vram.data(), machine.vram_base, machine.vram_size};
}

// Calls f(region pointer, offset into the run, length) for each part of the
// linear run [lin, lin + n) that lies inside a region.
template <class F> void each_part(uint32_t lin, size_t n, F f) {
    const uint64_t start = lin, end = uint64_t(lin) + n;
    for (int i = 0; i < 2; i++) {
        Span s = region(i);
        uint64_t a = std::max<uint64_t>(start, s.base);
        uint64_t b = std::min<uint64_t>(end, uint64_t(s.base) + s.size);
        if (a < b) f(s.data + (a - s.base), size_t(a - start), size_t(b - a), i);
    }
}

} // namespace

void fill_linear(uint32_t lin, uint16_t w, size_t count) {
    if (count > (size_t(1) << 21)) count = size_t(1) << 21; // far past any region
    each_part(lin, count * 2, [&](uint8_t *p, size_t at, size_t len, int r) {
        // A part that starts on an odd byte of the run starts with the high byte.
        for (size_t k = 0; k < len; k++) p[k] = ((at + k) & 1) ? uint8_t(w >> 8) : uint8_t(w);
        if (r == 1) machine.generation++;
    });
}

void store_linear(uint32_t lin, const void *src, size_t n) {
    const auto *s = static_cast<const uint8_t *>(src);
    each_part(lin, n, [&](uint8_t *p, size_t at, size_t len, int r) {
        std::memmove(p, s + at, len);
        if (r == 1) machine.generation++;
    });
}

void store_text_linear(uint32_t lin, const uint8_t *chars, size_t n, uint8_t attr) {
    if (n > (size_t(1) << 21)) n = size_t(1) << 21;
    each_part(lin, n * 2, [&](uint8_t *p, size_t at, size_t len, int r) {
        for (size_t k = 0; k < len; k++) p[k] = ((at + k) & 1) ? attr : chars[(at + k) / 2];
        if (r == 1) machine.generation++;
    });
}

void load_linear(uint32_t lin, void *dst, size_t n) {
    auto *d = static_cast<uint8_t *>(dst);
    std::memset(d, 0xFF, n);
    each_part(lin, n, [&](uint8_t *p, size_t at, size_t len, int) { std::memmove(d + at, p, len); });
}

} // namespace pc::detail

namespace pc {

using namespace detail;

static uint32_t linear(uint16_t seg, uint16_t off) { return uint32_t(seg) * 16 + off; }

uint8_t peekb(uint16_t seg, uint16_t off) {
    uint8_t v;
    load_linear(linear(seg, off), &v, 1);
    return v;
}

uint16_t peekw(uint16_t seg, uint16_t off) {
    uint8_t v[2];
    load_linear(linear(seg, off), v, 2);
    return uint16_t(v[0] | v[1] << 8);
}

void pokeb(uint16_t seg, uint16_t off, uint8_t v) { store_linear(linear(seg, off), &v, 1); }

void pokew(uint16_t seg, uint16_t off, uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    store_linear(linear(seg, off), b, 2);
}

void fillw(uint16_t seg, uint16_t off, uint16_t w, size_t count) { fill_linear(linear(seg, off), w, count); }

void store(uint16_t seg, uint16_t off, const void *src, size_t n) { store_linear(linear(seg, off), src, n); }

void store_text(uint16_t seg, uint16_t off, const void *chars, size_t n, uint8_t attr) {
    store_text_linear(linear(seg, off), static_cast<const uint8_t *>(chars), n, attr);
}

void load(uint16_t seg, uint16_t off, void *dst, size_t n) { load_linear(linear(seg, off), dst, n); }

uint64_t generation() { return machine.generation; }

} // namespace pc
