// display.cpp - a whole number in big digits, seven rows of five block
// characters each, right-aligned on the units digit.
#include "app/app.h"

#include "video/video.h"

namespace app {

namespace {

// The eleven rows the glyphs are made of (DB is the full block).
constexpr char hollow[] = " \xDB\xDB\xDB ";     // .XXX.
constexpr char sides[] = "\xDB   \xDB";         // X...X
constexpr char centre[] = "  \xDB  ";           // ..X..
constexpr char flag[] = "\xDB\xDB\xDB  ";       // XXX..
constexpr char full[] = "\xDB\xDB\xDB\xDB\xDB"; // XXXXX
constexpr char last[] = "    \xDB";             // ....X
constexpr char first[] = "\xDB    ";            // X....
constexpr char bar4[] = "\xDB\xDB\xDB\xDB ";    // XXXX.
constexpr char slant[] = "   \xDB ";            // ...X.
constexpr char stem[] = " \xDB   ";             // .X...
constexpr char hook[] = " \xDB\xDB\xDB\xDB";    // .XXXX

} // namespace

const char *const glyphs[10][7] = {
    {hollow, sides, sides, sides, sides, sides, hollow},   // 0
    {centre, flag, centre, centre, centre, centre, full},  // 1
    {hollow, sides, last, hollow, first, first, full},     // 2
    {hollow, sides, last, hollow, last, sides, hollow},    // 3
    {sides, sides, sides, full, last, last, last},         // 4
    {full, first, first, bar4, last, sides, hollow},       // 5
    {hollow, first, first, bar4, sides, sides, hollow},    // 6
    {full, last, slant, centre, stem, stem, stem},         // 7
    {hollow, sides, sides, hollow, sides, sides, hollow},  // 8
    {hollow, sides, sides, hook, last, sides, hollow},     // 9
};

void display(int16_t x, int16_t y, int32_t value) {
    v_paint(32, int16_t(x - 24), y, 29, 7);
    v_setattr(hiattr);
    do {
        int32_t d = value % 10;
        // Only 0 to 99999 is ever shown; a negative figure would otherwise
        // index outside the glyphs, so its digits are drawn without a sign.
        if (d < 0) d = -d;
        for (int16_t i = 0; i < 7; i++) {
            v_gotoxy(x, int16_t(y + i));
            v_cputs(glyphs[d][i]);
        }
        value /= 10;
        x = int16_t(x - 6);
    } while (value != 0);
    v_setattr(attr);
}

} // namespace app
