// state.h - the Keyboard layer's private state (not for callers: they use
// kbd.h).
#pragma once

#include "kbd/kbd.h"
#include "pc/pc.h"

#include <cstdint>

namespace kbd {

// One entry of the key translation table. A key field of 0 marks a free
// entry, but the scans compare it like any other.
struct Entry {
    int16_t key;
    int16_t value;
};

constexpr int16_t tablesize = 128;

// The layer's state, as at program load; reset_state assigns a fresh one.
struct State {
    Entry table[tablesize] = {};
    int16_t lastkey = 0;             // last key taken, normalised, untranslated
    int16_t context = 0;             // handed to the context function
    ContextFunc contextfunc = nullptr; // called for F1; null when none
    int16_t busy = 0;                // 1 while the context function runs
};
extern State state;

// The first entry whose key field equals `key` (free entries included), or
// -1 when none does.
int16_t find(int16_t key);

} // namespace kbd
