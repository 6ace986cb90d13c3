// video_bios.cpp - the BIOS video service (interrupt 10h) and the adapter
// kinds: mode sets, cursor position and shape, scrolling, reading a cell,
// display pages, the font and scan-line services, and the adapter
// identification services.
#include "machine.h"

#include <algorithm>
#include <string_view>

namespace pc {

using namespace detail;

namespace {

bool is_ega(Adapter k) { return k == Adapter::ega_mono || k == Adapter::ega_colour || k == Adapter::ega_inactive; }
bool is_vga(Adapter k) { return k == Adapter::vga_mono || k == Adapter::vga_colour; }
// An inactive EGA counts here, so it still answers the font information call and the BL = 10h
// identification; loading a font asks active_ega_vga instead.
bool has_ega_bios(Adapter k) { return is_ega(k) || is_vga(k); }
// The active display is driven by an EGA or VGA (not the CGA beside an inactive EGA).
bool active_ega_vga(Adapter k) { return k == Adapter::ega_mono || k == Adapter::ega_colour || is_vga(k); }

bool text_mode(uint8_t mode) { return mode <= 3 || mode == 7; }

// set_mode asks mode_ok first, so the default stands only for modes that an adapter can show.
int mode_columns(uint8_t mode) {
    switch (mode) {
    case 0: case 1: case 4: case 5: case 0x0D: case 0x13: return 40;
    default: return 80;
    }
}

// Modes each adapter can show.
bool mode_ok(Adapter k, uint8_t mode) {
    switch (k) {
    case Adapter::mda: return mode == 7;
    case Adapter::cga:
    // With the EGA inactive the CGA drives the display, so its modes are the ones that count.
    case Adapter::ega_inactive: return mode <= 6;
    case Adapter::ega_mono: return mode == 7 || mode == 0x0F;
    case Adapter::ega_colour: return mode <= 6 || (mode >= 0x0D && mode <= 0x10);
    case Adapter::vga_mono: // a VGA sets all its modes on either display
    case Adapter::vga_colour: return mode <= 7 || (mode >= 0x0D && mode <= 0x13);
    }
    // Reached only by a value outside the enumeration, since each adapter returns above.
    return false;
}

// Size in bytes. An 80 by 25 text page takes 4000 bytes, rounded up to 4096, so the MDA holds one
// such page and the CGA four.
uint32_t adapter_size(Adapter k) {
    switch (k) {
    case Adapter::mda: return 0x1000;
    case Adapter::cga:
    case Adapter::ega_inactive: return 0x4000;
    default: return vram_max;
    }
}

// The standard character height for a number of scan lines.
int charheight_for(int lines) { return lines >= 400 ? 16 : lines >= 350 ? 14 : 8; }

// Only a VGA has a choice of scan lines: alternate_select stores it in machine.scanlines, and it
// takes effect here, at the next text mode set.
int text_scanlines(Adapter k) {
    switch (k) {
    case Adapter::mda:
    case Adapter::ega_mono:
    case Adapter::ega_colour: return 350;
    case Adapter::cga:
    case Adapter::ega_inactive: return 200;
    default: return machine.scanlines;
    }
}

int graphics_scanlines(uint8_t mode) {
    if (mode == 0x11 || mode == 0x12) return 480;
    if (mode == 0x0F || mode == 0x10) return 350;
    return 200;
}

// Monochrome modes drive the monochrome CRT controller port.
bool mono_mode(uint8_t mode) { return mode == 7 || mode == 0x0F; }

// Rounds up to a multiple of 256 bytes: 80 * 25 * 2 = 4000 becomes 4096, and 40 * 25 * 2 = 2000
// becomes 2048.
uint16_t round_page(int bytes) { return uint16_t((bytes + 0xFF) & ~0xFF); }

int cur_rows() { return bda8(bda::rows) + 1; }
// Held to at least 1, so that a zero in the BIOS data area cannot give a screen of no width.
int cur_cols() { return std::max<int>(1, bda16(bda::columns)); }

// Linear address of a page's first cell in the current mode.
uint32_t page_base(int page) {
    // The page size comes from the BIOS data area, so a font load that changes it moves every page
    // but page 0. With 4096-byte pages, page 1 in mode 3 starts at B9000h.
    uint8_t mode = bda8(bda::mode);
    if (mode == 7) return machine.vram_base; // one page
    return machine.vram_base + uint32_t(page & 7) * bda16(bda::pagesize);
}

// A mode the adapter cannot show is refused before anything is written. The base and size of the
// memory must be set before the fill, and the scan lines before the height and row count that are
// worked out from them.
void set_mode(uint8_t al) {
    const uint8_t mode = al & 0x7F;
    // Bit 7 asks for the adapter's memory to be kept: 83h sets mode 3 without clearing.
    const bool keep = al & 0x80;
    if (!mode_ok(machine.kind, mode)) return;
    machine.vram_base = vram_base_for(mode);
    machine.vram_size = adapter_size(machine.kind);
    const bool text = text_mode(mode);
    const int cols = mode_columns(mode);
    machine.lines = text ? text_scanlines(machine.kind) : graphics_scanlines(mode);
    // The mode's standard font fills its lines: 25 rows, 30 on 480 lines.
    const int height = charheight_for(machine.lines);
    // 400 lines with 16-line characters, 350 with 14 and 200 with 8 each give 25 rows.
    const int rows = machine.lines / height;
    setbda8(bda::mode, mode);
    setbda16(bda::columns, uint16_t(cols));
    setbda16(bda::pagesize, text ? round_page(cols * rows * 2) : 0x4000);
    setbda16(bda::pagestart, 0);
    // All eight cursor slots go to the top left corner; page numbers are masked with 7 elsewhere
    // to stay within these slots.
    for (int p = 0; p < 8; p++) setbda16(uint16_t(bda::cursorpos + 2 * p), 0);
    setbda16(bda::cursorshape, mode == 7 ? 0x0B0C : 0x0607);
    setbda8(bda::page, 0);
    setbda16(bda::crtport, (mono_mode(mode) || machine.kind == Adapter::mda) ? 0x3B4 : 0x3D4);
    setbda8(bda::rows, uint8_t(rows - 1));
    setbda16(bda::charheight, uint16_t(height));
    // Clears the whole of the adapter's memory, not just one page: blanks with attribute 07h in
    // text, zeros in graphics. The count is in words, hence the halved size.
    if (!keep) fill_linear(machine.vram_base, text ? 0x0720 : 0x0000, machine.vram_size / 2);
    // Bumped here as well because a mode set that keeps the memory stores nothing into it, yet the
    // screen changes.
    machine.generation++;
}

// Scroll the window of the active page up (up = true) or down.
void scroll(bool up, const Regs &r) {
    const int cols = cur_cols(), rows = cur_rows();
    int top = hi(r.cx), left = lo(r.cx), bottom = hi(r.dx), right = lo(r.dx);
    right = std::min(right, cols - 1);
    bottom = std::min(bottom, rows - 1);
    // Corners that cross, or a window wholly off the screen, do nothing. With left = 85 on 80
    // columns, right is cut to 79 and the call ends here, so height and width below are at least
    // 1.
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1, width = right - left + 1;
    int lines = lo(r.ax);
    // Zero lines, or more than the window holds, blanks the whole window: the copy loop then has
    // no row to move and the fill covers every row.
    if (lines == 0 || lines > height) lines = height;
    const uint16_t blank = word(hi(r.bx), ' ');
    const uint32_t base = page_base(bda8(bda::page));
    // The columns come from bytes, so a window is at most 256 cells wide and its row fits.
    uint8_t row[2 * 256];
    // Rows are a full screen width apart, not a window width, so cells beside the window are left
    // alone.
    auto at = [&](int y) { return base + uint32_t(y * cols + left) * 2; };
    if (up) {
        // Going from the top down, each row is read before it is overwritten. Scrolling rows 0 to
        // 24 by 1 moves rows 1 to 24 to 0 to 23, then blanks row 24.
        for (int y = top; y + lines <= bottom; y++) {
            load_linear(at(y + lines), row, size_t(width) * 2);
            store_linear(at(y), row, size_t(width) * 2);
        }
        for (int y = bottom - lines + 1; y <= bottom; y++) fill_linear(at(y), blank, size_t(width));
    } else {
        // Moving down must start at the bottom for the same reason.
        for (int y = bottom; y - lines >= top; y--) {
            load_linear(at(y - lines), row, size_t(width) * 2);
            store_linear(at(y), row, size_t(width) * 2);
        }
        for (int y = top; y < top + lines; y++) fill_linear(at(y), blank, size_t(width));
    }
}

void font_service(Regs &r) {
    if (!has_ega_bios(machine.kind)) return;
    const uint8_t al = lo(r.ax);
    if (al == 0x30) { // font information
        r.cx = bda16(bda::charheight);
        // DL gets the row count less one, as the BIOS data area holds it; DH is kept.
        r.dx = word(hi(r.dx), bda8(bda::rows));
        return;
    }
    int height = al == 0x12 ? 8 : al == 0x11 ? 14 : al == 0x14 ? 16 : 0;
    if (!height || !active_ega_vga(machine.kind)) return;
    // A ROM font loaded with the row count recomputed from the scan lines.
    const int rows = machine.lines / height;
    setbda16(bda::charheight, uint16_t(height));
    setbda8(bda::rows, uint8_t(rows - 1));
    // More rows need a larger page: 80 * 50 * 2 = 8000 bytes, rounded to 8192. The adapter's
    // memory is not cleared.
    setbda16(bda::pagesize, round_page(cur_cols() * rows * 2));
    machine.generation++;
}

void alternate_select(Regs &r) {
    const uint8_t bl = lo(r.bx);
    if (bl == 0x10) {
        if (!has_ega_bios(machine.kind)) return; // BL comes back unchanged: no EGA BIOS
        const bool mono = machine.kind == Adapter::ega_mono || machine.kind == Adapter::vga_mono;
        r.bx = word(mono ? 1 : 0, 3); // 256K of memory
        r.cx = 0x0009;
        return;
    }
    if (bl == 0x30 && is_vga(machine.kind)) { // scan lines for the next text mode set
        const uint8_t al = lo(r.ax);
        if (al > 2) return;
        machine.scanlines = al == 0 ? 200 : al == 1 ? 350 : 400;
        // AL = 12h tells the caller that the choice was taken; a value above 2 returns earlier
        // with the registers unchanged.
        r.ax = word(hi(r.ax), 0x12);
    }
}

} // namespace

namespace detail {
// Reads machine.kind, so poweron sets the kind before it calls this.
uint32_t vram_base_for(uint8_t mode) {
    if (machine.kind == Adapter::mda) return 0xB0000;
    if (machine.kind == Adapter::cga || machine.kind == Adapter::ega_inactive) return 0xB8000;
    return mode == 7 ? 0xB0000 : 0xB8000;
}
} // namespace detail

void int10(Regs &r) {
    switch (hi(r.ax)) {
    case 0x00: set_mode(lo(r.ax)); break;
    // Cursor and page changes store nothing into the adapter's memory, so these cases bump the
    // counter themselves to have the host present them.
    case 0x01: setbda16(bda::cursorshape, r.cx); machine.generation++; break;
    case 0x02:
        setbda16(uint16_t(bda::cursorpos + 2 * (hi(r.bx) & 7)), word(hi(r.dx), lo(r.dx)));
        machine.generation++;
        break;
    case 0x03:
        r.cx = bda16(bda::cursorshape);
        r.dx = bda16(uint16_t(bda::cursorpos + 2 * (hi(r.bx) & 7)));
        break;
    case 0x05: {
        const int page = lo(r.ax) & 7;
        setbda8(bda::page, uint8_t(page));
        setbda16(bda::pagestart, uint16_t(page * bda16(bda::pagesize)));
        machine.generation++;
        break;
    }
    case 0x06: scroll(true, r); break;
    case 0x07: scroll(false, r); break;
    case 0x08: {
        // Reads at the cursor of the page named in BH, which need not be the active one; the
        // attribute comes back in AH and the character in AL.
        const int page = hi(r.bx) & 7;
        const uint16_t pos = bda16(uint16_t(bda::cursorpos + 2 * page));
        uint8_t c[2];
        load_linear(page_base(page) + uint32_t(hi(pos) * cur_cols() + lo(pos)) * 2, c, 2);
        r.ax = word(c[1], c[0]);
        break;
    }
    case 0x0F:
        r.ax = word(uint8_t(cur_cols()), bda8(bda::mode));
        r.bx = word(bda8(bda::page), lo(r.bx));
        break;
    case 0x11: font_service(r); break;
    case 0x12: alternate_select(r); break;
    case 0x1A:
        // AL = 1Ah is the sign that the service exists. When it is unsupported the registers come
        // back as they were.
        if (lo(r.ax) == 0x00 && machine.display_code >= 0) {
            r.ax = word(hi(r.ax), 0x1A);
            r.bx = uint16_t(machine.display_code & 0xFF);
        }
        break;
    default: break; // functions this machine does not have change nothing
    }
}

// Bit 7 is the request to keep memory, not part of the mode, so 83h is judged as mode 3.
bool shows(Adapter kind, uint8_t mode) { return mode_ok(kind, mode & 0x7F); }

bool poweron(Adapter kind, uint8_t mode) {
    if (!shows(kind, mode)) return false;
    // Done only after the mode was accepted, so a refused call leaves the running machine as it
    // was.
    machine = Machine{};
    machine.kind = kind;
    machine.display_code = kind == Adapter::vga_colour ? 0x08 : kind == Adapter::vga_mono ? 0x07 : -1;
    // Equipment and EGA information: bit 3 of 87h tells an EGA that is not active.
    setbda8(bda::egainfo, kind == Adapter::ega_inactive ? 0x08 : has_ega_bios(kind) ? 0x60 : 0x00);
    machine.vram_base = vram_base_for(mode & 0x7F);
    machine.vram_size = adapter_size(kind);
    set_mode(mode & 0x7F);
    return true;
}

Adapter adapter() { return machine.kind; }

// Call this after poweron, which puts the adapter's own code back.
void set_display_code(int code) { machine.display_code = code; }

bool is_mono(Adapter kind) { return kind == Adapter::mda || kind == Adapter::ega_mono || kind == Adapter::vga_mono; }

namespace {
constexpr struct {
    Adapter kind;
    const char *name;
} names[] = {
    {Adapter::mda, "mda"},           {Adapter::cga, "cga"},           {Adapter::ega_mono, "ega-mono"},
    {Adapter::ega_colour, "ega"},    {Adapter::vga_mono, "vga-mono"}, {Adapter::vga_colour, "vga"},
    {Adapter::ega_inactive, "ega-inactive"},
};
} // namespace

const char *adapter_name(Adapter kind) {
    for (auto &n : names)
        if (n.kind == kind) return n.name;
    return "?";
}

// The match is exact, case included, and *out is written only when a name is found.
bool adapter_from_name(const char *name, Adapter *out) {
    for (auto &n : names)
        if (std::string_view(n.name) == name) {
            *out = n.kind;
            return true;
        }
    return false;
}

// A snapshot taken from the BIOS data area. It does not follow later mode sets or page changes, so
// a host takes a new one for each presentation.
Screen screen() {
    Screen s;
    s.mode = bda8(bda::mode);
    s.cols = cur_cols();
    s.rows = cur_rows();
    s.page = bda8(bda::page) & 7;
    s.base = page_base(s.page);
    const uint16_t pos = bda16(uint16_t(bda::cursorpos + 2 * s.page));
    s.cursor_x = lo(pos);
    s.cursor_y = hi(pos);
    s.shape = bda16(bda::cursorshape);
    s.text = text_mode(s.mode);
    s.mono = s.mode == 7;
    return s;
}

uint16_t cell(const Screen &s, int col, int row) {
    if (col < 0 || row < 0 || col >= s.cols || row >= s.rows) return 0x0720;
    const uint32_t lin = s.base + uint32_t(row * s.cols + col) * 2;
    // The snapshot's page may lie outside the memory: page 4 of 4096 bytes on a CGA starts right
    // at the end of its 16384 bytes.
    if (lin < machine.vram_base || lin + 2 > machine.vram_base + machine.vram_size) return 0x0720;
    const uint32_t o = lin - machine.vram_base;
    return uint16_t(machine.vram[o] | machine.vram[o + 1] << 8);
}

} // namespace pc
