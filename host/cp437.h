// cp437.h - the PC character set as Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The glyph the PC shows for character `c`: the control range 01h-1Fh and
// 7Fh as the PC's symbols (smileys, arrows, ...), 00h as a blank.
char32_t cp437_to_unicode(uint8_t c);
// Append `cp` as UTF-8.
void append_utf8(std::string &out, char32_t cp);

} // namespace host
