// editc.cpp - the character field editor: free text typed and edited in the
// field's cells, stored as exactly `width` characters.
#include "edit/state.h"

namespace {

using namespace edit;

const char *shown = nullptr; // the caller's text, drawn at entry and at a revert

// The printable ASCII characters, space and tilde included.
int16_t acceptable(int16_t k) { return k >= 0x20 && k <= 0x7E; }

void draw() {
    v_gotoxy(left, row);
    v_putch(' ', int16_t(right - left + 1));
    v_gotoxy(left, row);
    v_cputs(shown);
}

} // namespace

int16_t edit::_editc(char *text, int16_t width, int16_t showonly) {
    shown = text;
    open_field(width, draw);
    if (showonly == 1) {
        leave();
        return 0;
    }
    const int16_t k = edit_line(acceptable, nullptr, draw);
    if (k == key::esc) return k;
    v_cursor(2);
    for (int16_t x = left; x <= right; x++) {
        v_gotoxy(x, row);
        text[x - left] = char(v_getch());
    }
    text[width] = '\0';
    leave();
    return k;
}
