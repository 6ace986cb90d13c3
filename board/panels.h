// panels.h - the five figures read back from the big-digit panels of the
// operator's screen, with the glyphs the program draws them in.
#pragma once

#include "board/board.h"

namespace board {

// Set the five figures of `f` from the panels of `s`: the head count and
// weight of the previous lot (top row), of this lot (middle row) and the
// average (bottom right). False, `f` untouched, when a panel holds anything
// but one number (the main screen is not showing).
bool read_panels(const Screen &s, Figures *f);

} // namespace board
