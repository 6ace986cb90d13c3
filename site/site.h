// site.h - the site file: who weighs, where, on which scale, and how the
// tickets are printed.
//
// Plain `key = value` lines, UTF-8. A line whose first non-blank character
// is `#` is a comment; blank lines are allowed; a `#` inside a value is
// part of it ("Yard #2"). Blanks around the key and the value are dropped.
// Strict: an unknown key, a key given twice, a missing required key or a
// bad value is an error naming its line ("line 4: ...").
//   agency    the name of the agency that weighs        required
//   location  where it weighs                            required
//   site      the yard's short code (the office's key)   required
//   scale     the scale's id, as in R2-000123            required
//   unit      lb or kg                                   required
//   paper     80mm, a4 or letter                         80mm when not given
//   copies    1 to 9                                     2 when not given
// `site` and `scale` are 1 to 16 letters, digits, `-` or `_` (the scale's
// id is part of file names); the texts hold no control characters and are
// at most 60 bytes, which a ticket's widest line takes.
#pragma once

#include <string>

namespace site {

enum class Paper { mm80, a4, letter };

struct Site {
    std::string agency, location, site, scale;
    std::string unit = "lb"; // lb or kg
    Paper paper = Paper::mm80;
    int copies = 2;
};

// The site from the file's text. False with `why` ("line N: ...", or what
// is missing) when it is not a good site file; `s` is then unspecified.
bool parse_site(const std::string &text, Site &s, std::string *why);

// The site file at `path` read and parsed; `why` names the file's fault or
// the line's.
bool read_site(const std::string &path, Site &s, std::string *why);

// A ticket's id: the scale's id, `-`, the number in six digits
// (R2-000123); numbers past 999999 take the digits they need.
std::string ticket_id(const Site &s, long number);

// The paper's name as the site file spells it.
const char *paper_name(Paper p);

} // namespace site
