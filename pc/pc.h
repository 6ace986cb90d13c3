// pc.h - the emulated PC: BIOS video and keyboard services, the BIOS data
// area, the display adapter's memory, and the run-time services (sleep,
// exit, heap) that the program's layers use.
//
// This is the only platform the layers above call. Emulated memory is
// addressed as on the PC (segment:offset, linear = segment * 16 + offset)
// and every access is bounded: only the BIOS data area and the active
// adapter's memory exist; reads elsewhere give 0xFF, writes elsewhere are
// dropped, and a run that passes the end of the adapter's memory is cut
// there. No argument can reach memory outside the emulation.
//
// A host (terminal, headless) plugs in below: the PC calls it when the
// program waits for a keystroke or sleeps, and at the program's exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace pc {

// ---- machine ---------------------------------------------------------

// The display adapter and the display attached to it.
enum class Adapter : uint8_t {
    mda,          // monochrome display adapter
    cga,          // colour graphics adapter
    ega_mono,     // EGA with a monochrome display
    ega_colour,   // EGA with an enhanced colour display
    vga_mono,     // VGA with an analog monochrome display
    vga_colour,   // VGA with an analog colour display
    ega_inactive, // an EGA that is present but not the active display; a CGA is
};

// Power the machine on: all memory and BIOS state afresh, the keyboard
// queue empty, no host plugged in, the run-time's heap with no limit and
// no block counted, the given adapter installed, then the BIOS sets `mode`.
// Returns false (machine unchanged) for a mode the adapter cannot show.
bool poweron(Adapter kind, uint8_t mode);
// Whether adapter `kind` can show `mode` (what poweron asks first); the
// machine is not touched.
bool shows(Adapter kind, uint8_t mode);

Adapter adapter();
const char *adapter_name(Adapter kind);        // "mda", "cga", "ega-mono", ...
bool adapter_from_name(const char *name, Adapter *out);
bool is_mono(Adapter kind);                    // monochrome display (mode 7 home)

// What the display combination service (10h/1Ah) reports as the active
// display: -1 makes it unsupported. poweron sets the adapter's own answer
// (08h VGA colour, 07h VGA monochrome, unsupported elsewhere); tests may
// set any other code a BIOS could report.
void set_display_code(int code);

// ---- BIOS services ---------------------------------------------------

// The 8086 registers a BIOS call reads and writes. Byte halves through the
// helpers below; `zf` is the zero flag (keyboard status).
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    bool zf = false;
};
constexpr uint8_t hi(uint16_t w) { return uint8_t(w >> 8); }
constexpr uint8_t lo(uint16_t w) { return uint8_t(w & 0xFF); }
constexpr uint16_t word(uint8_t h, uint8_t l) { return uint16_t(h << 8 | l); }

void int10(Regs &r); // video service, function in AH
void int16(Regs &r); // keyboard service: 00h wait and take, 01h look, 02h shift flags

// ---- memory ----------------------------------------------------------

uint8_t peekb(uint16_t seg, uint16_t off);
uint16_t peekw(uint16_t seg, uint16_t off);   // low byte first
void pokeb(uint16_t seg, uint16_t off, uint8_t v);
void pokew(uint16_t seg, uint16_t off, uint16_t v);

// Store `count` copies of the 16-bit word `w` from seg:off upwards.
void fillw(uint16_t seg, uint16_t off, uint16_t w, size_t count);
// Copy `n` bytes from `src` into emulated memory at seg:off.
void store(uint16_t seg, uint16_t off, const void *src, size_t n);
// Store `n` cells from seg:off upwards: character chars[i], attribute `attr`.
void store_text(uint16_t seg, uint16_t off, const void *chars, size_t n, uint8_t attr);
// Copy `n` bytes of emulated memory at seg:off into `dst` (0xFF where
// nothing is mapped).
void load(uint16_t seg, uint16_t off, void *dst, size_t n);

// BIOS data area offsets (segment 0040h) that the BIOS keeps.
namespace bda {
constexpr uint16_t seg = 0x0040;
constexpr uint16_t mode = 0x49;      // byte: current video mode
constexpr uint16_t columns = 0x4A;   // word: columns
constexpr uint16_t pagesize = 0x4C;  // word: bytes per display page
constexpr uint16_t pagestart = 0x4E; // word: offset of the active page
constexpr uint16_t cursorpos = 0x50; // 8 words: column (low), row (high) per page
constexpr uint16_t cursorshape = 0x60; // word: end line (low), start line (high)
constexpr uint16_t page = 0x62;      // byte: active page
constexpr uint16_t crtport = 0x63;   // word: 3D4h colour, 3B4h monochrome
constexpr uint16_t rows = 0x84;      // byte: rows - 1
constexpr uint16_t charheight = 0x85; // word: scan lines per character
constexpr uint16_t egainfo = 0x87;   // byte: bit 3 set = EGA not active
} // namespace bda

// ---- keyboard queue --------------------------------------------------

// Shift flags as the BIOS shift-state service reports them.
constexpr uint8_t shift_right = 0x01, shift_left = 0x02, shift_ctrl = 0x04, shift_alt = 0x08;
// Num Lock on: the BIOS reports it with the keystrokes that a scale reading
// types (kb_weigh_field), which tells them from the operator's own.
constexpr uint8_t shift_numlock = 0x20;

// Append a keystroke (scan code high, character low) with the shift flags
// that were held for it. The queue has no limit: nothing is dropped.
void kb_push(uint16_t word, uint8_t shift = 0);
size_t kb_pending();

// The field being edited is `width` digits wide and takes a weight from the
// scale: F2 taken from the queue there asks the host for one (Host::weigh),
// and its digits are taken instead, after Home and Del enough to empty the
// field, as if typed (with Num Lock on). 0: no such field (F2 is a key as any other).
void kb_weigh_field(int width);
// F3 taken from the queue, at any field or question, asks the host for a
// zero check of its scale (Host::zero_check) and is gone; with no scale it
// is a key as any other.

// ---- the screen, as a host presents it --------------------------------

struct Screen {
    uint8_t mode = 3;
    int cols = 80, rows = 25, page = 0;
    uint32_t base = 0;          // linear address of the active page
    int cursor_x = 0, cursor_y = 0; // 0-based
    uint16_t shape = 0x0607;
    bool text = true;           // a text mode
    bool mono = false;          // monochrome attributes (mode 7)
};
Screen screen();
// The cell (character low, attribute high) at 0-based column and row of
// the active page; 0x0720 where the position has no adapter memory.
uint16_t cell(const Screen &s, int col, int row);
// A change counter, bumped by every store into adapter memory and every
// mode set, so a host can skip presenting an unchanged screen.
uint64_t generation();

// ---- the host --------------------------------------------------------

class Host {
public:
    virtual ~Host() = default;
    // The program waits for a keystroke and the queue is empty: present
    // the screen, then queue at least one keystroke (kb_push) or throw.
    virtual void wait_key() = 0;
    // Keystroke status was asked with an empty queue: queue any keystroke
    // that has already arrived, without waiting.
    virtual void poll() {}
    // The program sleeps: present the screen and let `seconds` pass.
    virtual void sleep(unsigned seconds) = 0;
    // The program ends with `status`.
    [[noreturn]] virtual void exit(int status) = 0;
    // The program has taken this keystroke from the queue and is about to
    // act on it (a journal records it here; it may throw to refuse it).
    virtual void taken(uint16_t word, uint8_t shift) {
        (void)word;
        (void)shift;
    }
    // F2 at a field that takes a weight (kb_weigh_field): the digits of the
    // scale's weight, or "" when no reading qualified (the host has told the
    // operator so); nullopt without a scale. Keys that arrive meanwhile are
    // queued (kb_push) and come after the digits.
    virtual std::optional<std::string> weigh(int width) {
        (void)width;
        return std::nullopt;
    }
    // F3 (see kb_weigh_field): a zero check of the scale, done by the time
    // this returns (the host has rung the bell when the scale was not at
    // zero); nullopt without a scale. Keys that arrive meanwhile are queued.
    struct ZeroCheck {
        bool zero = false;  // the indicator showed the scale at zero
        double weight = 0;  // its reading then
        std::string unit;   // lb or kg
    };
    virtual std::optional<ZeroCheck> zero_check() { return std::nullopt; }
};
// The host plugged in (after power-on, which unplugs it); null for none.
void set_host(Host *h);
Host *host();

// Thrown through the program by what stands around it (a journal that can
// no longer write) to end it: the host puts its terminal back, writes
// `what()` as one line and ends the process with `status`.
struct Stop : std::runtime_error {
    int status;
    Stop(int s, const std::string &message) : std::runtime_error(message), status(s) {}
};

} // namespace pc

// The run-time services that the program uses besides the BIOS: timed sleep,
// process exit and the heap. They live in a namespace of their own because
// their names are the C library's.
namespace rt {
void sleep(unsigned seconds);
[[noreturn]] void exit(int status);
void *malloc(size_t n);  // null when the heap is exhausted
void free(void *p);
// Let `n` more allocations succeed, then fail every one; -1 turns it off.
// Power-on turns it off and forgets the blocks counted.
void fail_alloc_after(long n);
long allocations_live(); // blocks taken since power-on and not yet given back
} // namespace rt
