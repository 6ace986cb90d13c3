// digits.h - reading the big digits of a panel back from the screen cells,
// for tests. A panel is the 29 by 7 area that display(x, y, value) fills:
// columns x - 24 to x + 4, rows y to y + 6, five places for glyphs six
// columns apart with the units digit at columns x to x + 4.
#pragma once

#include <cstdint>

namespace digits {

// The glyph of digit d (0 to 9): seven rows of five characters, X for the
// full block and . for a blank.
const char *const *glyph(int d);

// The number the panel shows, or -1 when it holds anything but one number
// in the glyphs: a stray or partial glyph, anything in a separator column,
// a blank place between digits, a leading zero, or no digit at all.
int read_panel(int x, int y);

// Whether the panel's attributes are those the program draws with: `digit`
// over the whole 5 by 7 place of every glyph shown, `ground` on every other
// cell of the panel. False also when read_panel gives -1.
bool panel_attrs(int x, int y, uint8_t digit, uint8_t ground);

} // namespace digits
