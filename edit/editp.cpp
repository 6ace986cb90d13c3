// editp.cpp - the picture field editor: digits under the picture's 9s,
// letters under its as, typed over the field; the literals stay.
#include "edit/state.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace edit;

bool is_place(char c) { return c == '9' || c == 'a'; }

// Must agree with what format writes for a place raw does not reach, so a cell cleared by
// Backspace looks like one never filled.
char blank(char place) { return place == '9' ? '0' : ' '; }

} // namespace

// The screen cells hold the edit and raw stays untouched until Enter, Up or Down, which is what
// lets Esc redraw the caller's value from it.
int16_t edit::_editp(char *raw, char *given, int16_t showonly) {
    state.left = v_wherex();
    state.row = v_wherey();
    // The picture as far as its text fits the work buffer and the cursor
    // can reach its columns (up to 256).
    char picture[sizeof state.workbuf];
    // The last column used is 256: a field starting at column 250 gets at most 257 - 250 = 7
    // characters.
    const size_t room = std::min(sizeof picture - 1, size_t(257 - state.left));
    const int16_t len = int16_t(strnlen(given, room));
    std::memcpy(picture, given, size_t(len));
    picture[len] = '\0';
    v_cursor(video::cursor::save, &state.shape);
    v_cursor(video::cursor::hide);
    format(state.workbuf, raw, picture);
    v_cputs(state.workbuf);
    v_gotoxy(state.left, state.row);
    if (showonly == 1) {
        leave();
        return 0;
    }
    int16_t first = 0, last = int16_t(len - 1);
    while (first < len && !is_place(picture[first])) first++;
    while (last >= 0 && !is_place(picture[last])) last--;
    // With no placeholder there is nothing to edit, so it returns Enter without waiting for a key
    // and leaves raw alone.
    if (first == len) {
        leave();
        return key::enter;
    }
    // From here first and last are screen columns; subtracting state.left gives the picture index
    // again.
    first = int16_t(state.left + first);
    last = int16_t(state.left + last);

    v_gotoxy(first, state.row);
    v_cursor(video::cursor::normal);
    state.fresh = 1;
    state.changed = 0;
    for (;;) {
        const int16_t k = fetch_key();
        const int16_t x = v_wherex();
        // The cursor only ever rests on a placeholder, so this is 9 or a, never a literal.
        const char place = picture[x - state.left];
        switch (k) {
        case key::enter:
        case key::up:
        case key::down: {
            v_cursor(video::cursor::hide);
            // Literals are skipped, so 12/25/2024 under 99/99/9999 is stored as 12252024.
            char *to = raw;
            for (int16_t i = first; i <= last; i++) {
                if (!is_place(picture[i - state.left])) continue;
                v_gotoxy(i, state.row);
                *to++ = char(v_getch());
            }
            *to = '\0';
            leave();
            return k;
        }
        // Esc on an altered field only reverts it; a second Esc, with nothing changed since,
        // leaves.
        case key::esc:
            if (!state.changed) {
                leave();
                return k;
            }
            format(state.workbuf, raw, picture);
            v_cursor(video::cursor::hide);
            v_gotoxy(state.left, state.row);
            v_cputs(state.workbuf);
            v_gotoxy(first, state.row);
            v_cursor(video::cursor::normal);
            state.fresh = 1;
            state.changed = 0;
            break;
        case key::home:
            state.fresh = 0;
            v_gotoxy(first, state.row);
            break;
        case key::end:
            state.fresh = 0;
            v_gotoxy(last, state.row);
            break;
        case key::backspace: {
            if (x == first) break;
            int16_t at = x;
            // Typing in the last place does not advance the cursor, so a filled last cell is
            // cleared where it stands. Otherwise step back over literals; the scan ends at first
            // at the latest.
            if (x != last || char(v_getch()) == blank(place))
                do at--; while (!is_place(picture[at - state.left]));
            v_cursor(video::cursor::hide);
            v_gotoxy(at, state.row);
            v_putch(blank(picture[at - state.left]), 1);
            v_gotoxy(at, state.row);
            v_cursor(video::cursor::normal);
            state.changed = 1;
            break;
        }
        default: {
            const bool fit = place == '9' ? edit::isdigit(k) : edit::isalpha(k);
            if (!fit) break;
            v_cursor(video::cursor::hide);
            // The first fitting key replaces the whole old value; Home or End beforehand clears
            // fresh and keeps it.
            if (state.fresh) {
                format(state.workbuf, "", picture);
                v_gotoxy(state.left, state.row);
                v_cputs(state.workbuf);
                v_gotoxy(first, state.row);
                state.fresh = 0;
            }
            const int16_t at = v_wherex();
            v_putch(k, 1);
            int16_t next = at;
            // Under 99/99 a digit typed at index 1 moves the cursor to index 3, past the slash.
            if (at != last)
                do next++; while (!is_place(picture[next - state.left]));
            v_gotoxy(next, state.row);
            v_cursor(video::cursor::normal);
            state.changed = 1;
            break;
        }
        }
    }
}
