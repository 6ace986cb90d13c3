// cleanup.cpp - back to the fixed standard state: 25 rows, attribute 7, a
// blank screen, the cursor at the top left with its normal shape.
#include "video/state.h"

void v_cleanup() {
    v_setrows(25);
    v_setattr(7);
    v_paint(' ', 1, 1, 80, 25);
    v_cursor(video::cursor::normal);
}
