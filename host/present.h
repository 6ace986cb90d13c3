// present.h - how the emulated screen looks on a terminal: a copy of the
// screen as last presented, the look of each PC attribute on terminals with
// 16, 8 or no colours, the fallback glyphs for a locale without UTF-8, the
// cursor's look, and the plan of what to send to bring the terminal up to
// date. Plain data and rules; terminal.cpp does the writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// ---- the screen as presented -----------------------------------------------

struct Frame {
    int cols = 0, rows = 0;
    std::vector<uint16_t> cells; // row by row: character low, attribute high
    int cursor_x = 0, cursor_y = 0;
    uint16_t shape = 0x2000;
    int char_height = 16;        // scan lines per character
    bool mono = false;           // monochrome attributes (mode 7)

    uint16_t at(int x, int y) const { return cells[size_t(y * cols + x)]; }
};

// The emulated PC's active screen now.
Frame capture();

// ---- attributes -----------------------------------------------------------

enum class Palette : uint8_t {
    mono,     // no colours: bold, underline, reverse, blink
    colours8, // bright foregrounds as bold
    colours16 // bright foregrounds as colours 8-15
};

// The terminal's colour number for PC colour 0-7 (PC blue 1 is the
// terminal's colour 4: bits 0 and 2 change places).
int terminal_colour(int pc_colour);
// The colour pair of PC foreground `fg` (0-15, with 8 colours 0-7: bright
// is bold) on background `bg` (0-7): a number from 1 to 128 for each look,
// never 0. Pair 0 cannot be redefined, and every return to it costs the
// terminal a full reset of its attributes, so every colour has an ordinary
// pair, grey on black included, and pair 0 can be left to the terminal's own
// colours. The terminal host gives each pair it uses a pair of the
// terminal's as it is first needed (the program uses a handful, which fits
// even the 64 of an 8-colour terminal).
int pair_index(int fg, int bg, Palette p);
// The terminal's colour numbers of pair `pair` (1-128): its foreground
// (bright 8-15 only with 16 colours) and background.
struct PairColours {
    int fg, bg;
};
PairColours pair_colours(int pair, Palette p);

struct Style {
    int pair = 0;
    bool bold = false, underline = false, reverse = false, blink = false;
    bool blank = false; // the character is not shown
    int8_t fg = -1, bg = -1; // the PC colours behind `pair`; -1 without colours
    bool operator==(const Style &) const = default;
};

// The look of attribute byte `attr`. A monochrome screen, or a terminal
// without colours, follows the monochrome adapter's rules.
Style style_for(uint8_t attr, Palette p, bool mono_screen);

// What a cell of character `c` in style `s` shows: all of it, only its
// background (a space, 00h or FFh, or a character the attribute hides),
// or only its foreground (the full block DBh, where the terminal draws it
// as one: `solid_block`). Underlined and reverse cells show all.
enum class Shows : uint8_t { all, background, foreground };
Shows what_shows(uint8_t c, const Style &s, bool solid_block);

// Whether a cell that shows `shows` in style `want` looks the same in style
// `other`: the same look in another pair (pair 0 shows grey on black too),
// or a blank or a block in colours of which it shows nothing.
bool looks_same(const Style &want, Shows shows, const Style &other);
// The style to send for such a cell where the terminal writes in style
// `before` (that of the cell written just before it): `before` itself if
// the cell looks the same in it, so that no change of colour or attribute is
// sent for it; otherwise `want`.
Style blend(const Style &want, Shows shows, const Style &before);
// The style the terminal is left in after every refresh (ncurses ends each
// one in pair 0 without attributes): grey on black, or with `own_colours`
// (pair 0 is the terminal's own colours, which no cell is shown in) a style
// that no cell looks the same in.
Style rest_style(Palette p, bool own_colours);

// ---- what to send: the plan ---------------------------------------------------

// What the terminal shows: the screen as last presented, and the style each
// of its cells was handed over in (a cell that looks the same in the style
// before it is sent in that one, see blend()).
struct Shown {
    Frame frame; // cols 0: nothing yet, or the terminal is to be drawn afresh
    std::vector<Style> styles;
    std::vector<size_t> texts; // each row's text as a terminal library compares rows (see plan())
};

struct Cell {
    uint8_t c = ' ';
    Style style;
    bool operator==(const Cell &) const = default;
};

// Cells to write side by side, from column x of row y, in refresh `step`.
struct Run {
    int x = 0, y = 0;
    std::vector<Cell> cells;
    int step = 0;
    bool operator==(const Run &) const = default;
};

struct Plan {
    bool full = false; // drawn afresh: the terminal erased, then every cell
    std::vector<Run> runs; // step by step, row by row
    int steps = 1;         // refreshes: each one's runs handed over, then the terminal brought up to date
    std::vector<size_t> texts; // each row's text once sent (Shown::texts)
};

// The runs that bring a terminal showing `shown` to `want`: the cells that
// changed, each run with the few unchanged cells up to the next change (a
// terminal library sends those again rather than move the cursor), every
// cell in the style it looks right in at the least cost. A terminal of
// another size, or none yet, is drawn afresh. `solid_block`: the terminal
// draws the full block as one (see what_shows()); `rest`: the style the
// terminal is left in after every refresh (rest_style()).
//
// A row whose text moves to another row is written in a later refresh,
// after the row it comes from has changed. A terminal library compares the
// rows' characters (not their colours) and scrolls where one row's text
// shows up in just one other row: a scrolled-in row then arrives in the
// terminal's own colours and is written again cell by cell, which costs more
// than writing the moved text where it goes. Text that stays in more than
// one row on either side is never taken for a move.
Plan plan(const Shown &shown, const Frame &want, Palette p, bool solid_block, const Style &rest);
// What the terminal shows once `plan`, made for `want`, has been sent.
void take(Shown &shown, const Frame &want, const Plan &plan);

// ---- glyphs without UTF-8 -------------------------------------------------

// A stand-in for a code page 437 character outside printable ASCII:
// `acs` is the ncurses line-drawing letter ('q' horizontal line, ...) or 0,
// `ascii` the plain character to use where line drawing is not to be had.
struct Narrow {
    char acs;
    char ascii;
};
Narrow narrow_glyph(uint8_t c);

// ---- the cursor -------------------------------------------------------------

enum class CursorLook : uint8_t { hidden, underline, block };
// Hidden when bit 5 of the start line is set; a block when the start line
// lies in the top quarter of the character cell; an underline otherwise.
CursorLook cursor_look(uint16_t shape, int char_height);

} // namespace host
