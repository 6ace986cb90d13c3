// tally.h - the lots of a run as the program's own figures show them,
// counted from what the weighing loop reports (app::watch).
#pragma once

#include "app/app.h"
#include "journal/lots.h"

#include <ctime>
#include <optional>
#include <vector>

namespace journal {

struct Tally {
    int run = 1;      // the run being counted
    int lot = 0;      // lots of the run final so far
    int runs_begun = 0; // runs begun since the tally started
    std::vector<double> weights; // the scale weights added to the lot so far
    int from_indicator = 0;      // how many of them the scale's reading typed
    std::string sources;         // which: I for the reading's, K for keyed, one per weight
    // The field's number is the scale's reading: the keys taken since the
    // reading typed it were Enter alone (see key()).
    bool reading = false;

    // A key the program took, with its shift flags: a scale reading's keys
    // carry Num Lock; any other key but Enter is the operator's own.
    void key(uint16_t word, uint8_t shift);

    // Take one step of the loop. A run after the first moves to the next
    // run number. At a lot's end, the lot's record, timed `when`.
    std::optional<LotRecord> step(app::Step s, const app::Figures &f, std::time_t when);
};

} // namespace journal
