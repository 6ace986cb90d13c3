// text.h - text that is kept in the journal or reaches a ticket (a weigher,
// a void's reason, the site file's names): checked once, where it enters.
//
// Such a text is well-formed UTF-8 (no overlong form, no surrogate, nothing
// past U+10FFFF) without control characters (C0, DEL, C1, the line and
// paragraph separators) and without the marks that turn the direction of
// the text round (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069): what a printer shows is what was typed, in the order typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// The longest weigher kestavo keeps with a lot (bytes).
constexpr size_t weigher_bytes = 60;

// The code point of UTF-8 `s` at byte `i`, with `i` moved past it; false
// (and `i` left as it was) when the bytes there are no well-formed UTF-8.
bool next_code_point(const std::string &s, size_t &i, uint32_t &cp);

// What is wrong with `s` as such a text of at most `max_bytes` bytes, said
// to follow its name ("is not UTF-8 (byte 4 is 0xE9)", "holds the control
// character U+0009", "holds the direction mark U+202E", "is longer than 60
// bytes", "is empty"); empty when nothing is.
std::string text_fault(const std::string &s, size_t max_bytes);

// `s` safe to show on a terminal or in a report, whoever wrote it (a
// journal's line, a row of the office's database): each byte that is no
// well-formed UTF-8 and each C0 control or DEL as \xNN, each other control
// character and direction mark as \uNNNN, the rest as it is.
std::string printable(const std::string &s);
// The same for a text of lines: each line printable, its line ends kept.
std::string printable_lines(const std::string &s);

} // namespace cli
