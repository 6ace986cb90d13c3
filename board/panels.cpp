// panels.cpp - reading the big digits.
#include "board/panels.h"

#include "app/app.h"

#include <cstddef>

namespace board {

namespace {

uint8_t char_at(const Screen &s, int x, int y) { // 1-based
    const size_t i = size_t((y - 1) * s.cols + (x - 1));
    return x >= 1 && x <= s.cols && y >= 1 && y <= s.rows && i < s.cells.size() ? uint8_t(s.cells[i]) : 0;
}

// The digit whose glyph fills the five by seven place at (left, top), 10
// for a blank place, -1 for anything else.
int place(const Screen &s, int left, int top) {
    for (int d = 0; d < 10; d++) {
        bool same = true, blank = true;
        for (int r = 0; r < 7 && (same || blank); r++)
            for (int c = 0; c < 5; c++) {
                const uint8_t ch = char_at(s, left + c, top + r);
                same = same && ch == uint8_t(app::glyphs[d][r][c]);
                blank = blank && ch == ' ';
            }
        if (blank) return 10;
        if (same) return d;
    }
    return -1;
}

// The number of the panel whose units digit is at column x, row y (as
// display places it): up to five places, six columns apart, the highest
// digits blank.
long panel(const Screen &s, int x, int y) {
    long value = 0, scale = 1;
    bool ended = false;
    for (int k = 0; k < 5; k++, scale *= 10) {
        const int d = place(s, x - 6 * k, y);
        if (d < 0 || (d == 10 && k == 0) || (ended && d != 10)) return -1;
        if (d == 10) ended = true;
        else value += d * scale;
    }
    return value;
}

} // namespace

bool read_panels(const Screen &s, Figures *f) {
    const long previous_head = panel(s, 31, 2), head = panel(s, 31, 10);
    const long previous_weight = panel(s, 71, 2), weight = panel(s, 71, 10), average = panel(s, 71, 18);
    if (previous_head < 0 || head < 0 || previous_weight < 0 || weight < 0 || average < 0) return false;
    f->previous_head = previous_head;
    f->head = head;
    f->previous_weight = previous_weight;
    f->weight = weight;
    f->average = average;
    return true;
}

} // namespace board
