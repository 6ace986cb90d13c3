// line.cpp - line editing in the screen cells of a field: the cells are the
// buffer, characters move by reading the cell under the cursor and writing
// it one cell over.
#include "edit/state.h"

#include <algorithm>
#include <cstring>

namespace edit {

namespace {

// Copy the character of cell `from` into cell `to` on the field's row.
void copy_cell(int16_t from, int16_t to) {
    v_gotoxy(from, state.row);
    const int16_t c = v_getch();
    v_gotoxy(to, state.row);
    v_putch(c, 1);
}

// Close the gap at column x: cells x+1..right move one left, right becomes a space.
void delete_at(int16_t x) {
    v_cursor(video::cursor::hide);
    for (int16_t i = x; i < state.right; i++) copy_cell(int16_t(i + 1), i);
    v_gotoxy(state.right, state.row);
    v_putch(' ', 1);
    v_gotoxy(x, state.row);
    show_cursor();
    state.changed = 1;
}

void type_char(int16_t ch) {
    state.changed = 1;
    v_cursor(video::cursor::hide);
    if (state.fresh) {
        v_gotoxy(state.left, state.row);
        v_putch(' ', int16_t(state.right - state.left + 1));
        v_gotoxy(state.left, state.row);
        state.fresh = 0;
    }
    const int16_t x = v_wherex();
    if (!state.overwrite)
        for (int16_t i = int16_t(state.right - 1); i >= x; i--) copy_cell(i, int16_t(i + 1));
    v_gotoxy(x, state.row);
    v_putch(ch, 1);
    if (x == state.right) v_gotoxy(state.right, state.row);
    show_cursor();
}

// What a key would make of the field, for the `fits` test: the cells as they
// stand (read through the cursor, which goes back where it was), then the
// key's change applied to the copy. `n` is at most the copy's size.
struct Prospect {
    char cells[sizeof state.workbuf];
    int16_t n;
};

void read_field(Prospect &p) {
    const int16_t x = v_wherex();
    p.n = int16_t(std::clamp<int>(state.right - state.left + 1, 0, int(sizeof p.cells))); // none for a width of 0 or less
    for (int16_t i = 0; i < p.n; i++) {
        v_gotoxy(int16_t(state.left + i), state.row);
        p.cells[i] = char(v_getch());
    }
    v_gotoxy(x, state.row);
}

bool may_delete(int16_t (*fits)(const char *, int16_t), int16_t x) {
    if (!fits) return true;
    Prospect p;
    read_field(p);
    const int at = x - state.left;
    if (at < 0 || at >= p.n) return true;
    std::memmove(p.cells + at, p.cells + at + 1, size_t(p.n - at - 1));
    p.cells[p.n - 1] = ' ';
    return fits(p.cells, p.n) != 0;
}

bool may_type(int16_t (*fits)(const char *, int16_t), int16_t ch) {
    if (!fits) return true;
    Prospect p;
    read_field(p);
    int at = v_wherex() - state.left;
    if (state.fresh) {
        std::memset(p.cells, ' ', size_t(p.n));
        at = 0;
    }
    if (at < 0 || at >= p.n) return true;
    if (!state.overwrite) std::memmove(p.cells + at + 1, p.cells + at, size_t(p.n - at - 1));
    p.cells[at] = char(ch);
    return fits(p.cells, p.n) != 0;
}

} // namespace

void open_field(int16_t width, void (*draw)()) {
    state.left = v_wherex();
    // A field wider than the columns to 32767 ends there.
    state.right = int16_t(std::min(state.left + width - 1, 32767));
    state.row = v_wherey();
    v_cursor(video::cursor::save, &state.shape);
    v_cursor(video::cursor::hide);
    draw();
    v_gotoxy(state.left, state.row);
}

int16_t edit_line(int16_t (*acceptable)(int16_t), int16_t (*fits)(const char *, int16_t),
                  void (*draw)()) {
    v_cursor(video::cursor::normal);
    state.overwrite = 0;
    state.fresh = 1;
    state.changed = 0;
    for (;;) {
        const int16_t k = fetch_key();
        const int16_t x = v_wherex();
        switch (k) {
        case key::enter:
        case key::up:
        case key::down: return k;
        case key::esc:
            if (!state.changed) {
                leave();
                return k;
            }
            v_cursor(video::cursor::hide);
            draw();
            v_gotoxy(state.left, state.row);
            v_cursor(video::cursor::normal);
            state.overwrite = 0;
            state.fresh = 1;
            state.changed = 0;
            break;
        case key::left:
            state.fresh = 0;
            if (x != state.left) v_gotoxy(int16_t(x - 1), state.row);
            break;
        case key::right:
            state.fresh = 0;
            if (x != state.right) v_gotoxy(int16_t(x + 1), state.row);
            break;
        case key::home:
            state.fresh = 0;
            v_gotoxy(state.left, state.row);
            break;
        case key::end:
            state.fresh = 0;
            v_gotoxy(state.right, state.row);
            break;
        case key::ins:
            state.overwrite = !state.overwrite;
            show_cursor();
            break;
        case key::del:
            if (may_delete(fits, x)) delete_at(x);
            break;
        case key::backspace:
            if (x != state.left && may_delete(fits, int16_t(x - 1))) {
                v_gotoxy(int16_t(x - 1), state.row);
                delete_at(int16_t(x - 1));
            }
            break;
        default:
            if (acceptable(k) && may_type(fits, k)) type_char(k);
            break;
        }
    }
}

} // namespace edit
