// tally.cpp - a lot's record from the loop's figures.
#include "journal/tally.h"

#include "pc/pc.h"

namespace journal {

// Gathers a lot's weights and their sources until the loop reports its end. key marks a number as
// the scale's reading; step spends that mark on the next weight, then builds the record and
// empties the lot. A key must reach key() before the step it causes, or the weight is marked
// wrongly.
void Tally::key(uint16_t word, uint8_t shift) {
    if (shift & pc::shift_numlock) reading = true;
    else if ((word & 0xFF) != '\r') reading = false;
}

std::optional<LotRecord> Tally::step(app::Step s, const app::Figures &f, std::time_t when) {
    switch (s) {
    case app::Step::run:
        // The first run keeps the number set beforehand: a tally started at 3 moves to 4 at its
        // second run.
        if (runs_begun++ > 0) run++;
        lot = 0;
        weights.clear();
        from_indicator = 0;
        sources.clear();
        return std::nullopt;
    case app::Step::weight:
        weights.push_back(f.scale);
        if (reading) from_indicator++;
        sources += reading ? 'I' : 'K';
        reading = false;
        return std::nullopt;
    case app::Step::lot: break;
    }
    LotRecord r;
    r.time = local_time(when);
    r.run = run;
    r.lot = ++lot;
    r.head = f.head;
    r.calves = f.calves;
    r.calf_weight = f.calves != 0.0 ? f.calfweight : 0;
    r.scale_weights = weights;
    r.weight_before_shrinkage = f.before_shrinkage;
    r.shrinkage_rate = f.rate * 100.0;
    r.shrinkage_taken = f.shrinkage_taken;
    r.weight = f.weight_shown;
    r.average = f.average_shown;
    r.from_indicator = from_indicator;
    r.draft_sources = sources;
    weights.clear();
    from_indicator = 0;
    sources.clear();
    return r;
}

} // namespace journal
