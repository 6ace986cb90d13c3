// editd.cpp - the date field editor: a date stored YYYYMMDD, shown and
// edited as MM/DD/YYYY, and refused with a message on the bottom row until
// it is a real date.
#include "edit/state.h"
#include "pc/pc.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace edit;

char picture[] = "99/99/9999";
const char message[] = "INVALID DATE - PRESS ANY KEY TO CONTINUE";
constexpr int16_t message_attr = 0x87;

// Year first (stored) to month first (shown) and back: the same exchange.
void turn(char *date) { memswap(date, date + 4, 4); }

// The number in `n` characters of `s`, as a decimal conversion reads it.
long number(const char *s, int n) {
    char part[5] = {};
    std::memcpy(part, s, size_t(n));
    return std::atol(part);
}

bool valid(const char *shown) {
    const long month = number(shown, 2), day = number(shown + 2, 2), year = number(shown + 4, 4);
    if (month < 1 || month > 12 || day < 1) return false;
    const long days = ndays(int16_t(month)) + (month == 2 && isleap(int16_t(year)) ? 1 : 0);
    return day <= days;
}

// The message on the bottom row until any key (straight from the BIOS, past
// the translation table), then the row as it was.
void refuse(int16_t x, int16_t y) {
    const int16_t r = v_getrows();
    v_screen(video::screen::save, 1, r, 80, 1, state.workbuf);
    const int16_t attr = v_getattr();
    v_setattr(message_attr);
    v_paint(' ', 1, r, 80, 1);
    v_gotoxy(int16_t((80 - int(sizeof message - 1)) / 2 + 1), r);
    v_cputs(message);
    pc::Regs regs;
    regs.ax = 0x0000;
    pc::int16(regs);
    v_setattr(attr);
    v_screen(video::screen::restore, 1, r, 80, 1, state.workbuf);
    v_gotoxy(x, y);
}

} // namespace

int16_t edit::_editd(char *date, int16_t showonly) {
    // The field shows and edits a copy in display order. A date shorter
    // than eight characters is taken as its first characters, the rest 0.
    char copy[10] = {};
    if (date[0] != '\0') {
        std::memset(copy, '0', 8);
        std::memcpy(copy, date, strnlen(date, 8));
        turn(copy);
    }
    // A whole date is held in display order during the call and turned back
    // at every exit; a shorter one is left as it is until a date is accepted.
    const bool whole = std::strlen(date) >= 8;
    if (whole) turn(date);
    if (showonly == 1) {
        const int16_t k = _editp(copy, picture, 1);
        if (whole) turn(date);
        return k;
    }
    const int16_t x = v_wherex(), y = v_wherey();
    for (;;) {
        const int16_t k = _editp(copy, picture, showonly);
        if (k == key::esc) {
            if (whole) turn(date);
            return k;
        }
        if (valid(copy)) {
            std::strcpy(date, copy);
            turn(date);
            return k;
        }
        refuse(x, y);
    }
}
