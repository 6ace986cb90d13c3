// main.cpp - start-up and the endless run cycle, and the about box shown
// between runs.
#include "app/app.h"
#include "app/box.h"

#include "kbd/kbd.h"
#include "pc/pc.h"
#include "video/video.h"

#include <cstring>

namespace app {

namespace {

constexpr auto about_top = box::rule<43>(box::top_left, box::top_right);
constexpr auto about_title = box::centred<43>("Kestavo");
constexpr auto about_blank = box::centred<43>("");
constexpr auto about_version = box::centred<43>("Version 1.1");
constexpr auto about_notice1 = box::flush_left<43>("Copyright (c) the Kestavo developers");
constexpr auto about_notice2 = box::flush_left<43>("Free software under the MIT licence");
constexpr auto about_bottom = box::rule<43>(box::bottom_left, box::bottom_right);

// The box is drawn in this order, top to bottom, and message centres it by the length of the first
// entry.
constexpr const char *about[] = {about_top.s,   about_title.s,   about_blank.s,  about_version.s,
                                 about_blank.s, about_notice1.s, about_notice2.s, about_bottom.s};
constexpr int16_t about_lines = sizeof about / sizeof about[0];

} // namespace

void main() {
    const int16_t mode = v_getmode();
    // Text modes 2 and 7 are kept as found; any other mode is replaced by mode 3.
    if (mode != 7 && mode != 2) v_setmode(3);
    v_cursor(video::cursor::hide);
    v_setattr(attr);
    v_paint(32, 1, 1, 80, 25);
    // Up, Down and Esc arrive as key code 0, which every prompt ignores.
    k_xtins(key::up, 0);
    k_xtins(key::down, 0);
    k_xtins(key::esc, 0);
    // The key settings above hold for every run: editn takes a result of Up for ALT-R, so the real
    // Up key must stay dead.
    for (;;) {
        loop();
        message();
    }
}

void message() {
    // For 43 columns, (80 - 43) / 2 + 1 gives 19, so the box spans columns 19 to 61.
    const int16_t x = int16_t((80 - std::strlen(about[0])) / 2 + 1);
    // Eight lines give 17 / 2 + 1 = 9, rows 9 to 16.
    const int16_t y = (25 - about_lines) / 2 + 1;
    v_paint(32, 1, 1, 80, 25);
    for (int16_t i = 0; i < about_lines; i++) {
        v_gotoxy(x, int16_t(y + i));
        v_cputs(about[i]);
    }
    rt::sleep(1);
    v_paint(32, 1, 1, 80, 25);
}

} // namespace app
