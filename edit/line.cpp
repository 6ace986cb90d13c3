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
    v_gotoxy(from, row);
    const int16_t c = v_getch();
    v_gotoxy(to, row);
    v_putch(c, 1);
}

// Close the gap at column x: cells x+1..right move one left, right becomes a space.
void delete_at(int16_t x) {
    v_cursor(2);
    for (int16_t i = x; i < right; i++) copy_cell(int16_t(i + 1), i);
    v_gotoxy(right, row);
    v_putch(' ', 1);
    v_gotoxy(x, row);
    show_cursor();
    changed = 1;
}

void type_char(int16_t ch) {
    changed = 1;
    v_cursor(2);
    if (fresh) {
        v_gotoxy(left, row);
        v_putch(' ', int16_t(right - left + 1));
        v_gotoxy(left, row);
        fresh = 0;
    }
    const int16_t x = v_wherex();
    if (!overwrite)
        for (int16_t i = int16_t(right - 1); i >= x; i--) copy_cell(i, int16_t(i + 1));
    v_gotoxy(x, row);
    v_putch(ch, 1);
    if (x == right) v_gotoxy(right, row);
    show_cursor();
}

// What a key would make of the field, for the `fits` test: the cells as they
// stand (read through the cursor, which goes back where it was), then the
// key's change applied to the copy. `n` is at most the copy's size.
struct Prospect {
    char cells[sizeof workbuf];
    int16_t n;
};

void read_field(Prospect &p) {
    const int16_t x = v_wherex();
    p.n = int16_t(std::min<int>(right - left + 1, int(sizeof p.cells)));
    for (int16_t i = 0; i < p.n; i++) {
        v_gotoxy(int16_t(left + i), row);
        p.cells[i] = char(v_getch());
    }
    v_gotoxy(x, row);
}

bool may_delete(int16_t (*fits)(const char *, int16_t), int16_t x) {
    if (!fits) return true;
    Prospect p;
    read_field(p);
    const int at = x - left;
    if (at < 0 || at >= p.n) return true;
    std::memmove(p.cells + at, p.cells + at + 1, size_t(p.n - at - 1));
    p.cells[p.n - 1] = ' ';
    return fits(p.cells, p.n) != 0;
}

bool may_type(int16_t (*fits)(const char *, int16_t), int16_t ch) {
    if (!fits) return true;
    Prospect p;
    read_field(p);
    int at = v_wherex() - left;
    if (fresh) {
        std::memset(p.cells, ' ', size_t(p.n));
        at = 0;
    }
    if (at < 0 || at >= p.n) return true;
    if (!overwrite) std::memmove(p.cells + at + 1, p.cells + at, size_t(p.n - at - 1));
    p.cells[at] = char(ch);
    return fits(p.cells, p.n) != 0;
}

} // namespace

void open_field(int16_t width, void (*draw)()) {
    left = v_wherex();
    right = int16_t(left + width - 1);
    row = v_wherey();
    v_cursor(8, &shape);
    v_cursor(2);
    draw();
    v_gotoxy(left, row);
}

int16_t edit_line(int16_t (*acceptable)(int16_t), int16_t (*fits)(const char *, int16_t),
                  void (*draw)()) {
    v_cursor(4);
    overwrite = 0;
    fresh = 1;
    changed = 0;
    for (;;) {
        const int16_t k = k_fetch();
        const int16_t x = v_wherex();
        switch (k) {
        case key::enter:
        case key::up:
        case key::down: return k;
        case key::esc:
            if (!changed) {
                leave();
                return k;
            }
            v_cursor(2);
            draw();
            v_gotoxy(left, row);
            v_cursor(4);
            overwrite = 0;
            fresh = 1;
            changed = 0;
            break;
        case key::left:
            fresh = 0;
            if (x != left) v_gotoxy(int16_t(x - 1), row);
            break;
        case key::right:
            fresh = 0;
            if (x != right) v_gotoxy(int16_t(x + 1), row);
            break;
        case key::home:
            fresh = 0;
            v_gotoxy(left, row);
            break;
        case key::end:
            fresh = 0;
            v_gotoxy(right, row);
            break;
        case key::ins:
            overwrite = !overwrite;
            show_cursor();
            break;
        case key::del:
            if (may_delete(fits, x)) delete_at(x);
            break;
        case key::backspace:
            if (x != left && may_delete(fits, int16_t(x - 1))) {
                v_gotoxy(int16_t(x - 1), row);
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
