// time.h - the one reader of the journal's times: local time with its UTC
// offset, to the second (2026-12-22T14:03:51+01:00), as every file writes it.
#pragma once

#include <ctime>
#include <string_view>

namespace folder {

// `s` has that shape, digit for digit.
bool is_local_time(std::string_view s);
// The moment such a time names (so times written under different offsets
// compare), -1 when `s` has not its shape.
std::time_t time_of(std::string_view s);

} // namespace folder
