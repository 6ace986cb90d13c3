// editl.cpp - the choice field editor: one of a list of texts, stepped
// through with Space (backwards with Alt+Space).
#include "edit/state.h"
#include "pc/pc.h"

#include <algorithm>
#include <cstring>

int16_t edit::_editl(char **list, int16_t *choice, int16_t showonly) {
    int16_t n = 0, w = 0;
    for (; list[n][0] != '\0'; n++) w = std::max(w, int16_t(std::strlen(list[n])));
    // An empty list has nothing to show or choose: back at once, the
    // choice as it was.
    if (n == 0) return showonly == 1 ? 0 : key::esc;
    const int16_t x = v_wherex(), y = v_wherey();
    // An index outside the list starts at its first entry.
    int16_t cur = *choice >= 0 && *choice < n ? *choice : 0;
    v_cursor(video::cursor::save, &state.shape);
    v_cursor(video::cursor::hide);
    v_putch(' ', w);
    v_gotoxy(x, y);
    v_cputs(list[cur]);
    if (showonly == 1) {
        leave();
        return 0;
    }
    for (;;) {
        const int16_t k = k_fetch();
        switch (k) {
        case key::enter:
        case key::up:
        case key::down:
            *choice = cur;
            leave();
            return k;
        case key::esc: leave(); return k;
        case key::space: {
            v_gotoxy(x, y);
            v_putch(' ', w);
            // The shift state as it is now, while the Space is handled:
            // Alt alone steps back.
            pc::Regs r;
            r.ax = 0x0200;
            pc::int16(r);
            if ((pc::lo(r.ax) & 0x0F) == pc::shift_alt)
                cur = cur == 0 ? int16_t(n - 1) : int16_t(cur - 1);
            else
                cur = int16_t((cur + 1) % n);
            v_gotoxy(x, y);
            v_cputs(list[cur]);
            break;
        }
        default: break;
        }
    }
}
