// board.h - what the board shows: the figures of the panels and the
// operator's screen, as the follower last saw them at a key wait.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace board {

// The five figures of the panels, and which run and lot they belong to
// (numbered as lots.csv numbers them; `lot` is the lot on the scale now).
struct Figures {
    long run = 0, lot = 0;
    long head = 0, weight = 0, average = 0;
    long previous_head = 0, previous_weight = 0;
    // The EID tags read for the lot on the scale (kestavo --eid), beside its
    // head; -1 where the journal reads none (no tags.csv).
    long tags = -1;
    bool operator==(const Figures &) const = default;
};

// The operator's screen: cells row by row (character low, attribute high).
struct Screen {
    int cols = 80, rows = 25;
    bool mono = false;             // monochrome attributes (mode 7)
    std::vector<uint16_t> cells;   // cols * rows
    int cursor_x = 0, cursor_y = 0; // 0-based
    bool cursor_shown = false;
    bool operator==(const Screen &) const = default;
};

// Everything the pages show at one moment.
struct View {
    Figures figures;
    Screen screen;
    bool waiting = true; // no journal yet: zeros, waiting for the weighing program
    bool lost = false;   // the journal's folder is gone or its key log cannot be read: the figures are stale
    bool running = false; // a kestavo has the journal now (holds its lock); without one the figures are stale
    // When the figures were last known current, while they are not (a
    // kestavo that ended, a journal lost); 0 while they are, or unknown.
    std::time_t since = 0;
    std::time_t last_key = 0; // when the last key was taken (the key log's time), 0 for none
    // Short lines the pages show in their status area as they stand, in
    // this order ("ZERO CHECK DUE"); none while all is well.
    std::vector<std::string> notices;
    bool operator==(const View &) const = default;
};

} // namespace board
