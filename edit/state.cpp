// state.cpp - the shared working state, its start values, and the cursor
// helpers every editor uses.
#include "edit/state.h"

#include <cstring>

namespace edit {

int16_t left = 0;
int16_t right = 0;
int16_t row = 0;
int16_t shape = 0;
int16_t overwrite = 0;
int16_t fresh = 0;
int16_t changed = 0;
char workbuf[160] = {};
int16_t places = 0;

void reset_state() {
    left = right = row = shape = 0;
    overwrite = fresh = changed = 0;
    std::memset(workbuf, 0, sizeof workbuf);
    places = 0;
}

void show_cursor() { v_cursor(overwrite ? 1 : 4); }

void leave() { v_cursor(16, shape); }

} // namespace edit
