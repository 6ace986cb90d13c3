// editn.cpp - the numeric field editor: a number typed and edited in the
// field's cells, stored as a double rounded to the field's decimals.
#include "edit/state.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace edit;

int16_t acceptable(int16_t k) { return edit::isdigit(k) || (k == '.' && state.places != 0); }

// The number the field's text stands for, read as accept reads it: the
// characters other than spaces, converted as far as they form a number.
double field_value(const char *cells, int16_t n) {
    char text[sizeof state.workbuf];
    int len = 0;
    for (int16_t i = 0; i < n && len < int(sizeof text) - 1; i++)
        if (cells[i] != ' ') text[len++] = cells[i];
    text[len] = '\0';
    return std::strtod(text, nullptr);
}

// The field never comes to hold a number whose formatted text is wider
// than the field, so nothing the operator typed is cut away on accept.
int16_t fits(const char *cells, int16_t n) {
    const int wide = std::snprintf(nullptr, 0, "%*.*f", int(n), int(state.places), field_value(cells, n));
    return wide <= n;
}

void draw() {
    nformat(*state.number, int16_t(state.right - state.left + 1), state.places);
    v_gotoxy(state.left, state.row);
    v_cputs(state.workbuf);
}

int16_t accept(double *value, int16_t k) {
    v_cursor(video::cursor::hide);
    char cells[sizeof state.workbuf];
    int16_t n = 0;
    for (int16_t x = state.left; x <= state.right && n < int16_t(sizeof cells); x++) {
        v_gotoxy(x, state.row);
        cells[n++] = char(v_getch());
    }
    *value = field_value(cells, n);
    nformat(*value, int16_t(state.right - state.left + 1), state.places);
    *value = std::strtod(state.workbuf, nullptr);
    v_gotoxy(state.left, state.row);
    v_cputs(state.workbuf);
    leave();
    return k;
}

} // namespace

int16_t edit::_editn(double *value, int16_t width, int16_t decimals, int16_t showonly) {
    state.places = decimals;
    state.number = value;
    open_field(width, draw);
    if (showonly == 1) {
        leave();
        return 0;
    }
    const int16_t k = edit_line(acceptable, fits, draw);
    return k == key::esc ? k : accept(value, k);
}
