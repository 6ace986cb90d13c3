// keyscript.h - key scripts, the project's one way to write keystrokes as
// text: keys of a US PC keyboard (pc/keyboard.h), plain characters for
// themselves and names in angle brackets for the other keys
// ("12<enter><alt-r>"). The replay tool reads them, the tests and the fuzz
// targets' seeds are written in them.
#pragma once

#include "host/headless.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keyscript {

// The keystroke (BIOS word and shift flags) that types `ch`; false when no
// key types it.
bool char_key(uint8_t ch, host::Key *out);

// The keystroke a name stands for, without its angle brackets, in any
// case: enter esc bs tab space up down left right home end ins del f1..f10,
// alt-X (X a letter or digit), alt-space shift-space ctrl-space
// alt-shift-space, ctrl-X
// (X a letter), raw:HHHH (one to four hex digits, no shift), lt (the
// less-than sign). False for any other name.
bool named_key(std::string_view name, host::Key *out);

// Append the keys of `text` to `out`. On a name that is unknown or not
// closed, or a character no key types, returns false with a one-line
// message in `error`; `out` then holds the keys before the fault.
bool parse_keys(std::string_view text, std::vector<host::Key> &out, std::string *error);

// The keys of `text`, for scripts written into a program (tests); throws
// std::invalid_argument with parse_keys's message when it has a fault.
std::vector<host::Key> keys_of(std::string_view text);

} // namespace keyscript
