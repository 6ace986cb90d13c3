// video.h - the Video layer: the current attribute and display mode,
// character output and the cursor, cursor shapes, screen blocks, and the
// 25/50-row switch with set-up and clean-up.
//
// Positions are column x, row y, both from 1 at the top left, column first.
// Everything writes straight into the emulated adapter's memory (pc.h) with
// the current attribute; nothing is clipped or scrolled, and no argument is
// checked: callers keep their output on the screen. Integers are 16-bit
// signed as on the PC.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- state and display modes -------------------------------------------
int16_t v_getattr();            // the current attribute (7 at start)
void v_setattr(int16_t a);      // attribute of all following output
int16_t v_getmode();            // BIOS display mode, 0..255
void v_setmode(int16_t mode);   // set the mode (low byte); bit 80h keeps the screen
int16_t v_aa();                 // adapter code: 0 MDA, 1 CGA, 2/3 EGA mono/colour, 4/5 VGA mono/colour
int16_t v_getrows();            // the row-count setting, 25 or 50

// ---- characters and the cursor ----------------------------------------
void v_gotoxy(int16_t x, int16_t y);
int16_t v_wherex();
int16_t v_wherey();
int16_t v_putch(int16_t ch, int16_t count);        // count copies; returns ch
int16_t v_putcha(const void *cells, int16_t count); // cells of (char, attribute); returns count
int16_t v_cputs(const char *s);                     // returns its last character, 0 for ""
int16_t v_getch();                                  // character under the cursor
void v_paint(int16_t ch, int16_t x, int16_t y, int16_t width, int16_t height); // cursor ends at (x, y)

// ---- cursor shape --------------------------------------------------------
// v_cursor(op, ...) takes one of the operations below. save takes an
// int16_t* to save the shape into, restore a saved shape, hook a function
// and a mask of operations it takes over (or nullptr to remove it). The
// further arguments are carried, in order, in a CursorArgs, which a hook
// reads as v_cursor would. Each operation is one bit, so a mask is an OR of
// them; any other value does nothing of its own.
namespace video::cursor {
constexpr int16_t block = 1, hide = 2, normal = 4, save = 8, restore = 16, hook = 32;
} // namespace video::cursor

struct CursorArgs;
using CursorHook = void (*)(int16_t op, const CursorArgs &args);

struct CursorArg {
    enum class Kind : uint8_t { none, integer, pointer, hook };
    Kind kind = Kind::none;
    int16_t integer = 0;
    int16_t *pointer = nullptr;
    CursorHook hook = nullptr;
};

struct CursorArgs {
    static constexpr int max = 2;
    CursorArg arg[max];
    int count = 0;
    // The i-th further argument (0 = the one right after the operation);
    // a missing one reads as 0 or null.
    int16_t integer(int i) const { return i < count ? arg[i].integer : 0; }
    int16_t *pointer(int i) const { return i < count ? arg[i].pointer : nullptr; }
    CursorHook hook(int i) const { return i < count ? arg[i].hook : nullptr; }
};

inline CursorArg cursor_arg(int v) { CursorArg a; a.kind = CursorArg::Kind::integer; a.integer = int16_t(v); return a; }
inline CursorArg cursor_arg(int16_t *p) { CursorArg a; a.kind = CursorArg::Kind::pointer; a.pointer = p; return a; }
inline CursorArg cursor_arg(CursorHook f) { CursorArg a; a.kind = CursorArg::Kind::hook; a.hook = f; return a; }
inline CursorArg cursor_arg(std::nullptr_t) { CursorArg a; a.kind = CursorArg::Kind::hook; return a; }

void v_cursor_call(int16_t op, const CursorArgs &args); // the operation itself

template <class... A> void v_cursor(int op, A... further) {
    static_assert(sizeof...(A) <= CursorArgs::max, "v_cursor takes at most two further arguments");
    CursorArgs args{{cursor_arg(further)...}, int(sizeof...(A))};
    v_cursor_call(int16_t(op), args);
}

int16_t v_getshape();           // the BIOS cursor shape: start line high, end line low
void v_setshape(int16_t shape);

// ---- screen blocks -------------------------------------------------------
// An op whose low byte is 0 (save) saves the block into buffer (width *
// height cells, row by row); any other op (restore) puts it back from
// buffer. A width or height of 0 or less is an empty block: nothing is
// copied and the buffer is not touched.
namespace video::screen {
constexpr int16_t save = 0, restore = 1;
} // namespace video::screen
void v_screen(int16_t op, int16_t x, int16_t y, int16_t width, int16_t height, void *buffer);
void v_scroll(int16_t x, int16_t y, int16_t width, int16_t height, int16_t dir, int16_t lines, int16_t attr);
void v_border(int16_t style, int16_t x, int16_t y, int16_t width, int16_t height); // 0 single, 1 double, 2 block, 3 none
void v_shadow(int16_t x, int16_t y, int16_t width, int16_t height);

// ---- rows, set-up and clean-up ------------------------------------------
void v_setrows(int16_t rows);   // 25, or 50 on a VGA; anything else falls back to 25
int16_t v_setup(int16_t rows);  // keep mode 7 or 2, else set 3; then v_setrows; returns that mode
void v_cleanup();               // 25 rows, attribute 7, blank screen, normal cursor

// The layer's state as at program load, for tests that run many programs
// in one process.
namespace video {
void reset_state();
}
