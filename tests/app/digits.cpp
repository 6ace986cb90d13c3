// digits.cpp - the big-digit reader.
#include "tests/app/digits.h"

#include "host/headless.h"

namespace digits {

namespace {

// Reads a number back off the live screen by matching cells against this glyph table. A
// single-place matcher feeds a walk that goes from the units place leftwards and builds both the
// value and the glyph count. The two public readers share that walk: one returns the value, the
// other uses the count to work out which cells should carry the digit attribute.
constexpr const char *glyphs[10][7] = {
    {".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."},
    {"..X..", "XXX..", "..X..", "..X..", "..X..", "..X..", "XXXXX"},
    {".XXX.", "X...X", "....X", ".XXX.", "X....", "X....", "XXXXX"},
    {".XXX.", "X...X", "....X", ".XXX.", "....X", "X...X", ".XXX."},
    {"X...X", "X...X", "X...X", "XXXXX", "....X", "....X", "....X"},
    {"XXXXX", "X....", "X....", "XXXX.", "....X", "X...X", ".XXX."},
    {".XXX.", "X....", "X....", "XXXX.", "X...X", "X...X", ".XXX."},
    {"XXXXX", "....X", "...X.", "..X..", ".X...", ".X...", ".X..."},
    {".XXX.", "X...X", "X...X", ".XXX.", "X...X", "X...X", ".XXX."},
    {".XXX.", "X...X", "X...X", ".XXXX", "....X", "X...X", ".XXX."},
};

constexpr uint8_t block = 0xDB, blank = 0x20;
constexpr int places = 5;

// What the place whose left column is `left` holds: a digit, 10 for
// blanks only, -1 for anything else.
int read_place(int left, int y) {
    bool empty = true;
    for (int r = 0; r < 7; r++)
        for (int c = 0; c < 5; c++)
            if (host::char_at(left + c, y + r) != blank) empty = false;
    if (empty) return 10;
    for (int d = 0; d < 10; d++) {
        bool same = true;
        for (int r = 0; r < 7 && same; r++)
            for (int c = 0; c < 5 && same; c++)
                same = host::char_at(left + c, y + r) == (glyphs[d][r][c] == 'X' ? block : blank);
        if (same) return d;
    }
    return -1;
}

// The number of glyphs shown, or -1.
int count_glyphs(int x, int y, int *value) {
    // The four separator columns are checked first because read_place looks only at its own five
    // columns and would miss a mark between places. With x = 31 they are columns 30, 24, 18 and
    // 12.
    for (int k = 0; k + 1 < places; k++)
        for (int r = 0; r < 7; r++)
            if (host::char_at(x - 6 * k - 1, y + r) != blank) return -1;
    int n = 0, v = 0, scale = 1, top = 0;
    for (int k = 0; k < places; k++) {
        const int d = read_place(x - 6 * k, y);
        if (d < 0) return -1;
        if (d == 10) {
            // The first blank place ends the number, so every place to its left must be blank too;
            // a digit beyond a gap gives -1.
            for (int j = k + 1; j < places; j++)
                if (read_place(x - 6 * j, y) != 10) return -1;
            break;
        }
        // Digits arrive units first: 123 builds up as 3, 23, 123.
        v += d * scale;
        scale *= 10;
        top = d;
        n++;
    }
    // top is the leftmost digit read, so a lone 0 passes while 07 is refused.
    if (n == 0 || (n > 1 && top == 0)) return -1;
    *value = v;
    return n;
}

} // namespace

const char *const *glyph(int d) { return glyphs[d]; }

int read_panel(int x, int y) {
    int v = 0;
    return count_glyphs(x, y, &v) < 0 ? -1 : v;
}

bool panel_attrs(int x, int y, uint8_t digit, uint8_t ground) {
    int v = 0;
    const int n = count_glyphs(x, y, &v);
    if (n < 0) return false;
    for (int r = 0; r < 7; r++)
        for (int c = x - 24; c <= x + 4; c++) {
            const int from_units = x + 4 - c; // 0 at the units digit's right edge
            // Each place spans six columns counted from the right, and remainder 5 is the
            // separator. With two glyphs, distances 0 to 4 and 6 to 10 expect digit; 5 and
            // everything from 11 up expect ground.
            const bool in_glyph = from_units % 6 != 5 && from_units / 6 < n;
            if (host::attr_at(c, y + r) != (in_glyph ? digit : ground)) return false;
        }
    return true;
}

} // namespace digits
