// app.h - the weighing program: the run cycle, the weighing loop, the big
// digits, the pop-up windows and the number prompt with the restart key.
//
// Positions are column x, row y, both from 1 at the top left. Integers are
// 16-bit signed as on the PC; the figures of a run are doubles.
#pragma once

#include "kbd/kbd.h"

#include <cstdint>

namespace app {

namespace key = kbd::key; // the key codes, ALT-R the restart key among them

// The program's three attributes: normal, bright and reverse.
constexpr int16_t attr = 7;
constexpr int16_t hiattr = 15;
constexpr int16_t revattr = 112;

// Start-up, then for ever one run and the about box. Ends the process only
// through the out-of-memory stop.
[[noreturn]] void main();
// The about box, shown for one second between runs.
void message();
// One weighing run; returns when the operator presses ALT-R.
void loop();
// Clear the 29 by 7 panel whose units digit has its left edge at column x
// and its top at row y, and show value (0 to 99999) there in big digits.
void display(int16_t x, int16_t y, int32_t value);
// The glyph of each digit 0 to 9 as display draws it: seven rows of five
// characters, the full block DBh and blanks.
extern const char *const glyphs[10][7];

// A pop-up window: its lines (only the first `height` drawn), the cells
// saved from beneath it while it is open, and where it stands.
struct WINDOW {
    const char *lines[6];
    void *buffer;
    int16_t x, y, width, height;
};

// Open `w` at the cursor in the current attribute, saving what lies
// beneath; the cursor ends at its top-left corner. When the save buffer
// cannot be had, the program stops with exit status 1.
void showwindow(WINDOW *w);
// Close `w`, putting back the cells saved beneath it.
void hidewindow(WINDOW *w);

// Edit the number at `value` in a field at the cursor, in reverse video.
// Returns key::alt_r when the operator pressed ALT-R, otherwise 0; `attr` is
// current on return.
int16_t editn(double *value, int16_t width, int16_t decimals);

// The program's nine windows.
extern WINDOW titlewindow, ratewindow, headwindow, scalewindow, addwindow, calveswindow, calfwindow,
    shrinkwindow, continuewindow;

// What a run has reached, for whatever records the figures (a journal);
// the program itself watches nothing.
enum class Step : uint8_t {
    run,    // a run begins, before its frame is drawn
    weight, // a scale weight was added to the lot (`scale`, the new `total`)
    lot,    // the lot is final: PRESS ANY KEY TO CONTINUE has opened, no key taken yet
};
// The figures of the run at that step, as the loop holds them (`rate` is
// the fraction, the percentage entered divided by 100), and at a lot's end
// what its weight was before the shrinkage, whether the shrinkage was
// taken, and what the weight and average panels show (0 while no head is
// counted: at a run's start).
struct Figures {
    double rate, head, scale, total, calves, calfweight, prevhead, prevtotal;
    double before_shrinkage;
    bool shrinkage_taken;
    int32_t weight_shown, average_shown;
};
using Watcher = void (*)(Step step, const Figures &figures);
// Call `w` at every step from now on; null for none. A reset forgets it
// (reset_state): whatever watches a run sets it once the machine is made.
void watch(Watcher w);

// The window records as at program load, and no watcher; a save buffer
// left open (the program stopped inside a window) is given back.
void reset_state();

} // namespace app
