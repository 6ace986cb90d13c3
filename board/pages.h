// pages.h - everything the board serves, built into the program: the two
// pages, their one style sheet and one script, and the figures and the
// screen as JSON for /figures and the event stream.
#pragma once

#include "board/board.h"

#include <string>
#include <string_view>

namespace board {

// {"run":1,"lot":3,"head":12,...,"previous_weight":7012,"status":"following","notices":[],
//  "last_key":1797940000,"since":0}: the times in seconds since 1970 (UTC), 0 for none;
// `since`, while the status is stopped or lost, when the figures were last current.
std::string figures_json(const View &v);
// "following" (a kestavo has the journal), "waiting" (no journal yet),
// "stopped" (no kestavo has it: the figures are those it left) or "lost"
// (the journal is gone, cannot be read, or its key log does not give what
// lots.csv records: the figures are stale).
const char *status_name(const View &v);
// The screen as lines of runs of one look: {"cols":80,"rows":25,"cursor":
// {"x":1,"y":1,"shown":false},"lines":[[["f7 b0","text"],...],...]}
std::string screen_json(const Screen &s);
// What changed from `before` to `after`: the same head, then only the rows
// that look different, by number from 0: "changed":{"19":[...],...}. The
// whole screen as above when its size or kind changed.
std::string screen_changes_json(const Screen &before, const Screen &after);
// The classes of the style sheet that give attribute `attr` its look:
// colours f0-f15 and b0-b15, "k" blink, "u" underline (monochrome).
std::string look(uint8_t attr, bool mono);

// "/" and "/screen", with what they show now already in them, for a
// board that sends its heartbeat every `heartbeat` seconds.
std::string board_page(const View &v, unsigned heartbeat);
std::string screen_page(const View &v, unsigned heartbeat);

extern const std::string_view style_sheet; // served as /kestavo.css
extern const std::string_view script;      // served as /kestavo.js

} // namespace board
