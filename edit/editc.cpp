// editc.cpp - the character field editor: free text typed and edited in the
// field's cells, stored as exactly `width` characters.
#include "edit/state.h"

namespace {

using namespace edit;

// The printable ASCII characters, space and tilde included.
int16_t acceptable(int16_t k) { return k >= 0x20 && k <= 0x7E; }

void draw() {
    v_gotoxy(state.left, state.row);
    v_putch(' ', int16_t(state.right - state.left + 1));
    v_gotoxy(state.left, state.row);
    v_cputs(state.text);
}

} // namespace

int16_t edit::_editc(char *text, int16_t width, int16_t showonly) {
    state.text = text;
    open_field(width, draw);
    if (showonly == 1) {
        leave();
        return 0;
    }
    const int16_t k = edit_line(acceptable, nullptr, draw);
    if (k == key::esc) return k;
    v_cursor(video::cursor::hide);
    // The field's cells, as many as it has (none for a width of 0 or less).
    int n = 0;
    for (int x = state.left; x <= state.right; x++, n++) {
        v_gotoxy(int16_t(x), state.row);
        text[n] = char(v_getch());
    }
    text[n] = '\0';
    leave();
    return k;
}
