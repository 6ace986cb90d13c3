// present.cpp - the look of the emulated screen on a terminal.
#include "present.h"

#include "pc/pc.h"

#include <algorithm>
#include <functional>
#include <string>

namespace host {

Frame capture() {
    const pc::Screen s = pc::screen();
    Frame f;
    f.cols = s.cols;
    f.rows = s.rows;
    f.cells.resize(size_t(s.cols * s.rows));
    for (int y = 0; y < s.rows; y++)
        for (int x = 0; x < s.cols; x++) f.cells[size_t(y * s.cols + x)] = pc::cell(s, x, y);
    f.cursor_x = s.cursor_x;
    f.cursor_y = s.cursor_y;
    f.shape = s.shape;
    f.char_height = pc::peekw(pc::bda::seg, pc::bda::charheight);
    f.mono = s.mono;
    return f;
}

int terminal_colour(int c) { return (c & 1) << 2 | (c & 2) | (c & 4) >> 2; }

int pair_index(int fg, int bg, Palette p) { return 1 + (bg & 7) * 16 + ((fg & (p == Palette::colours16 ? 15 : 7)) ^ 7); }

PairColours pair_colours(int pair, Palette p) {
    const int fg = ((pair - 1) & 15) ^ 7, bg = ((pair - 1) >> 4) & 7;
    return {(p == Palette::colours16 && (fg & 8) ? 8 : 0) + terminal_colour(fg & 7), terminal_colour(bg)};
}

namespace {

// The monochrome adapter: no colours, only underline, reverse video,
// intensity and blinking.
Style mono_style(uint8_t a) {
    Style s;
    if ((a & 0x77) == 0) {
        s.blank = true;
        return s;
    }
    if ((a & 0x77) == 0x70) s.reverse = true;
    else if ((a & 7) == 1) s.underline = true;
    else if (a & 0x70) s.reverse = true;
    s.bold = a & 0x08;
    s.blink = a & 0x80;
    return s;
}

} // namespace

Style style_for(uint8_t attr, Palette p, bool mono_screen) {
    if (mono_screen || p == Palette::mono) {
        Style s = mono_style(attr);
        if (p != Palette::mono) s.pair = pair_index(7, 0, p); // grey on black
        return s;
    }
    Style s;
    const int fg = attr & 15, bg = (attr >> 4) & 7;
    s.pair = pair_index(fg, bg, p);
    s.bold = p == Palette::colours8 && (fg & 8);
    s.blink = attr & 0x80;
    s.fg = int8_t(fg);
    s.bg = int8_t(bg);
    return s;
}

Shows what_shows(uint8_t c, const Style &s, bool solid_block) {
    if (s.underline || s.reverse) return Shows::all;
    if (s.blank || c == ' ' || c == 0x00 || c == 0xFF) return Shows::background;
    if (c == 0xDB && solid_block) return Shows::foreground;
    return Shows::all;
}

bool looks_same(const Style &want, Shows shows, const Style &other) {
    Style w = want;
    w.pair = other.pair;
    w.blank = other.blank;
    if (w == other) return true;
    // Blinking is left alone: some terminals show it as a bright background.
    if (other.underline || other.reverse || other.blink != want.blink) return false;
    if (shows == Shows::background) return other.bg == want.bg;
    if (shows == Shows::foreground) return other.fg == want.fg && other.bold == want.bold;
    return false;
}

Style blend(const Style &want, Shows shows, const Style &before) {
    if (!looks_same(want, shows, before)) return want;
    Style s = before;
    s.blank = want.blank;
    return s;
}

Style rest_style(Palette p, bool own_colours) {
    if (own_colours) {
        Style own; // no PC colour: nothing looks the same in it
        own.fg = own.bg = -2;
        return own;
    }
    Style s = style_for(0x07, p, false);
    s.pair = 0;
    return s;
}

namespace {

// Row `y`'s text as a terminal library compares rows when it looks for rows
// that moved: a hash of the characters alone, a hidden one as a blank.
size_t row_text(const Frame &f, int y, Palette p) {
    std::string text(size_t(f.cols), ' ');
    for (int x = 0; x < f.cols; x++) {
        const uint16_t cell = f.at(x, y);
        const uint8_t c = uint8_t(cell);
        if (c != 0 && !style_for(uint8_t(cell >> 8), p, f.mono).blank) text[size_t(x)] = char(c);
    }
    return std::hash<std::string>{}(text);
}

// Whether row `y` of `after` would be taken for a row of `before` moved:
// its text is in no other row of `after`, and in just one row of `before`,
// another.
bool moves(const std::vector<size_t> &before, const std::vector<size_t> &after, size_t y) {
    if (std::count(after.begin(), after.end(), after[y]) != 1) return false;
    if (std::count(before.begin(), before.end(), after[y]) != 1) return false;
    return before[y] != after[y];
}

// The refresh each row is written in (see plan()): the rows whose text
// would be taken for a move in the second, after the rest, and all in one
// where every row that changes would. (Leaving a row to the second makes no
// other look moved: it keeps a text that is in no other row, or its own.
// In the second the rows of a move by fewer rows than it spans still look
// like one, and a terminal library scrolls them: for those that costs the
// least.)
std::vector<int> row_steps(const std::vector<size_t> &was, const std::vector<size_t> &want) {
    std::vector<int> steps(want.size(), 0);
    bool first = false; // a row changes in the first
    for (size_t y = 0; y < want.size(); y++) {
        if (moves(was, want, y)) steps[y] = 1;
        else first = first || was[y] != want[y];
    }
    if (!first) steps.assign(want.size(), 0);
    return steps;
}

} // namespace

Plan plan(const Shown &shown, const Frame &f, Palette palette, bool solid_block, const Style &rest) {
    Plan out;
    out.full = shown.frame.cols != f.cols || shown.frame.rows != f.rows ||
               shown.styles.size() != f.cells.size();
    // The rows' text: that of the rows changed anew, the rest as shown.
    const bool known = !out.full && shown.texts.size() == size_t(f.rows);
    out.texts = known ? shown.texts : std::vector<size_t>(size_t(f.rows));
    for (int y = 0; y < f.rows; y++) {
        const auto row = f.cells.begin() + y * f.cols;
        if (!known || !std::equal(row, row + f.cols, shown.frame.cells.begin() + y * f.cols))
            out.texts[size_t(y)] = row_text(f, y, palette);
    }
    const std::vector<int> steps =
        known ? row_steps(shown.texts, out.texts) : std::vector<int>(size_t(f.rows), 0);
    out.steps = 1 + *std::max_element(steps.begin(), steps.end());
    // Runs of changed cells, each with the few unchanged cells up to the
    // next change, which are sent again rather than the cursor moved: those
    // then take the colours of the cells around them as well.
    constexpr int bridge = 8;
    auto changed = [&](int x, int y) { return out.full || shown.frame.at(x, y) != f.at(x, y); };
    // Step by step, each from the style the refresh before leaves the terminal in.
    std::vector<int> order;
    for (int step = 0; step < out.steps; step++)
        for (int y = 0; y < f.rows; y++)
            if (steps[size_t(y)] == step) order.push_back(y);
    Style current = rest; // the style the terminal writes in
    int step = 0;
    for (int y : order) {
        if (steps[size_t(y)] != step) {
            step = steps[size_t(y)];
            current = rest;
        }
        for (int x = 0; x < f.cols;) {
            if (!changed(x, y)) {
                x++;
                continue;
            }
            int end = x + 1; // one past the last change of the run
            for (int next = end; next < f.cols && next - end < bridge; next++)
                if (changed(next, y)) end = next + 1;
            Run &run = out.runs.emplace_back();
            run.x = x;
            run.y = y;
            run.step = step;
            for (; x < end; x++) {
                // Sent in the style the terminal writes in where the cell
                // looks the same in it (a blank in any foreground, a block on
                // any background, grey on black in pair 0), else in that of
                // the cell to its left likewise, so no change need be sent.
                const uint16_t cell = f.at(x, y);
                const uint8_t c = uint8_t(cell);
                const Style want = style_for(uint8_t(cell >> 8), palette, f.mono);
                const Shows shows = what_shows(c, want, solid_block);
                Style s = blend(want, shows, current);
                if (x > 0 && !looks_same(want, shows, current)) {
                    // The cell to the left: written just now, or as it was.
                    const Style &left = x > run.x ? current : shown.styles[size_t(y * f.cols + x - 1)];
                    s = blend(want, shows, left);
                }
                // Pair 0 (where it is grey on black) only while the terminal is
                // in it: a return to it costs a full reset, a change to the
                // grey pair only the colours.
                if (s.pair == 0 && current.pair != 0) s.pair = pair_index(7, 0, palette);
                current = s;
                run.cells.push_back({c, s});
            }
        }
    }
    return out;
}

void take(Shown &shown, const Frame &f, const Plan &plan) {
    if (plan.full || shown.styles.size() != f.cells.size()) shown.styles.assign(f.cells.size(), Style{});
    for (const Run &run : plan.runs)
        for (size_t i = 0; i < run.cells.size(); i++)
            shown.styles[size_t(run.y * f.cols + run.x) + i] = run.cells[i].style;
    shown.frame = f;
    shown.texts = plan.texts;
}

Narrow narrow_glyph(uint8_t c) {
    // Line-drawing letters and plain stand-ins for 00h-1Fh and 80h-FFh; a
    // blank among the line-drawing letters means there is none.
    static constexpr char low_acs[] = "    `  ~        +,      -.+,  -.";
    static constexpr char low_ascii[] = " @@******oo*****><|!PS_|^v><L-^v";
    static constexpr char high_acs[] = "                            }   "  // 80h
                                       "                haaxuuukkuxkjjjk"  // A0h
                                       "mvwtqnttmlvwtqnvvwwmmllnnjl00000"  // C0h
                                       "   {             gzy    f~~   0 "; // E0h
    static constexpr char high_ascii[] = "CueaaaaceeeiiiAAEeEooouuyOUcLYPf"
                                         "aiounNao?--24!<>###|++++++|+++++"
                                         "++++-++++++++-+++++++++++++#####"
                                         "aBGpSsutFOOd8fen=+><()/=o..vn2# ";
    static_assert(sizeof low_acs == 33 && sizeof low_ascii == 33);
    static_assert(sizeof high_acs == 129 && sizeof high_ascii == 129);
    auto narrow = [](char acs, char ascii) { return Narrow{acs == ' ' ? char(0) : acs, ascii}; };
    if (c < 0x20) return narrow(low_acs[c], low_ascii[c]);
    if (c == 0x7F) return {0, '^'};
    if (c < 0x80) return {0, char(c)};
    return narrow(high_acs[c - 0x80], high_ascii[c - 0x80]);
}

CursorLook cursor_look(uint16_t shape, int char_height) {
    const int start = (shape >> 8) & 0x3F;
    if (start & 0x20) return CursorLook::hidden;
    const int height = char_height > 0 ? char_height : 8;
    return start * 4 < height ? CursorLook::block : CursorLook::underline;
}

} // namespace host
