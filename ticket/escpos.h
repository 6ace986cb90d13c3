// escpos.h - a ticket's copies as the bytes of a thermal receipt printer
// (ESC/POS).
//
// The bytes: initialise (ESC @), the code page chosen (ESC t 19, code page
// 858: Latin-1's letters and the euro sign), then each line: bold (ESC E
// n) and size (GS ! n: 0x11 twice the width and height for a big line)
// set before its text, the text in code page 858 and LF; after each copy
// a feed (ESC d 4) and a cut (GS V 65 3: feed three lines, then cut
// fully). A letter code page 858 has not goes as the plain letter under
// its marks where there is one (Łódź as Lodz, Ş as S); any other character
// it has not goes as '?'.
#pragma once

#include "ticket/layout.h"

#include <string>
#include <vector>

namespace ticket::escpos {

constexpr unsigned char code_page = 19; // ESC t 19: code page 858 on Epson-compatible printers

// UTF-8 text in code page 858.
std::string to_cp858(const std::string &utf8);

// Every copy's lines, each copy ended with its cut.
std::string encode(const std::vector<std::vector<Line>> &copies);

} // namespace ticket::escpos
