// program.h - the weighing program kept running headless between keys.
//
// The program is a plain loop that blocks in the keyboard BIOS for every
// key. To go on key by key as the key log grows, it runs on a thread of its
// own that is parked at its key wait: `type` hands it keys and returns when
// it waits again with none left, so the two never run at once and each key
// costs only its own work. The clock is virtual: its sleeps pass at once.
#pragma once

#include "board/board.h"
#include "host/headless.h"
#include "pc/pc.h"

#include <vector>

namespace board::program {

// Start the program afresh on a fresh machine with adapter `kind` in
// `mode` and let it run to its first key wait. Any program running is
// ended first. False when the adapter cannot show the mode.
bool start(pc::Adapter kind, uint8_t mode);
// Type `keys` and return when the program waits for a key with none left
// (or has ended).
void type(const std::vector<host::Key> &keys);
// Keys typed since start.
size_t typed();
// Runs the program has begun since start (1 in its first run).
size_t runs_begun();
// The lot on the scale now, numbered in its run from 1: the lot whose
// PRESS ANY KEY TO CONTINUE is open, or the one after the lots final so far.
size_t lot();
// The scale weights added so far to the lot on the scale (0 once it is final).
size_t drafts();
// The last lot final in the run now: its number and its head and weight
// as lots.csv records them; false while none is.
bool last_lot(size_t *lot, long *head, long *weight);
// The program has ended by itself (the out-of-memory stop).
bool ended();
// The screen now.
Screen screen();
// End the program.
void stop();

} // namespace board::program
