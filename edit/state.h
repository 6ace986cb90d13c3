// state.h - the editors' shared working state and the pieces of line
// editing that the numeric and character editors share (not for callers:
// they use edit.h).
#pragma once

#include "edit/edit.h"
#include "kbd/kbd.h"
#include "video/video.h"

#include <cstdint>

namespace edit {

// One editor runs at a time; they all work in these, as at program load
// until the first runs. reset_state assigns a fresh one.
struct State {
    int16_t left = 0;       // the field's first column
    int16_t right = 0;      // its last column (numeric and character editors)
    int16_t row = 0;        // the field's row
    int16_t shape = 0;      // cursor shape at entry, set again at every exit
    int16_t overwrite = 0;  // 0 insert mode, 1 overwrite mode
    int16_t fresh = 0;      // 1: the next accepted character clears the field first
    int16_t changed = 0;    // 1 once the field was altered since entry or a revert
    char workbuf[160] = {}; // a number's text, a picture field's text, a saved row
    int16_t places = 0;     // decimals of the number being edited
    const double *number = nullptr; // the numeric editor's caller's value, drawn at entry and at a revert
    const char *text = nullptr;     // the character editor's caller's text, likewise
};
extern State state;

// The key codes the editors act on.
namespace key = kbd::key;

// The cursor of the current mode: block in overwrite mode, else normal.
void show_cursor();
// Set the shape saved at entry again (every exit does).
void leave();
// The next key from k_fetch. A context function run for F1 meanwhile may
// have left the cursor elsewhere: it goes back where it was, on the field.
int16_t fetch_key();

// Entry of the numeric and character editors: the field of `width` cells
// from the cursor into left, right and row, the shape saved, the cursor
// hidden, the caller's value drawn with `draw` and the cursor on `left`.
void open_field(int16_t width, void (*draw)());

// The editing of the numeric and character editors, from the normal cursor
// in insert mode with a fresh, unchanged field: moves, Ins, Del, Backspace
// and typed characters; Esc after a change reverts the field with `draw`
// (which writes the caller's value from `left`). Returns Enter, Up or Down
// for the caller to accept, or Esc, with the saved shape set, when nothing
// was changed. `acceptable` says which keys are typed characters; `fits`,
// when given, sees what the field's `n` cells would become through a typed
// character, Del or Backspace, and refuses the key (no change at all) by
// answering 0.
int16_t edit_line(int16_t (*acceptable)(int16_t key), int16_t (*fits)(const char *cells, int16_t n),
                  void (*draw)());

// The field text of `value` into workbuf: "%*.*f", cut to its last `width`
// characters when longer.
void nformat(double value, int16_t width, int16_t decimals);

} // namespace edit
