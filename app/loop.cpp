// loop.cpp - one weighing run: the main screen, the title, the shrinkage
// rate, then lot after lot until the operator presses ALT-R.
#include "app/app.h"
#include "app/box.h"

#include "edit/edit.h"
#include "kbd/kbd.h"
#include "pc/pc.h"
#include "video/video.h"

#include <cmath>
#include <initializer_list>

namespace app {

namespace {

constexpr auto frame_top = box::rule<40>(box::top_left, box::top_right);
constexpr auto frame_tee = box::rule<40>(box::tee_left, box::tee_right);
constexpr auto frame_bottom = box::rule<40>(box::bottom_left, box::bottom_right);
constexpr char frame_bars[] = {box::vertical, box::vertical, 0};
constexpr char hint_before[] = {box::bottom_left, box::horizontal, ' ', 0};
constexpr char hint[] = "PRESS ALT-R TO RESTART";
constexpr auto hint_after = box::rule<15>(' ', box::bottom_right);

// Where the figures are shown: the units digit's column and the top row.
constexpr int16_t left_panels = 31, right_panels = 71;
constexpr int16_t top_row = 2, middle_row = 10, bottom_row = 18;

constexpr int16_t key_yes = 'Y', key_no = 'N';

// The two boxes of the main screen, each in three sections, with the
// restart hint in the bottom line and every panel at 0.
void frame() {
    for (int16_t row = 1; row <= 24; row++) {
        v_gotoxy(1, row);
        v_putch(box::vertical, 1);
        v_gotoxy(40, row);
        v_cputs(frame_bars);
        v_gotoxy(80, row);
        v_putch(box::vertical, 1);
    }
    for (int16_t x : {1, 41}) {
        v_gotoxy(x, 1);
        v_cputs(frame_top.s);
    }
    for (int16_t y : {9, 17})
        for (int16_t x : {1, 41}) {
            v_gotoxy(x, y);
            v_cputs(frame_tee.s);
        }
    v_gotoxy(1, 25);
    v_cputs(hint_before);
    v_setattr(hiattr);
    v_cputs(hint);
    v_setattr(attr);
    v_cputs(hint_after.s);
    display(left_panels, top_row, 0);
    display(left_panels, middle_row, 0);
    v_gotoxy(41, 25);
    v_cputs(frame_bottom.s);
    display(right_panels, top_row, 0);
    display(right_panels, middle_row, 0);
    display(right_panels, bottom_row, 0);
}

// Ask for a number in window `w`, its corner at (wx, wy) and its field two
// columns in on the middle line. False when the operator pressed ALT-R.
bool ask_number(WINDOW &w, int16_t wx, int16_t wy, double &figure, int16_t width, int16_t decimals) {
    v_gotoxy(wx, wy);
    showwindow(&w);
    v_gotoxy(int16_t(wx + 2), int16_t(wy + 1));
    const int16_t r = editn(&figure, width, decimals);
    hidewindow(&w);
    return r != key::alt_r;
}

// Ask for a weight: as a number, and F2 there types the scale's weight.
bool ask_weight(WINDOW &w, int16_t wx, int16_t wy, double &figure, int16_t width) {
    pc::kb_weigh_field(width);
    const bool taken = ask_number(w, wx, wy, figure, width, 0);
    pc::kb_weigh_field(0);
    return taken;
}

// Ask a yes-or-no question in window `w` at (wx, wy): Y, N (either case)
// or ALT-R; every other key is ignored.
int16_t ask_question(WINDOW &w, int16_t wx, int16_t wy) {
    v_gotoxy(wx, wy);
    v_setattr(revattr);
    showwindow(&w);
    int16_t k;
    do k = edit::upper(k_fetch());
    while (k != key_yes && k != key_no && k != key::alt_r);
    hidewindow(&w);
    v_setattr(attr);
    return k;
}

// Figures are shown without their fraction.
int32_t whole(double figure) { return int32_t(figure); }
// The average weight per head, to the nearest whole number.
int32_t average(double total, double head) { return int32_t(std::floor(total / head + 0.5)); }

Watcher watcher = nullptr;

} // namespace

void watch(Watcher w) { watcher = w; }

void loop() {
    double rate = 0, head = 0, scale = 0, total = 0, calves = 0, calfweight = 0, prevhead = 0, prevtotal = 0;
    int16_t firstlot = 1;
    // For a watcher only: the lot's weight before the shrinkage, and whether it was taken.
    double before = 0;
    bool shrunk = false;
    // A run begins with no head counted, and so with no average (0 / 0).
    auto tell = [&](Step step) {
        if (watcher)
            watcher(step, Figures{rate, head, scale, total, calves, calfweight, prevhead, prevtotal, before, shrunk,
                                  shrunk ? whole(total + 0.5) : whole(total), head != 0.0 ? average(total, head) : 0});
    };
    tell(Step::run);

    frame();

    v_gotoxy(7, 19);
    v_setattr(revattr);
    showwindow(&titlewindow);
    rt::sleep(1);
    hidewindow(&titlewindow);
    v_setattr(attr);

    if (!ask_number(ratewindow, 11, 20, rate, 3, 1)) return;
    rate = rate / 100.0;

    for (;;) {
        if (firstlot == 1) {
            firstlot = 0;
        } else {
            display(left_panels, top_row, whole(prevhead));
            display(left_panels, middle_row, 0);
            display(right_panels, top_row, whole(prevtotal + 0.5));
            display(right_panels, middle_row, 0);
            display(right_panels, bottom_row, 0);
        }

        do {
            if (!ask_number(headwindow, 11, 20, head, 2, 0)) return;
        } while (head == 0.0);
        display(left_panels, middle_row, whole(head));

        // Scale weights until the operator has added all of them, with the
        // lot's weight above 0.
        for (;;) {
            if (!ask_weight(scalewindow, 10, 20, scale, 5)) return;
            // A weight above 50000, or one that would take the lot above
            // 99999, is refused: the prompt opens again showing it.
            if (scale > 50000.0 || total + scale > 99999.0) continue;
            total = total + scale;
            display(right_panels, middle_row, whole(total));
            display(right_panels, bottom_row, average(total, head));
            tell(Step::weight);

            const int16_t k = ask_question(addwindow, 6, 20);
            if (k == key::alt_r) return;
            if (k == key_no && total != 0.0) break;
        }

        if (head > 1.0) {
            do {
                if (!ask_number(calveswindow, 10, 20, calves, 2, 0)) return;
            } while (calves >= head);
            if (calves != 0.0) {
                do {
                    if (!ask_weight(calfwindow, 12, 20, calfweight, 4)) return;
                } while (calfweight > 5000.0 || !(total - calfweight > 0.0));
                head = head - calves;
                total = total - calfweight;
                display(left_panels, middle_row, whole(head));
                display(right_panels, middle_row, whole(total));
                display(right_panels, bottom_row, average(total, head));
            }
        }

        before = total;
        shrunk = false;
        if (rate != 0.0) {
            const int16_t k = ask_question(shrinkwindow, 9, 20);
            if (k == key::alt_r) return;
            if (k == key_yes) {
                shrunk = true;
                total = total - total * rate;
                display(right_panels, middle_row, whole(total + 0.5));
                display(right_panels, bottom_row, average(total, head));
            }
        }

        v_gotoxy(7, 20);
        v_setattr(revattr);
        showwindow(&continuewindow);
        tell(Step::lot);
        const int16_t k = k_fetch();
        hidewindow(&continuewindow);
        v_setattr(attr);
        if (k == key::alt_r) return;

        prevhead = head;
        prevtotal = total;
        scale = total = head = calves = calfweight = 0;
    }
}

} // namespace app
