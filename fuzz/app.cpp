// app.cpp - fuzz_app: the weighing program typed at with any keystrokes.
//
// Input: one byte choosing the machine, one byte for the heap (below 32:
// that many allocations succeed, then every one fails), then keystrokes of
// three bytes each (harness.h). At every wait the whole screen is held
// against what the program may show there:
//  - the frame and the restart hint, exactly;
//  - each of the five panels one number from 0 to 99999 in the glyphs;
//  - exactly one window open at a key wait, drawn at its place, the cells
//    saved beneath it blank as the bottom-left section always is, and that
//    section blank outside it;
//  - in a number entry the cursor shown inside the field and the field
//    holding only what can be typed into it; elsewhere the cursor hidden;
//  - the current attribute the one that rules there: the reverse attribute
//    in every window (the entry fields and the questions are drawn in it),
//    `attr` between runs;
//  - between two runs the about box alone on a blank screen.
// When the heap runs dry the program must stop with the out-of-memory
// message and status 1, and nothing may be left allocated.
// A watcher is installed, as a journal installs one: at a run's start the
// figures are all 0; at each step they are finite, and what they say the
// panels show is what the panels show.
#include "fuzz/harness.h"

#include "app/app.h"
#include "edit/edit.h"
#include "fresh/fresh.h"
#include "kbd/kbd.h"
#include "tests/app/digits.h"
#include "video/video.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

using app::attr;
using app::hiattr;
using app::revattr;
using fuzz::broken;
using fuzz::make_cell;
using fuzz::Machine;

// The screen at the wait being checked, taken once.
std::vector<uint16_t> shot;
uint16_t cell(int x, int y) { return shot[size_t((y - 1) * 80 + x - 1)]; }

constexpr uint16_t blank = make_cell(' ', attr);
constexpr uint16_t hidden = 0x2000;

// Text modes the program keeps, and modes it replaces with mode 3.
constexpr Machine machines[8] = {
    {pc::Adapter::vga_colour, 3}, {pc::Adapter::mda, 7},        {pc::Adapter::cga, 2},
    {pc::Adapter::vga_colour, 1}, {pc::Adapter::vga_colour, 0x13}, {pc::Adapter::ega_mono, 7},
    {pc::Adapter::cga, 4},        {pc::Adapter::vga_mono, 7},
};

enum class Kind { title, prompt, question };

// Each window, where the program shows it, and for a number prompt the
// width and decimals of its field (two columns in, on the middle line).
struct Place {
    app::WINDOW *w;
    int x, y;
    Kind kind;
    int field = 0, decimals = 0;
};
const Place places[] = {
    {&app::titlewindow, 7, 19, Kind::title},   {&app::ratewindow, 11, 20, Kind::prompt, 3, 1},
    {&app::headwindow, 11, 20, Kind::prompt, 2}, {&app::scalewindow, 10, 20, Kind::prompt, 5},
    {&app::addwindow, 6, 20, Kind::question},   {&app::calveswindow, 10, 20, Kind::prompt, 2},
    {&app::calfwindow, 12, 20, Kind::prompt, 4}, {&app::shrinkwindow, 9, 20, Kind::question},
    {&app::continuewindow, 7, 20, Kind::question},
};

int width_of(const Place &p) { return int(std::strlen(p.w->lines[0])); }
bool in_field(const Place &p, int x, int y) {
    return p.kind == Kind::prompt && y == p.y + 1 && x >= p.x + 2 && x < p.x + 2 + p.field;
}
bool in_window(const Place &p, int x, int y) {
    return x >= p.x && x < p.x + width_of(p) && y >= p.y && y < p.y + p.w->height;
}

// The window's own cells as it was drawn (the field excepted).
bool shows(const Place &p) {
    const uint8_t a = p.kind == Kind::prompt ? attr : revattr;
    for (int i = 0; i < p.w->height; i++)
        for (int c = 0; p.w->lines[i][c]; c++)
            if (!in_field(p, p.x + c, p.y + i) && cell(p.x + c, p.y + i) != make_cell(uint8_t(p.w->lines[i][c]), a))
                return false;
    return true;
}

// The main screen without its panels: frame, restart hint, blank inside.
struct Frame {
    uint16_t cells[25][80];
    Frame() {
        for (auto &row : cells)
            for (uint16_t &c : row) c = blank;
        auto rule = [&](int x, int y, uint8_t l, uint8_t r) {
            cells[y - 1][x - 1] = make_cell(l, attr);
            for (int i = 1; i < 39; i++) cells[y - 1][x - 1 + i] = make_cell(0xCD, attr);
            cells[y - 1][x + 38] = make_cell(r, attr);
        };
        for (int y = 2; y <= 24; y++)
            for (int x : {1, 40, 41, 80}) cells[y - 1][x - 1] = make_cell(0xBA, attr);
        for (int x : {1, 41}) {
            rule(x, 1, 0xC9, 0xBB);
            rule(x, 9, 0xCC, 0xB9);
            rule(x, 17, 0xCC, 0xB9);
            rule(x, 25, 0xC8, 0xBC);
        }
        const char hint[] = "PRESS ALT-R TO RESTART";
        cells[24][2] = cells[24][25] = blank;
        for (int i = 0; hint[i]; i++) cells[24][3 + i] = make_cell(uint8_t(hint[i]), hiattr);
    }
};
const Frame frame;

struct Panel {
    int x, y;
};
constexpr Panel panels[5] = {{31, 2}, {31, 10}, {71, 2}, {71, 10}, {71, 18}};
bool in_panel(int x, int y) {
    for (const Panel &p : panels)
        if (x >= p.x - 24 && x <= p.x + 4 && y >= p.y && y <= p.y + 6) return true;
    return false;
}

// The panels as last read, and what they showed.
std::vector<uint16_t> panel_cells[5];
int panel_values[5];

struct Shapes {
    uint16_t normal, block;
};

// The screen of a run at a wait, with `open` the window open (or null).
void check_run_screen(const Place *open, const Shapes &shapes, bool zero_panels) {
    const pc::Screen s = pc::screen();
    if (s.cols != 80 || s.rows != 25 || !s.text) broken("the run's screen is not 80 by 25 text");
    shot = fuzz::cells();
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++) {
            if (in_panel(x, y) || (open && in_window(*open, x, y))) continue;
            if (cell(x, y) != frame.cells[y - 1][x - 1])
                broken("cell %d,%d is %04X, where the main screen has %04X", x, y, cell(x, y),
                       frame.cells[y - 1][x - 1]);
        }
    for (int i = 0; i < 5; i++) {
        // Read again only what changed since the last wait.
        const Panel &p = panels[i];
        std::vector<uint16_t> now;
        for (int y = p.y; y < p.y + 7; y++)
            for (int x = p.x - 24; x <= p.x + 4; x++) now.push_back(cell(x, y));
        if (now != panel_cells[i]) {
            panel_values[i] = digits::read_panel(p.x, p.y);
            if (panel_values[i] < 0 || !digits::panel_attrs(p.x, p.y, hiattr, attr))
                broken("the panel at %d,%d is not one number in the glyphs", p.x, p.y);
            panel_cells[i] = now;
        }
        if (zero_panels && panel_values[i] != 0)
            broken("the panel at %d,%d shows %d at the start of a run", p.x, p.y, panel_values[i]);
    }
    if (!open) return;
    if (!shows(*open)) broken("the window at %d,%d is not drawn as it should be", open->x, open->y);
    const app::WINDOW &w = *open->w;
    if (w.x != open->x || w.y != open->y || w.width != width_of(*open))
        broken("the window at %d,%d records itself at %d,%d, %d wide", open->x, open->y, w.x, w.y, w.width);
    const auto *saved = static_cast<const uint8_t *>(w.buffer);
    for (int i = 0; i < w.width * w.height; i++)
        if (uint16_t(saved[2 * i] | saved[2 * i + 1] << 8) != blank)
            broken("the cells saved under the window at %d,%d are not the blank section", open->x, open->y);

    const int cx = s.cursor_x + 1, cy = s.cursor_y + 1;
    if (open->kind == Kind::prompt) {
        for (int x = open->x + 2; x < open->x + 2 + open->field; x++) {
            const uint16_t c = cell(x, open->y + 1);
            const uint8_t ch = uint8_t(c);
            const bool typable = (ch >= '0' && ch <= '9') || ch == ' ' || (ch == '.' && open->decimals);
            if (c >> 8 != revattr || !typable) broken("the entry field holds %04X at column %d", c, x);
        }
        if (!in_field(*open, cx, cy)) broken("the cursor is outside the entry field");
        if (s.shape != shapes.normal && s.shape != shapes.block) broken("the cursor is not shown in the entry");
        if (v_getattr() != revattr) broken("attribute %d is current in the entry", v_getattr());
    } else {
        if (s.shape != hidden) broken("the cursor is shown outside a number entry");
        if (v_getattr() != revattr) broken("attribute %d is current at a question", v_getattr());
    }
}

// Between runs: the about box alone, centred, in `attr`.
void check_about() {
    const pc::Screen s = pc::screen();
    if (s.cols != 80 || s.rows != 25) broken("the about box's screen is not 80 by 25");
    shot = fuzz::cells();
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++) {
            const uint16_t c = cell(x, y);
            const bool box = x >= 19 && x <= 61 && y >= 9 && y <= 16;
            if (!box && c != blank) broken("cell %d,%d is not blank around the about box", x, y);
            if (box && c >> 8 != attr) broken("the about box is not drawn in attr at %d,%d", x, y);
        }
    auto row = [](int y, int from, int n) {
        std::string t;
        for (int i = 0; i < n; i++) t += char(uint8_t(cell(from + i, y)));
        return t;
    };
    const std::string bar = "\xBA", inner(41, ' ');
    const std::string lines[5] = {"\xC9" + std::string(41, '\xCD') + "\xBB",
                                  bar + std::string(17, ' ') + "Kestavo" + std::string(17, ' ') + bar,
                                  bar + inner + bar, bar + std::string(15, ' ') + "Version 1.1" + std::string(15, ' ') + bar,
                                  "\xC8" + std::string(41, '\xCD') + "\xBC"};
    const int rows[5] = {9, 10, 11, 12, 16};
    for (int i = 0; i < 5; i++)
        if (row(rows[i], 19, 43) != lines[i]) broken("line %d of the about box is wrong", rows[i] - 8);
    if (row(13, 19, 43) != lines[2]) broken("line 5 of the about box is wrong");
    for (int y : {14, 15}) {
        const std::string t = row(y, 19, 43);
        if (t.substr(0, 2) != bar + " " || t.substr(41) != " " + bar) broken("notice line %d is not framed", y - 8);
        for (char c : t.substr(2, 39))
            if (c < ' ' || c > '~') broken("notice line %d holds a character that is not plain text", y - 8);
    }
    if (s.shape != hidden) broken("the cursor is shown with the about box");
    if (v_getattr() != attr) broken("attribute %d is current with the about box", v_getattr());
}

// The out-of-memory stop: one line on a blank screen, the normal cursor below it.
void check_stop(const Shapes &shapes) {
    const pc::Screen s = pc::screen();
    const char message[] = "INSUFFICIENT MEMORY \xFE TERMINATING";
    if (s.cols != 80 || s.rows != 25) broken("the screen of the stop is not 80 by 25");
    shot = fuzz::cells();
    const uint8_t a = uint8_t(v_getattr());
    if (a != attr && a != revattr) broken("attribute %d is current at the stop", a);
    for (int y = 1; y <= 25; y++)
        for (int x = 1; x <= 80; x++) {
            const size_t i = size_t(x - 1);
            const uint8_t ch = y == 1 && i < sizeof message - 1 ? uint8_t(message[i]) : ' ';
            if (cell(x, y) != make_cell(ch, a)) broken("cell %d,%d is wrong after the out-of-memory stop", x, y);
        }
    if (s.cursor_x != 0 || s.cursor_y != 1) broken("the cursor is not at column 1 of row 2 after the stop");
    if (s.shape != shapes.normal) broken("the cursor is not the normal cursor after the stop");
}

const Place *open_window() {
    for (const Place &p : places)
        if (p.x + width_of(p) <= 80 && shows(p)) return &p;
    return nullptr;
}

// The weighing loop's watcher: its figures against the screen.
void on_step(app::Step step, const app::Figures &f) {
    for (double v : {f.rate, f.head, f.scale, f.total, f.calves, f.calfweight, f.prevhead, f.prevtotal,
                     f.before_shrinkage})
        if (!std::isfinite(v)) broken("a figure the watcher is given is not finite");
    switch (step) {
    case app::Step::run:
        if (f.head != 0 || f.total != 0 || f.weight_shown != 0 || f.average_shown != 0)
            broken("a run begins with figures that are not 0");
        break;
    case app::Step::weight:
        if (digits::read_panel(71, 10) != int(f.total)) broken("the weight panel is not the total the watcher is given");
        break;
    case app::Step::lot:
        if (digits::read_panel(71, 10) != f.weight_shown || digits::read_panel(71, 18) != f.average_shown)
            broken("the lot's weight and average shown are not what the watcher is given");
        break;
    }
}

void fresh_machine(const Machine &m) {
    if (!fresh::machine(m.kind, m.mode)) broken("the machine cannot be powered on in mode %u", m.mode);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const Machine &m = machines[data[0] % 8];
    const bool heap_limited = data[1] < 32;

    // The cursor shapes of this adapter, as the video layer makes them.
    fresh_machine(m);
    v_setmode(m.mode == 7 || m.mode == 2 ? m.mode : 3);
    v_cursor(video::cursor::normal);
    Shapes shapes{uint16_t(v_getshape()), 0};
    v_cursor(video::cursor::block);
    shapes.block = uint16_t(v_getshape());

    fresh_machine(m);
    for (auto &p : panel_cells) p.clear();
    if (heap_limited) rt::fail_alloc_after(data[1]);
    const long live_before = rt::allocations_live();

    host::Headless h;
    h.script = fuzz::keys_from(data + 2, size - 2);
    h.on_wait = [&](const char *what, unsigned seconds) {
        const long open = rt::allocations_live() - live_before;
        if (open < 0 || open > 1) broken("%ld windows are open", open);
        const pc::Screen s = pc::screen();
        if (s.cols != 80 || s.rows != 25) broken("the program waits on a screen that is not 80 by 25");
        shot = fuzz::cells();
        const Place *w = open ? open_window() : nullptr;
        if (open && !w) broken("a window is open but none is shown at its place");
        if (std::strcmp(what, "sleep") == 0) {
            if (seconds != 1) broken("the program sleeps %u seconds", seconds);
            if (!w) return check_about();
            if (w->kind != Kind::title) broken("the program sleeps with a window other than the title open");
            return check_run_screen(w, shapes, true);
        }
        if (!w) broken("the program waits for a key with no window open");
        if (w->kind == Kind::title) broken("the program waits for a key at the title");
        check_run_screen(w, shapes, false);
    };
    app::watch(on_step);
    const host::Outcome o = host::run(h, app::main);
    app::watch(nullptr);
    if (o.exited) {
        if (!heap_limited || o.status != 1) broken("the program ended with status %d", o.status);
        check_stop(shapes);
    }
    app::reset_state();
    if (rt::allocations_live() != live_before) broken("save buffers are left allocated");
    rt::fail_alloc_after(-1);
    return 0;
}
