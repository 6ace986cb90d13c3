// keys.h - keystrokes of a US PC keyboard (pc/keyboard.h), and scripts of
// them written as text: plain characters for themselves and names in angle
// brackets for the other keys ("12<enter><alt-r>").
#pragma once

#include "host/headless.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// The keystroke (BIOS word and shift flags) that types `ch`; false when no
// key types it.
bool char_key(uint8_t ch, host::Key *out);

// The keystroke a name stands for, without its angle brackets, in any
// case: enter esc bs tab space up down left right home end ins del f1..f10,
// alt-X (X a letter or digit), alt-space shift-space ctrl-space, ctrl-X
// (X a letter), raw:HHHH (one to four hex digits, no shift), lt (the
// less-than sign). False for any other name.
bool named_key(std::string_view name, host::Key *out);

// Append the keys of `text` to `out`. On a name that is unknown or not
// closed, or a character no key types, returns false with a one-line
// message in `error`; `out` then holds the keys before the fault.
bool parse_keys(std::string_view text, std::vector<host::Key> &out, std::string *error);

} // namespace replay
