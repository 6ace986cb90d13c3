// demo.cpp - the sample form: text, choice, code, date and number fields,
// Enter/Down to the next, Up to the previous, Esc to edit the same one
// again, and F1 for a line of help through the keyboard layer's context
// function.
#include "demo/demo.h"

#include "edit/edit.h"
#include "kbd/kbd.h"
#include "video/video.h"

#include <cstdio>

namespace {

constexpr int16_t attr = 7, fieldattr = 112;
constexpr int16_t labelx = 2, fieldx = 14, statusrow = 23, helprow = 24;
constexpr int16_t text_width = 20, number_width = 8, number_decimals = 2;

enum Field : int16_t { text, choice, code, date, number, fields };

const char *const names[fields] = {"Text", "Choice", "Code", "Date", "Number"};
const int16_t rows[fields] = {3, 5, 7, 9, 11};
const char *const helps[fields] = {
    "TYPE ANY TEXT   INS INSERT/OVERWRITE   DEL, BACKSPACE DELETE",
    "SPACE NEXT CHOICE   ALT+SPACE PREVIOUS CHOICE",
    "TWO LETTERS, THEN FOUR DIGITS   BACKSPACE CLEARS A POSITION",
    "MONTH/DAY/YEAR   AN INVALID DATE IS REFUSED",
    "DIGITS AND THE DECIMAL POINT, 2 DECIMALS   INS INSERT/OVERWRITE",
};

// The form's values.
struct Values {
    char text[text_width + 1] = "Hello";
    char north[6] = "North", south[6] = "South", east[5] = "East", west[5] = "West", end[1] = "";
    char *list[5] = {north, south, east, west, end};
    int16_t choice = 0;
    char picture[8] = "aa-9999";
    char code[7] = "";
    char date[9] = "20240229";
    double number = 12.5;
};

int16_t edit_field(Values &v, int16_t f, int16_t showonly) {
    v_gotoxy(fieldx, rows[f]);
    v_setattr(fieldattr);
    int16_t k = 0;
    switch (f) {
    case text: k = edit::_editc(v.text, text_width, showonly); break;
    case choice: k = edit::_editl(v.list, &v.choice, showonly); break;
    case code: k = edit::_editp(v.code, v.picture, showonly); break;
    case date: k = edit::_editd(v.date, showonly); break;
    default: k = edit::_editn(&v.number, number_width, number_decimals, showonly); break;
    }
    v_setattr(attr);
    return k;
}

// Row 23: the field, the key that ended its entry and its stored value.
void status(const Values &v, int16_t f, int16_t k) {
    char value[64];
    switch (f) {
    case text: std::snprintf(value, sizeof value, "\"%s\"", v.text); break;
    case choice: std::snprintf(value, sizeof value, "%d", int(v.choice)); break;
    case code: std::snprintf(value, sizeof value, "\"%s\"", v.code); break;
    case date: std::snprintf(value, sizeof value, "\"%s\"", v.date); break;
    default: std::snprintf(value, sizeof value, "%.*f", int(number_decimals), v.number); break;
    }
    char line[128];
    std::snprintf(line, sizeof line, "%s: key 0x%04X value %s", names[f], unsigned(uint16_t(k)), value);
    v_paint(' ', 1, statusrow, 80, 1);
    v_gotoxy(labelx, statusrow);
    v_cputs(line);
}

// F1 while a field is edited (the context value is the field): its help on
// row 24 until a key, then the row blank again and the cursor, its shape
// and the attribute as they were, since the editor's place is the cursor.
void help(int16_t f) {
    const int16_t x = v_wherex(), y = v_wherey(), a = v_getattr();
    int16_t shape = 0;
    v_cursor(video::cursor::save, &shape);
    v_cursor(video::cursor::hide);
    v_setattr(attr);
    v_paint(' ', 1, helprow, 80, 1);
    v_gotoxy(labelx, helprow);
    if (f >= 0 && f < fields) v_cputs(helps[f]);
    k_fetch();
    v_paint(' ', 1, helprow, 80, 1);
    v_setattr(a);
    v_gotoxy(x, y);
    v_cursor(video::cursor::restore, shape);
}

} // namespace

void demo::main() {
    const int16_t mode = v_getmode();
    if (mode != 7 && mode != 2) v_setmode(3);
    v_cursor(video::cursor::hide);
    v_setattr(attr);
    v_paint(' ', 1, 1, 80, 25);
    v_gotoxy(labelx, 1);
    v_cputs("FIELD EDITORS");
    v_gotoxy(labelx, 25);
    v_cputs("F1 HELP   ENTER/DOWN NEXT   UP PREVIOUS   ESC UNDO/LEAVE");

    Values v;
    for (int16_t f = 0; f < fields; f++) {
        v_gotoxy(labelx, rows[f]);
        v_cputs(names[f]);
        edit_field(v, f, 1);
    }
    k_setctxfunc(help);
    for (int16_t f = text;;) {
        k_setctx(f);
        const int16_t k = edit_field(v, f, 0);
        status(v, f, k);
        if (k == kbd::key::enter || k == kbd::key::down)
            f = int16_t((f + 1) % fields);
        else if (k == kbd::key::up)
            f = int16_t((f + fields - 1) % fields);
    }
}
