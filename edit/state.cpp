// state.cpp - the shared working state, its start values, and the cursor
// helpers every editor uses.
#include "edit/state.h"

#include <cstring>

namespace edit {

State state;

void reset_state() { state = State{}; }

void show_cursor() { v_cursor(state.overwrite ? video::cursor::block : video::cursor::normal); }

void leave() { v_cursor(video::cursor::restore, state.shape); }

int16_t fetch_key() {
    const int16_t x = v_wherex(), y = v_wherey();
    const int16_t k = k_fetch();
    if (v_wherex() != x || v_wherey() != y) v_gotoxy(x, y);
    return k;
}

} // namespace edit
