// edit.cpp - fuzz_edit: two field editor calls in a row, typed at with any
// keystrokes.
//
// Input: a byte choosing the adapter, a byte that fills the screen with a
// pattern, a byte that may disable one key in the translation table, then
// two calls of 16 bytes each (editor, place, width, attribute, cursor shape,
// the caller's value), then keystrokes of three bytes each (harness.h). The
// callers keep to the editors' stated limits. Checked:
//  - at every wait and at the end, nothing outside the field has changed,
//    except the bottom row while the date editor's message shows it, and
//    that row is as before once the message is gone;
//  - while an editor waits, the cursor stands in its field in the shape of
//    its mode (hidden in the choice editor);
//  - at every exit the cursor shape is the one from before the call;
//  - what is stored is what the field shows; after Esc nothing is stored;
//  - the second call does exactly what it does when it runs alone from a
//    fresh start on the same screen with the same keys, so nothing the
//    first call left in the editors' shared state carries into it.
#include "fuzz/harness.h"

#include "edit/edit.h"
#include "fresh/fresh.h"
#include "kbd/kbd.h"
#include "video/video.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using fuzz::broken;
using fuzz::cell;
using fuzz::Machine;

enum class Editor { number, text, choice, picture, date };
constexpr int editors = 5;
const char *name_of(Editor e) {
    static const char *const names[editors] = {"_editn", "_editc", "_editl", "_editp", "_editd"};
    return names[int(e)];
}

char list_yes_no[][4] = {"Yes", "No", ""};
char list_one[][2] = {"A", ""};
char list_compass[][6] = {"North", "East", "South", "West", ""};
char *lists[][5] = {
    {list_yes_no[0], list_yes_no[1], list_yes_no[2]},
    {list_one[0], list_one[1]},
    {list_compass[0], list_compass[1], list_compass[2], list_compass[3], list_compass[4]},
};
const char *const pictures[] = {"99/99/9999", "(999) 999-9999", "aa-9999", "9", "A9a9",
                                "---",        "a",              "99a99",   "aaaaaaaaaa", "9.99"};
const char date_picture[] = "99/99/9999";

constexpr Machine machines[3] = {{pc::Adapter::vga_colour, 3}, {pc::Adapter::mda, 7}, {pc::Adapter::ega_colour, 3}};

// Keys that may be disabled, as the weighing program disables some.
constexpr int16_t disabled_keys[] = {0, 0x001B, 0x4800, 0x5000, 0x000D, 0x0020, 0x4B00, 0x0008};

bool placeholder(char c) { return c == '9' || c == 'a'; }

// One editor call: what the caller passes and what it keeps to compare.
struct Call {
    Editor editor = Editor::number;
    int16_t showonly = 0;
    int x = 1, y = 1, width = 1; // the field
    uint8_t attr = 7;
    uint16_t shape = 0;
    int16_t decimals = 0;
    double value = 0;
    char text[48] = {};
    char **list = nullptr;
    int16_t index = 0;
    char pic[16] = {};
    char raw[16] = {};
    char date[9] = {};
    // The caller's variable before the call, to see that Esc stores nothing.
    unsigned char before[48] = {};

    void *variable() {
        switch (editor) {
        case Editor::number: return &value;
        case Editor::text: return text;
        case Editor::choice: return &index;
        case Editor::picture: return raw;
        default: return date;
        }
    }
    size_t variable_size() const {
        switch (editor) {
        case Editor::number: return sizeof value;
        case Editor::text: return sizeof text;
        case Editor::choice: return sizeof index;
        case Editor::picture: return sizeof raw;
        default: return sizeof date;
        }
    }
    const char *field_picture() const { return editor == Editor::date ? date_picture : pic; }
};

uint8_t byte(const uint8_t *p, size_t i, size_t n) { return i < n ? p[i] : 0; }

Call make_call(const uint8_t *p, size_t n) {
    Call c;
    const uint8_t kind = byte(p, 0, n);
    c.editor = Editor(kind % editors);
    c.showonly = (kind & 0xE0) == 0xE0 ? 1 : (kind & 0xE0) == 0xC0 ? 2 : 0;
    auto vb = [&](size_t i) { return byte(p, 7 + i % 9, n); }; // nine bytes of the caller's value
    switch (c.editor) {
    case Editor::number: {
        c.width = 1 + byte(p, 3, n) % 20;
        c.decimals = int16_t(byte(p, 4, n) % 6);
        int32_t whole = int32_t(uint32_t(vb(0)) | uint32_t(vb(1)) << 8 | uint32_t(vb(2)) << 16 | uint32_t(vb(3)) << 24);
        static const double scale[4] = {1, 10, 100, 1000};
        c.value = whole / scale[vb(4) % 4];
        break;
    }
    case Editor::text: {
        c.width = 1 + byte(p, 3, n) % 40;
        const int len = byte(p, 4, n) % (c.width + 1);
        for (int i = 0; i < len; i++) c.text[i] = char(1 + vb(size_t(i)) % 255);
        break;
    }
    case Editor::choice: {
        c.list = lists[byte(p, 4, n) % 3];
        int count = 0, longest = 0;
        while (c.list[count][0]) longest = std::max(longest, int(std::strlen(c.list[count++])));
        c.width = longest;
        c.index = int16_t(vb(0) % count);
        break;
    }
    case Editor::picture: {
        std::strcpy(c.pic, pictures[byte(p, 4, n) % (sizeof pictures / sizeof pictures[0])]);
        c.width = int(std::strlen(c.pic));
        if (vb(0) & 1) {
            size_t k = 0;
            for (size_t i = 0; c.pic[i]; i++) {
                if (!placeholder(c.pic[i])) continue;
                const uint8_t b = vb(1 + k);
                // Mostly what the position takes; now and then any character.
                c.raw[k++] = vb(0) & 2 ? char(0x20 + b % 0x5F) : c.pic[i] == '9' ? char('0' + b % 10) : char('a' + b % 26);
            }
        }
        break;
    }
    default: {
        c.width = 10;
        if (vb(0) & 1)
            for (size_t i = 0; i < 8; i++) c.date[i] = char('0' + vb(1 + i) % 10);
        break;
    }
    }
    c.x = 1 + byte(p, 1, n) % (80 - c.width + 1);
    c.y = 1 + byte(p, 2, n) % 25;
    c.attr = byte(p, 5, n);
    const uint8_t s = byte(p, 6, n);
    c.shape = s % 4 == 0 ? 0x2000 : uint16_t((s & 0x1F) << 8 | (s >> 3 & 0x1F));
    return c;
}

// The run under test, and what the checks at its waits need.
struct Run {
    Call calls[2];
    int16_t disable = 0;
    Call *current = nullptr;
    std::vector<uint16_t> screen_before; // before the current call
    int16_t results[2] = {-1, -1};
    int finished = 0;                    // calls that returned
    size_t keys_before_second = 0;       // the script's position when the second call began
    bool only_second = false;            // run the second call alone
    host::Headless *host = nullptr;
};
Run run;

bool outside_field(const Call &c, int x, int y) { return y != c.y || x < c.x || x >= c.x + c.width; }

// The bottom row as the date editor's message shows it.
bool shows_message() {
    const char message[] = "INVALID DATE - PRESS ANY KEY TO CONTINUE";
    for (int x = 1; x <= 80; x++) {
        const uint8_t ch = x >= 21 && x < 61 ? uint8_t(message[x - 21]) : ' ';
        if (cell(x, 25) != fuzz::make_cell(ch, 0x87)) return false;
    }
    return true;
}

void same_outside_field(const Call &c, bool message_allowed) {
    const bool message = message_allowed && c.editor == Editor::date && shows_message();
    for (int y = 1; y <= 25; y++) {
        if (message && y == 25) continue;
        for (int x = 1; x <= 80; x++)
            if (outside_field(c, x, y) && cell(x, y) != run.screen_before[size_t((y - 1) * 80 + x - 1)])
                broken("%s wrote %04X at %d,%d, outside its field at %d,%d", name_of(c.editor), cell(x, y), x, y,
                       c.x, c.y);
    }
}

std::string field_text(const Call &c) {
    std::string t;
    for (int x = c.x; x < c.x + c.width; x++) t += char(uint8_t(cell(x, c.y)));
    return t;
}

struct Shapes {
    uint16_t normal, block;
};
Shapes shapes;

void check_wait(const char *what) {
    if (std::strcmp(what, "key") != 0) broken("an editor sleeps");
    const Call &c = *run.current;
    same_outside_field(c, true);
    if (c.editor == Editor::date && shows_message()) return; // the message waits with the cursor below it
    const pc::Screen s = pc::screen();
    const int cx = s.cursor_x + 1, cy = s.cursor_y + 1;
    if (c.editor == Editor::choice) {
        if (s.shape != 0x2000) broken("the choice editor waits with the cursor shown");
        return;
    }
    if (outside_field(c, cx, cy)) broken("%s waits with the cursor at %d,%d, outside its field", name_of(c.editor), cx, cy);
    const bool line = c.editor == Editor::number || c.editor == Editor::text;
    if (s.shape != shapes.normal && !(line && s.shape == shapes.block))
        broken("%s waits with cursor shape %04X", name_of(c.editor), s.shape);
    if (!line && !placeholder(c.field_picture()[cx - c.x])) broken("%s waits off a placeholder", name_of(c.editor));
}

// What the field shows, against what the caller's variable holds.
void check_stored(const Call &c, bool accepted) {
    const std::string shown = field_text(c);
    switch (c.editor) {
    case Editor::number: {
        std::string digits;
        for (char ch : shown)
            if (ch != ' ') digits += ch;
        if (accepted && std::strtod(digits.c_str(), nullptr) != c.value)
            broken("_editn stored %.17g, the field shows \"%s\"", c.value, shown.c_str());
        if (!accepted) { // showonly: the field is the value's text, cut to the field
            char text[200];
            const int len = std::snprintf(text, sizeof text, "%*.*f", c.width, int(c.decimals), c.value);
            if (shown != text + (len > c.width ? len - c.width : 0)) broken("_editn shows \"%s\"", shown.c_str());
        }
        break;
    }
    case Editor::text:
        if (accepted ? shown != std::string(c.text) : shown.compare(0, std::strlen(c.text), c.text) != 0)
            broken("_editc stored \"%s\", the field shows \"%s\"", c.text, shown.c_str());
        if (!accepted && shown.find_first_not_of(' ', std::strlen(c.text)) != std::string::npos)
            broken("_editc shows more than its text");
        break;
    case Editor::choice: {
        int count = 0;
        while (c.list[count][0]) count++;
        if (c.index < 0 || c.index >= count) broken("_editl stored index %d of %d", c.index, count);
        std::string want = c.list[c.index];
        want.resize(size_t(c.width), ' ');
        if (shown != want) broken("_editl stored entry %d, the field shows \"%s\"", c.index, shown.c_str());
        break;
    }
    case Editor::picture:
    case Editor::date: {
        // The date is kept year first, shown month first.
        std::string raw = c.editor == Editor::picture ? c.raw : c.date;
        if (c.editor == Editor::date && !raw.empty()) raw = raw.substr(4, 4) + raw.substr(0, 4);
        const char *pic = c.field_picture();
        size_t k = 0;
        for (size_t i = 0; pic[i]; i++) {
            const char want = !placeholder(pic[i]) ? pic[i] : !raw.empty() ? raw[k++] : pic[i] == '9' ? '0' : ' ';
            if (k > raw.size() || shown[i] != want)
                broken("%s stored \"%s\", the field shows \"%s\"", name_of(c.editor), raw.c_str(), shown.c_str());
        }
        if (accepted && k != raw.size()) broken("%s stored %zu characters for %zu places", name_of(c.editor), raw.size(), k);
        if (accepted && c.editor == Editor::date) {
            const int year = std::atoi(std::string(c.date, 4).c_str()), month = std::atoi(std::string(c.date + 4, 2).c_str()),
                      day = std::atoi(std::string(c.date + 6, 2).c_str());
            static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            if (month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap))
                broken("_editd stored the invalid date %s", c.date);
        }
        break;
    }
    default: break;
    }
}

int16_t call_editor(Call &c) {
    v_gotoxy(int16_t(c.x), int16_t(c.y));
    v_setattr(c.attr);
    v_setshape(int16_t(c.shape));
    std::memcpy(c.before, c.variable(), c.variable_size());
    run.current = &c;
    run.screen_before = fuzz::cells();
    switch (c.editor) {
    case Editor::number: return edit::_editn(&c.value, int16_t(c.width), c.decimals, c.showonly);
    case Editor::text: return edit::_editc(c.text, int16_t(c.width), c.showonly);
    case Editor::choice: return edit::_editl(c.list, &c.index, c.showonly);
    case Editor::picture: return edit::_editp(c.raw, c.pic, c.showonly);
    default: return edit::_editd(c.date, c.showonly);
    }
}

void check_return(Call &c, int16_t r, size_t keys_at_entry) {
    const char *name = name_of(c.editor);
    if (uint16_t(v_getshape()) != c.shape) broken("%s left cursor shape %04X, not %04X", name, v_getshape(), c.shape);
    same_outside_field(c, false);
    if (c.showonly == 1) {
        if (r != 0) broken("%s returned %04X for showonly 1", name, r);
        if (run.host->next != keys_at_entry) broken("%s read a key for showonly 1", name);
        if (std::memcmp(c.before, c.variable(), c.variable_size()) != 0) broken("%s stored for showonly 1", name);
        return check_stored(c, false);
    }
    if (r == 0x001B) {
        if (std::memcmp(c.before, c.variable(), c.variable_size()) != 0) broken("%s stored on Esc", name);
        return;
    }
    if (r != 0x000D && r != 0x4800 && r != 0x5000) broken("%s returned %04X", name, r);
    check_stored(c, true);
}

void program() {
    for (int i = run.only_second ? 1 : 0; i < 2; i++) {
        if (i == 1) run.keys_before_second = run.host->next;
        const size_t at_entry = run.host->next;
        run.results[i] = call_editor(run.calls[i]);
        check_return(run.calls[i], run.results[i], at_entry);
        run.finished++;
    }
}

void fresh_machine(const Machine &m) {
    if (!fresh::machine(m.kind, m.mode)) broken("the machine cannot be powered on");
}

// What the second call did, to hold against the same call alone.
struct Outcome {
    int16_t result;
    bool returned;
    std::vector<uint16_t> screen;
    unsigned char variable[48];
    size_t keys;
    pc::Screen s;
};

Outcome second_outcome(size_t keys_at_start) {
    Outcome o;
    o.result = run.results[1];
    o.returned = run.finished == (run.only_second ? 1 : 2);
    o.screen = fuzz::cells();
    std::memcpy(o.variable, run.calls[1].variable(), run.calls[1].variable_size());
    o.keys = run.host->next - keys_at_start;
    o.s = pc::screen();
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t header = 3, call_bytes = 16;
    if (size < header + 2 * call_bytes) return 0;
    const Machine &m = machines[data[0] % 3];

    fresh_machine(m);
    v_cursor(video::cursor::normal);
    shapes.normal = uint16_t(v_getshape());
    v_cursor(video::cursor::block);
    shapes.block = uint16_t(v_getshape());

    const std::vector<host::Key> keys = fuzz::keys_from(data + header + 2 * call_bytes, size - header - 2 * call_bytes);
    const Call calls[2] = {make_call(data + header, call_bytes), make_call(data + header + call_bytes, call_bytes)};
    const int16_t disable = disabled_keys[data[2] % (sizeof disabled_keys / sizeof disabled_keys[0])];

    // A screen full of a pattern, so that a stray write shows.
    auto prepare = [&] {
        fresh_machine(m);
        const pc::Screen s = pc::screen();
        std::vector<uint8_t> pattern(80 * 25 * 2);
        for (size_t i = 0; i < 80 * 25; i++) {
            pattern[2 * i] = uint8_t(data[1] + i * 7);
            pattern[2 * i + 1] = uint8_t(data[1] * 3 + i / 80);
        }
        pc::store(uint16_t(s.base >> 4), uint16_t(s.base & 15), pattern.data(), pattern.size());
        if (disable) k_xtins(disable, 0);
    };

    // Both calls in sequence.
    prepare();
    host::Headless h;
    h.script = keys;
    h.on_wait = [](const char *what, unsigned) { check_wait(what); };
    run = Run{};
    run.calls[0] = calls[0];
    run.calls[1] = calls[1];
    run.host = &h;
    host::run(h, program);
    if (run.finished == 0) return 0;
    const std::vector<uint16_t> before_second = run.screen_before;
    const size_t from = run.keys_before_second;
    const Outcome together = second_outcome(from);

    // The second call alone, from a fresh start, on the screen it met.
    prepare();
    const pc::Screen s = pc::screen();
    std::vector<uint8_t> bytes;
    for (uint16_t c : before_second) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    pc::store(uint16_t(s.base >> 4), uint16_t(s.base & 15), bytes.data(), bytes.size());
    host::Headless alone_host;
    alone_host.script.assign(keys.begin() + long(from), keys.end());
    alone_host.on_wait = h.on_wait;
    run = Run{};
    run.calls[0] = calls[0];
    run.calls[1] = calls[1];
    run.host = &alone_host;
    run.only_second = true;
    host::run(alone_host, program);
    const Outcome alone = second_outcome(0);

    const char *name = name_of(calls[1].editor);
    if (together.returned != alone.returned || together.keys != alone.keys)
        broken("%s after %s read %zu keys, alone %zu", name, name_of(calls[0].editor), together.keys, alone.keys);
    if (together.returned && together.result != alone.result)
        broken("%s after %s returned %04X, alone %04X", name, name_of(calls[0].editor), together.result, alone.result);
    if (together.screen != alone.screen || together.s.cursor_x != alone.s.cursor_x ||
        together.s.cursor_y != alone.s.cursor_y || together.s.shape != alone.s.shape)
        broken("%s after %s left another screen than alone", name, name_of(calls[0].editor));
    if (std::memcmp(together.variable, alone.variable, calls[1].variable_size()) != 0)
        broken("%s after %s stored another value than alone", name, name_of(calls[0].editor));
    return 0;
}
