// window.cpp - opening and closing the pop-up windows, and the stop when
// there is no memory left for what lies beneath one.
#include "app/app.h"

#include "cli/status.h"
#include "pc/pc.h"
#include "video/video.h"

#include <cstring>
#include <initializer_list>

namespace app {

namespace {

// The window that is open now (the program opens one at a time), so that
// its save buffer can be given back if the program is stopped inside it.
WINDOW *open_window = nullptr;

[[noreturn]] void out_of_memory() {
    v_paint(32, 1, 1, 80, 25);
    v_cputs("INSUFFICIENT MEMORY \xFE TERMINATING");
    v_gotoxy(1, 2);
    v_cursor(video::cursor::normal);
    rt::exit(exit_status::failed);
}

} // namespace

void showwindow(WINDOW *w) {
    w->y = v_wherey();
    w->x = v_wherex();
    w->width = int16_t(std::strlen(w->lines[0]));
    w->buffer = rt::malloc(size_t(w->width) * size_t(w->height) * 2);
    if (!w->buffer) out_of_memory();
    open_window = w;
    v_screen(video::screen::save, w->x, w->y, w->width, w->height, w->buffer);
    for (int16_t i = 0; i < w->height; i++) {
        v_cputs(w->lines[i]);
        v_gotoxy(w->x, int16_t(v_wherey() + 1));
    }
    v_gotoxy(w->x, w->y);
}

void hidewindow(WINDOW *w) {
    v_screen(video::screen::restore, w->x, w->y, w->width, w->height, w->buffer);
    rt::free(w->buffer);
    if (open_window == w) open_window = nullptr;
}

void reset_state() {
    if (open_window) rt::free(open_window->buffer);
    open_window = nullptr;
    watch(nullptr);
    for (WINDOW *w : {&titlewindow, &ratewindow, &headwindow, &scalewindow, &addwindow, &calveswindow, &calfwindow,
                      &shrinkwindow, &continuewindow}) {
        w->buffer = nullptr;
        w->x = w->y = w->width = 0;
    }
}

} // namespace app
