// pages.cpp - the board's pages, style sheet, script and JSON.
#include "board/pages.h"

#include "host/cp437.h"

#include <cstdio>

namespace board {

namespace {

// One run of cells of one look on a row.
struct Run {
    // The classes from look(), with " cur" added on the cursor's cell.
    std::string cls;
    // A cell can take several bytes here, so the length is not the count of cells.
    std::string text; // UTF-8
};

// The runs of row y.
std::vector<Run> row_runs(const Screen &s, int y) {
    std::vector<Run> line;
    for (int x = 0; x < s.cols; x++) {
        // Cells lie row after row: with 80 columns, column 5 of row 2 is cell 2 * 80 + 5 = 165.
        const size_t i = size_t(y * s.cols + x);
        // The high byte of a cell is its attribute and the low byte its CP437 character. A cell
        // past the end of a short `cells` reads as 0x0720, a space in attribute 07, so the row
        // still gets all its columns.
        const uint16_t c = i < s.cells.size() ? s.cells[i] : 0x0720;
        std::string cls = look(uint8_t(c >> 8), s.mono);
        const bool cursor = s.cursor_shown && x == s.cursor_x && y == s.cursor_y;
        if (cursor) cls += " cur";
        // A run ends where the look changes, and the cursor's cell is a run of its own so that its
        // mark is one cell wide: with the cursor at column 3 of a row in one look, the runs are
        // columns 0 to 2, column 3, and column 4 to the end. The empty test comes first because
        // back() needs an element.
        if (line.empty() || line.back().cls != cls || cursor ||
            (s.cursor_shown && y == s.cursor_y && x == s.cursor_x + 1))
            line.push_back({cls, {}});
        host::append_utf8(line.back().text, host::cp437_to_unicode(uint8_t(c)));
    }
    return line;
}

// Appends `s` as a quoted JSON string, escaping the quote, the backslash and the control
// characters. Other bytes pass unchanged, so `s` has to be UTF-8 already. The cast to uint8_t
// matters where char is signed: without it the bytes of a multibyte character would be negative,
// count as below 0x20 and be escaped one by one.
void append_json_string(std::string &out, std::string_view s) {
    out += '"';
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (uint8_t(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(uint8_t(c)));
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

// Escapes text that stands between tags. Quotes are left alone, so this does not serve for a value
// inside an attribute.
void append_html(std::string &out, std::string_view s) {
    for (const char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
}

// Writes the page from the doctype to the opening body tag, which the page functions close. The
// title and the class go in unescaped, so they have to be plain literals, as both callers pass;
// the class also picks the .board or .screen rules of the style sheet.
std::string head(const char *title, const char *body_class, unsigned heartbeat, const View &v) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += title;
    out += "</title>\n<link rel=\"stylesheet\" href=\"/kestavo.css\">\n"
           "<script src=\"/kestavo.js\" defer></script>\n</head>\n<body class=\"";
    out += body_class;
    // The script takes its first state from these attributes, before any event has come; it reads
    // data-last-key as dataset.lastKey. The heartbeat is in seconds, and the script waits two of
    // them before it calls the page stale.
    out += "\" data-heartbeat=\"" + std::to_string(heartbeat) + "\" data-status=\"" + status_name(v) +
           "\" data-since=\"" + std::to_string(v.since) + "\" data-last-key=\"" + std::to_string(v.last_key) + "\">\n";
    return out;
}

// The top of both pages: the run and lot (the board), the status area with
// its notices, and the mark that shows whether the page is live (the script
// keeps it true) with the time of the last key beside it; then the banner
// that says, over the whole width, that the page is not live (or that no
// kestavo is running) and since when. The mark has a place of its own in
// the row, so it covers no figure.
std::string top(const View &v, bool lot_line) {
    std::string out = "<header class=\"top\">\n";
    if (lot_line)
        out += "<p class=\"lotline\">RUN <span id=\"run\">" + std::to_string(v.figures.run) +
               "</span> LOT <span id=\"lot\">" + std::to_string(v.figures.lot) + "</span></p>\n";
    // The waiting line is in the page even when it does not apply, only hidden, because the script
    // shows and hides it by its id when the status changes.
    out += "<div class=\"status\"><p id=\"waiting\" class=\"waiting\"";
    if (!v.waiting) out += " hidden";
    out += ">Waiting for the weighing program</p><ul id=\"notices\" class=\"notices\">";
    // These items are only the first ones: the script replaces the whole list with the notices of
    // each figures event.
    for (const std::string &n : v.notices) {
        out += "<li>";
        append_html(out, n);
        out += "</li>";
    }
    // The mark starts as NOT LIVE and turns only when the script has an open stream, so a page
    // whose script does not run never claims to be live. The empty time elements, here and in the
    // banner, are filled by the script in the browser's own time zone.
    out += "</ul></div>\n<p class=\"live\"><span id=\"mark\" class=\"mark down\" role=\"status\">NOT LIVE</span>"
           "<span class=\"lastkey\">last key <time id=\"lastkey\"></time></span></p>\n</header>\n";
    out += "<p id=\"banner\" class=\"banner\" role=\"alert\" hidden><span id=\"why\">NOT LIVE</span> "
           "<span class=\"since\">last update <time id=\"updated\"></time></span></p>\n";
    return out;
}

} // namespace

// Turns a PC text attribute into class names of the style sheet: f0 to f15 for the foreground, b0
// to b7 for the background, u for underline and k for blink. In colour, 0x1E gives "f14 b1" and
// 0x9E gives "f14 b1 k".
std::string look(uint8_t attr, bool mono) {
    // The background takes only three bits, since bit 7 is the blink handled at the end.
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    bool underline = false;
    if (mono) {
        // The monochrome display's rules: no colours, but blank, underline,
        // reverse and bright.
        const bool bright = attr & 0x08;
        // The mask 0x77 leaves out bright and blink, so 0x00, 0x08, 0x80 and 0x88 are all blank:
        // black on black.
        if ((attr & 0x77) == 0) {
            fg = 0, bg = 0;
        } else if ((attr & 0x77) == 0x70 || ((attr & 0x07) != 1 && (attr & 0x70))) {
            // Reverse ignores the bright bit. Any background bit leads here unless the low three
            // bits are 1, so 0x17 and 0x78 both give "f0 b7", while 0x71 goes on to be underlined.
            fg = 0, bg = 7;
        } else {
            // For example 0x07 gives "f7 b0", 0x01 gives "f7 b0 u" and 0x09 gives "f15 b0 u".
            underline = (attr & 0x07) == 1;
            fg = bright ? 15 : 7, bg = 0;
        }
    }
    std::string cls = "f" + std::to_string(fg) + " b" + std::to_string(bg);
    if (underline) cls += " u";
    // Outside the monochrome branch, as blink means the same on both displays.
    if (attr & 0x80) cls += " k";
    return cls;
}

// The order decides when several flags hold: lost hides waiting, and waiting hides whether a
// kestavo runs. The script compares these very words, so a word changed here has to change there
// too.
const char *status_name(const View &v) {
    return v.lost ? "lost" : v.waiting ? "waiting" : v.running ? "following" : "stopped";
}

// The script finds the element for a number by its key, with the first underscore turned into a
// hyphen: previous_head fills the element previous-head. A new key with a box on the page
// therefore needs an id of that form and at most one underscore. The keys since and last_key have
// no such element and are read by name.
std::string figures_json(const View &v) {
    const Figures &f = v.figures;
    char buf[256];
    // The fixed text is 103 characters, seven 64-bit numbers take at most 20 each and the longest
    // status 9: 252 and the terminator, within the 256. One more field here needs a larger buffer,
    // or the JSON would be cut short.
    std::snprintf(buf, sizeof buf,
                  "{\"run\":%ld,\"lot\":%ld,\"head\":%ld,\"weight\":%ld,\"average\":%ld,"
                  "\"previous_head\":%ld,\"previous_weight\":%ld,\"status\":\"%s\",\"notices\":[",
                  f.run, f.lot, f.head, f.weight, f.average, f.previous_head, f.previous_weight, status_name(v));
    std::string out = buf;
    // The notices have no fixed length, so they are appended to the string and not printed through
    // `buf`.
    for (size_t i = 0; i < v.notices.size(); i++) {
        if (i) out += ',';
        append_json_string(out, v.notices[i]);
    }
    // `buf` can be used again because `out` holds its own copy of the first part. The casts make
    // the arguments fit %lld whatever the width of the time type.
    std::snprintf(buf, sizeof buf, "],\"last_key\":%lld,\"since\":%lld", (long long)v.last_key, (long long)v.since);
    out += buf;
    // The lot's EID tags where the journal reads them (kestavo --eid).
    if (f.tags >= 0) out += ",\"tags\":" + std::to_string(f.tags);
    out += "}";
    return out;
}

namespace {

// Writes a row as an array of pairs of class and text, such as [["f7 b0","LOT "],["f14 b0","12"]],
// the shape that row() in the script takes apart.
void append_row(std::string &out, const std::vector<Run> &line) {
    out += '[';
    bool first = true;
    for (const Run &r : line) {
        out += first ? "[" : ",[";
        first = false;
        append_json_string(out, r.cls);
        out += ',';
        append_json_string(out, r.text);
        out += ']';
    }
    out += ']';
}

// Leaves the object open after a comma: the caller has to add its "lines" or "changed" member and
// the closing brace. The cursor is counted from 0 in Screen and from 1 here, so the top left cell
// is sent as x 1, y 1.
std::string screen_head(const Screen &s) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "{\"cols\":%d,\"rows\":%d,\"cursor\":{\"x\":%d,\"y\":%d,\"shown\":%s},",
                  s.cols, s.rows, s.cursor_x + 1, s.cursor_y + 1, s.cursor_shown ? "true" : "false");
    return buf;
}

// Whether row y looks different in `a` and `b` (its cells, or the cursor on it).
bool row_differs(const Screen &a, const Screen &b, int y) {
    // Copies one row out by iterators with no check of bounds, so both screens must hold all their
    // cells; screen_changes_json makes sure of it before it calls.
    const auto row = [y](const Screen &s) {
        return std::vector<uint16_t>(s.cells.begin() + y * s.cols, s.cells.begin() + (y + 1) * s.cols);
    };
    // -1 stands for no cursor seen on this row, so a hidden cursor that moves makes no difference.
    // A shown one that goes from row 3 to row 5 marks both rows as changed, and the redraw of row
    // 3 takes the old mark away.
    const auto cursor = [y](const Screen &s) { return s.cursor_shown && s.cursor_y == y ? s.cursor_x : -1; };
    return row(a) != row(b) || cursor(a) != cursor(b);
}

} // namespace

// Gives the whole screen, where a row's place in "lines" is its number. It needs no earlier
// screen, unlike screen_changes_json, and row_runs fills up cells that are absent.
std::string screen_json(const Screen &s) {
    std::string out = screen_head(s);
    // A first guess of four bytes a cell, 8000 for 80 by 25, that only spares some regrowth; a
    // longer result still fits.
    out.reserve(size_t(s.cols * s.rows) * 4);
    out += "\"lines\":[";
    for (int y = 0; y < s.rows; y++) {
        if (y) out += ',';
        append_row(out, row_runs(s, y));
    }
    out += "]}";
    return out;
}

// Gives only the rows that look different, which is right only for a page that now shows `before`.
// Where the two cannot be compared row by row it gives the whole of `after`; the script tells the
// two forms apart by whether "lines" is there.
std::string screen_changes_json(const Screen &before, const Screen &after) {
    const auto whole = [](const Screen &s) { return s.cells.size() == size_t(s.cols * s.rows); };
    // Another size moves the rows, another mode can change the look of cells whose values stay the
    // same, and a short `cells` would let row_differs read past its end.
    if (before.cols != after.cols || before.rows != after.rows || before.mono != after.mono || !whole(before) ||
        !whole(after))
        return screen_json(after);
    std::string out = screen_head(after);
    // The keys are row numbers from 0, which the script uses as indexes into the rows on the page.
    // With rows 3 and 24 changed this is {"3":[...],"24":[...]}, and with none it is empty, the
    // cursor still being told in the head.
    out += "\"changed\":{";
    bool first = true;
    for (int y = 0; y < after.rows; y++)
        if (row_differs(before, after, y)) {
            out += first ? "\"" : ",\"";
            first = false;
            out += std::to_string(y) + "\":";
            append_row(out, row_runs(after, y));
        }
    // One brace closes "changed", the other the object that screen_head opened.
    out += "}}";
    return out;
}

// Builds the board with the figures of `v` already in it, so it reads right before the first event
// comes. Later events change the text of these elements and add no boxes.
std::string board_page(const View &v, unsigned heartbeat) {
    const Figures &f = v.figures;
    // The id has to match the figure's key in figures_json, with a hyphen for the underscore. The
    // class, small or wide, sets the share of the row the box gets.
    auto figure = [](const char *id, const char *caption, long value, const char *cls) {
        std::string out = "<div class=\"figure ";
        out += cls;
        out += "\"><h2>";
        out += caption;
        out += "</h2><output id=\"";
        out += id;
        out += "\">" + std::to_string(value) + "</output></div>\n";
        return out;
    };
    std::string out = head("Kestavo board", "board", heartbeat, v);
    out += top(v, true);
    out += "<main>\n<section class=\"now\">\n";
    out += figure("head", "HEAD", f.head, "small");
    // Left out on the same test as the key in figures_json, so a journal without tags shows no
    // box, and one whose lot has none yet shows 0.
    if (f.tags >= 0) out += figure("tags", "TAGS", f.tags, "small");
    out += figure("weight", "WEIGHT", f.weight, "wide");
    out += figure("average", "AVERAGE", f.average, "wide");
    out += "</section>\n<section class=\"previous\">\n<h2 class=\"title\">PREVIOUS LOT</h2>\n";
    out += figure("previous-head", "HEAD", f.previous_head, "small");
    out += figure("previous-weight", "WEIGHT", f.previous_weight, "wide");
    out += "</section>\n</main>\n</body>\n</html>\n";
    return out;
}

// Draws the screen from the same row_runs as the JSON, so a row that the script puts in later has
// the same spans as the one it replaces.
std::string screen_page(const View &v, unsigned heartbeat) {
    std::string out = head("Kestavo screen", "screen", heartbeat, v);
    out += top(v, false);
    out += "<pre id=\"screen\" class=\"pc\">";
    for (int y = 0; y < v.screen.rows; y++) {
        // The newline stands between the row spans and not inside one. The element's children are
        // then just the rows, and the script can take child number y as row y; any other element
        // put in here would shift them.
        if (y) out += '\n';
        out += "<span class=\"row\">";
        for (const Run &r : row_runs(v.screen, y)) {
            // The class needs no escaping, since look() makes it of letters, digits and spaces
            // alone; the text does, as the screen can hold < and &.
            out += "<span class=\"" + r.cls + "\">";
            append_html(out, r.text);
            out += "</span>";
        }
        out += "</span>";
    }
    out += "</pre>\n</body>\n</html>\n";
    return out;
}

// The classes f0 to f15, b0 to b7, u and k are those look() can give, and cur is the one row_runs
// adds, so a new class there needs its rule here. The script sets "down" on the body, which dims
// the figures and the screen, and separately on the mark, which turns red. The literal ends at the
// first closing parenthesis followed by a double quote, so that pair cannot stand in the text.
const std::string_view style_sheet = R"(html, body { margin: 0; height: 100%; }
body { background: #000; color: #fff; font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; }
body { display: flex; flex-direction: column; overflow: hidden; }
.top { flex: none; display: flex; align-items: center; gap: 2vw; padding: 0.5vh 2vw; font-size: max(3vh, 16px);
  color: #aaa; }
.top p { margin: 0; }
.lotline span { color: #fff; font-weight: bold; }
.status { flex: 1; display: flex; flex-wrap: wrap; gap: 0 2vw; min-width: 0; }
.waiting { color: #ff5; }
.notices { display: contents; list-style: none; }
.notices li { color: #000; background: #ff5; padding: 0 0.4em; font-weight: bold; }
.live { flex: none; margin: 0; display: flex; flex-direction: column; align-items: flex-end; }
.lastkey { font-size: max(1.4vh, 11px); color: #aaa; white-space: nowrap; }
.mark { flex: none; padding: 0.1em 0.6em; font-weight: bold; font-size: max(2vh, 14px); border-radius: 0.3em;
  background: #1a7f1a; color: #fff; }
.mark.down { background: #c00; }
.banner { flex: none; margin: 0; height: 10vh; line-height: 10vh; overflow: hidden; white-space: nowrap;
  text-align: center; font-size: 6vh; font-weight: bold; background: #c00; color: #fff; }
.banner .since { font-size: 3.5vh; font-weight: normal; margin-left: 1em; }
.banner[hidden] { display: none; }
.down .figure output, .down .lotline span { color: #555; }
.down .pc { filter: grayscale(1) brightness(0.45); }
.board main { flex: 1; display: flex; flex-direction: column; min-height: 0; padding: 0 2vw 1vh; }
.board section { display: flex; min-height: 0; }
.board .now { flex: 3; }
.board .previous { flex: 2; align-items: stretch; border-top: 2px solid #555; }
.board .title { writing-mode: vertical-rl; transform: rotate(180deg); margin: 0 1vw 0 0; color: #aaa;
  font-size: max(2.2vh, 12px); text-align: center; }
.figure { display: flex; flex-direction: column; justify-content: center; align-items: flex-end; min-width: 0;
  padding-left: 2vw; }
.figure + .figure { border-left: 2px solid #444; margin-left: 1vw; }
.figure + .figure output { padding-left: 0.6em; }
.figure.small { flex: 2; }
.figure.wide { flex: 5; }
.figure h2 { margin: 0; color: #aaa; font-size: max(2.5vh, 14px); font-weight: normal; letter-spacing: 0.1em; }
.figure output { display: block; font-weight: bold; font-variant-numeric: tabular-nums; line-height: 1;
  white-space: nowrap; color: #ff5; }
.now output { font-size: min(9vw, 42vh); }
.previous output { font-size: min(7vw, 22vh); color: #fff; }
@media (orientation: portrait) {
  .board .now { flex-direction: column; flex: 4; }
  .board .now .figure + .figure { border-left: none; margin-left: 0; border-top: 2px solid #444; }
  .board .now .figure + .figure output { padding-left: 0; }
  .now output { font-size: min(25vw, 13vh); }
  .previous output { font-size: min(12vw, 8vh); }
  .top { flex-wrap: wrap; }
  .status { order: 3; flex-basis: 100%; }
  .banner { height: auto; line-height: 1.2; white-space: normal; padding: 1vh 2vw; font-size: min(6vh, 9vw); }
  .banner .since { display: block; margin-left: 0; font-size: min(3.5vh, 5.5vw); }
}
.screen { background: #222; }
.screen .top { justify-content: flex-end; }
.pc { margin: 1vh auto 0; padding: 0; line-height: 1; background: #000;
  font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: min(calc(100vw / 49), calc(82vh / 25)); }
.pc span { white-space: pre; }
.u { text-decoration: underline; }
.k { animation: blink 1s steps(2) infinite; }
@keyframes blink { 50% { color: transparent; } }
.cur { box-shadow: inset 0 -0.15em 0 currentColor; }
.f0 { color: #000; } .f1 { color: #00a; } .f2 { color: #0a0; } .f3 { color: #0aa; }
.f4 { color: #a00; } .f5 { color: #a0a; } .f6 { color: #a50; } .f7 { color: #aaa; }
.f8 { color: #555; } .f9 { color: #55f; } .f10 { color: #5f5; } .f11 { color: #5ff; }
.f12 { color: #f55; } .f13 { color: #f5f; } .f14 { color: #ff5; } .f15 { color: #fff; }
.b0 { background: #000; } .b1 { background: #00a; } .b2 { background: #0a0; } .b3 { background: #0aa; }
.b4 { background: #a00; } .b5 { background: #a0a; } .b6 { background: #a50; } .b7 { background: #aaa; }
)";

// An EventSource connects again by itself after most breaks, so onerror makes a new one, a second
// later, only when the browser has closed it for good. The timer looks four times a second; with a
// heartbeat of 15 it acts after more than 30 seconds of silence. It sets `heard` anew so that the
// next try gets the full time too, and closes the old stream before it opens another, so that the
// two do not both feed the page. Each event counts as a word before its data is used.
const std::string_view script = R"("use strict";
// Keeps the page live: the event stream brings the figures and the screen.
// The page is live only while the board is heard: the stream is open, a
// word (an event, or the heartbeat the board sends every few seconds) has
// come within two heartbeats, the board has not lost the journal and a
// kestavo has it. Otherwise the banner says NOT LIVE (or KESTAVO NOT
// RUNNING) with the time of the last update, the figures grey out, and the
// page connects again. The time of the last update is the board's own
// while it says the figures are stale, and the time of the last key is
// shown beside the mark.
(function () {
  const mark = document.getElementById("mark");
  const banner = document.getElementById("banner");
  const why = document.getElementById("why");
  const updated = document.getElementById("updated");
  const lastkey = document.getElementById("lastkey");
  const data = document.body.dataset;
  let heartbeat = Number(data.heartbeat) || 15; // seconds
  let open = false, stale = false, broken = false, lost = false, stopped = false;
  let heard = performance.now();  // the last word from the board
  let since = Number(data.since) || 0;      // the board's: when the figures were last current (s)
  let lastKey = Number(data.lastKey) || 0;  // the board's: when the last key was taken (s)
  // When the figures were last heard to be current: the page's load, for
  // a page the board sent while they were.
  let current = data.status === "following" ? new Date() : null;
  function clock(t) { return t.toLocaleTimeString([], { hour12: false }); }
  function show() {
    const live = open && !stale && !broken && !lost && !stopped;
    mark.textContent = live ? "LIVE" : "NOT LIVE";
    mark.classList.toggle("down", !live);
    const down = stale || broken || lost || stopped;
    document.body.classList.toggle("down", down);
    banner.hidden = !down;
    why.textContent = stopped && !stale && !broken ? "KESTAVO NOT RUNNING" : "NOT LIVE";
    const at = (lost || stopped) && since ? new Date(since * 1000) : current;
    updated.textContent = at ? clock(at) : "none";
    lastkey.textContent = lastKey ? clock(new Date(lastKey * 1000)) : "none";
  }
  function word() {
    heard = performance.now();
    stale = false;
    if (!lost && !stopped) current = new Date();
  }
  function figures(f) {
    for (const [key, value] of Object.entries(f)) {
      const el = document.getElementById(key.replace("_", "-"));
      if (el && typeof value === "number") el.textContent = String(value);
    }
    if (typeof f.since === "number") since = f.since;
    if (typeof f.last_key === "number") lastKey = f.last_key;
    if (Array.isArray(f.notices)) {
      const list = document.getElementById("notices");
      list.replaceChildren(...f.notices.map(function (text) {
        const li = document.createElement("li");
        li.textContent = String(text);
        return li;
      }));
    }
  }
  function row(line) {
    const out = document.createElement("span");
    out.className = "row";
    for (const [cls, text] of line) {
      const span = document.createElement("span");
      span.className = cls;
      span.textContent = text;
      out.appendChild(span);
    }
    return out;
  }
  // The whole screen ("lines"), or only the rows that changed ("changed").
  function screen(s) {
    const pre = document.getElementById("screen");
    if (!pre) return;
    if (s.lines) {
      const out = document.createDocumentFragment();
      s.lines.forEach(function (line, i) {
        if (i > 0) out.appendChild(document.createTextNode("\n"));
        out.appendChild(row(line));
      });
      pre.replaceChildren(out);
    } else {
      for (const [y, line] of Object.entries(s.changed)) {
        const old = pre.children[Number(y)];
        if (old) old.replaceWith(row(line));
      }
    }
  }
  function status(text) {
    document.getElementById("waiting").hidden = text !== "waiting";
    lost = text === "lost";
    stopped = text === "stopped";
  }
  status(data.status);
  let source = null;
  function connect() {
    source = new EventSource("/events");
    source.onopen = function () { open = true; broken = false; show(); };
    source.onerror = function () {
      open = false;
      broken = true;
      show();
      if (source.readyState === EventSource.CLOSED) {
        source.close();
        setTimeout(connect, 1000);
      }
    };
    function on(name, take) {
      source.addEventListener(name, function (e) {
        word();
        take(e.data);
        show();
      });
    }
    on("heartbeat", function (data) { heartbeat = Number(data) || heartbeat; });
    on("status", status);
    on("figures", function (data) { figures(JSON.parse(data)); });
    on("screen", function (data) { screen(JSON.parse(data)); });
  }
  // Two heartbeats without a word: the board is stopped or the network has
  // gone quiet without a close. Say so, and try a new connection.
  setInterval(function () {
    if (performance.now() - heard <= 2 * heartbeat * 1000) return;
    stale = true;
    open = false;
    heard = performance.now();
    show();
    source.close();
    connect();
  }, 250);
  show();
  connect();
})();
)";

} // namespace board
