// editn.cpp - the numeric field editor: a number typed and edited in the
// field's cells, stored as a double rounded to the field's decimals.
#include "edit/state.h"

#include <cstdio>
#include <cstdlib>

namespace {

using namespace edit;

const double *shown = nullptr; // the caller's value, drawn at entry and at a revert

int16_t acceptable(int16_t k) { return edit::isdigit(k) || (k == '.' && places != 0); }

// The number the field's text stands for, read as accept reads it: the
// characters other than spaces, converted as far as they form a number.
double field_value(const char *cells, int16_t n) {
    char text[sizeof workbuf];
    int len = 0;
    for (int16_t i = 0; i < n && len < int(sizeof text) - 1; i++)
        if (cells[i] != ' ') text[len++] = cells[i];
    text[len] = '\0';
    return std::strtod(text, nullptr);
}

// The field never comes to hold a number whose formatted text is wider
// than the field, so nothing the operator typed is cut away on accept.
int16_t fits(const char *cells, int16_t n) {
    const int wide = std::snprintf(nullptr, 0, "%*.*f", int(n), int(places), field_value(cells, n));
    return wide <= n;
}

void draw() {
    nformat(*shown, int16_t(right - left + 1), places);
    v_gotoxy(left, row);
    v_cputs(workbuf);
}

int16_t accept(double *value, int16_t k) {
    v_cursor(2);
    char cells[sizeof workbuf];
    int16_t n = 0;
    for (int16_t x = left; x <= right && n < int16_t(sizeof cells); x++) {
        v_gotoxy(x, row);
        cells[n++] = char(v_getch());
    }
    *value = field_value(cells, n);
    nformat(*value, int16_t(right - left + 1), places);
    *value = std::strtod(workbuf, nullptr);
    v_gotoxy(left, row);
    v_cputs(workbuf);
    leave();
    return k;
}

} // namespace

int16_t edit::_editn(double *value, int16_t width, int16_t decimals, int16_t showonly) {
    places = decimals;
    shown = value;
    open_field(width, draw);
    if (showonly == 1) {
        leave();
        return 0;
    }
    const int16_t k = edit_line(acceptable, fits, draw);
    return k == key::esc ? k : accept(value, k);
}
