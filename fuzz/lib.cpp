// lib.cpp - fuzz_lib: the library's routines (video, keyboard, editors)
// called in any order with any arguments, and typed at with any keys.
//
// Input: a byte choosing the machine, a byte with the number of calls, the
// calls of 13 bytes each (the routine, then six 16-bit arguments, low byte
// first), then keystrokes of three bytes each (harness.h). Each call runs
// on the headless host by itself: when the keys run out while it waits, it
// is left there, as by an exception, and the next call goes on from the
// state it left. A context function may throw (the call is left the same
// way) or leave the cursor off the field.
//
// The caller keeps only what the library cannot see: a buffer is exactly as
// large as the call says (so the sanitizers see any step past it), strings
// end, and one editor runs at a time. Checked besides the sanitizers:
//  - an editor returns one of its key codes; for showonly 1 it returns 0
//    and reads no key; Esc leaves the caller's variable as it was, every
//    byte of its buffer;
//  - an empty choice list reads no key and keeps the choice;
//  - without a cursor hook, an editor that returns leaves the cursor shape
//    it found;
//  - inside the context function F1 comes back as itself, and after it has
//    left (by returning or by an exception) the next F1 calls it again;
//  - the attribute, row count, context value and translation table read
//    back as they were set, within their ranges.
#include "fuzz/harness.h"

#include "edit/edit.h"
#include "fresh/fresh.h"
#include "kbd/kbd.h"
#include "video/video.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using fuzz::broken;
using fuzz::Machine;

constexpr Machine machines[8] = {
    {pc::Adapter::vga_colour, 3}, {pc::Adapter::mda, 7},           {pc::Adapter::cga, 2},
    {pc::Adapter::vga_colour, 1}, {pc::Adapter::vga_colour, 0x13}, {pc::Adapter::ega_mono, 7},
    {pc::Adapter::ega_colour, 3}, {pc::Adapter::vga_mono, 7},
};

// One call: the routine and its six raw arguments.
struct Call {
    uint8_t routine = 0;
    uint16_t raw[6] = {};
};

// An argument from its raw 16 bits: mostly on the screen, often an edge,
// and now and then anything at all.
int16_t arg(uint16_t r) {
    static constexpr int16_t edges[] = {-32768, -32767, -256, -2, -1, 0,   1,   2,   24,  25,  26,  49,
                                        50,     51,     79,   80, 81, 158, 159, 160, 255, 256, 257, 32767};
    switch (r >> 14) {
    case 0:
    case 1: return int16_t(r % 100);
    case 2: return edges[r % std::size(edges)];
    default: return int16_t(uint16_t(r << 2 | 3));
    }
}

// Bytes from a seed, for the contents of buffers and strings.
struct Bytes {
    uint32_t seed;
    uint8_t next() {
        seed = seed * 1103515245u + 12345u;
        return uint8_t(seed >> 16);
    }
};

// A buffer of exactly `n` bytes on the heap, filled from a seed.
std::unique_ptr<uint8_t[]> buffer(size_t n, uint32_t seed) {
    std::unique_ptr<uint8_t[]> b(new uint8_t[n]);
    Bytes bytes{seed};
    for (size_t i = 0; i < n; i++) b[i] = bytes.next();
    return b;
}

// ---- what a caller may install ----------------------------------------

struct Thrown {};
int context_calls = 0;
bool hooked = false; // a cursor hook is installed

void ctx_count(int16_t) { context_calls++; }
// Waits for a key inside: an F1 there comes back as itself.
void ctx_fetch(int16_t) {
    context_calls++;
    const int calls = context_calls;
    k_fetch();
    if (context_calls != calls) broken("the context function was called again inside itself");
}
void ctx_throw(int16_t) {
    context_calls++;
    throw Thrown{};
}
// A help line on the bottom row, the cursor put back where it was, or for
// an odd context value left after the line.
void ctx_draw(int16_t ctx) {
    context_calls++;
    const int16_t x = v_wherex(), y = v_wherey();
    v_gotoxy(1, v_getrows());
    v_cputs(ctx & 2 ? "F1 HELP: type digits" : "?");
    if (!(ctx & 1)) v_gotoxy(x, y);
}
constexpr ContextFunc contexts[] = {nullptr, ctx_count, ctx_fetch, ctx_throw, ctx_draw};

int cursor_calls = 0;
void hook(int16_t op, const CursorArgs &args) {
    cursor_calls++;
    if (op == 8)
        if (int16_t *to = args.pointer(0)) *to = 0x0607;
}

// ---- the choice lists --------------------------------------------------

std::string long_entry(300, 'L');
char yes[] = "Yes", no[] = "No", one[] = "A", empty[] = "", north[] = "North", east[] = "East",
     south[] = "South", west[] = "West";
char *lists[][5] = {
    {yes, no, empty},
    {one, empty},
    {empty},
    {long_entry.data(), one, empty},
    {north, east, south, west, empty},
};

// ---- the calls -----------------------------------------------------------

constexpr int16_t accepted_keys[] = {0x000D, 0x001B, 0x4800, 0x5000};

struct Run {
    host::Headless *host = nullptr;
    Call call;
};
Run run;

size_t keys_taken() { return run.host->next; }

// An editor's call with its caller's variable, checked as it comes back.
struct EditorCall {
    const char *name;
    int16_t showonly;
    const void *variable;
    size_t size;
    std::vector<uint8_t> before;
    size_t keys, queued;
    uint16_t shape;

    EditorCall(const char *n, int16_t s, const void *v, size_t sz)
        : name(n), showonly(s), variable(v), size(sz),
          before(static_cast<const uint8_t *>(v), static_cast<const uint8_t *>(v) + sz), keys(keys_taken()),
          queued(pc::kb_pending()), shape(uint16_t(v_getshape())) {}

    void returned(int16_t r) const {
        const bool same = std::memcmp(before.data(), variable, size) == 0;
        const bool read = keys_taken() != keys || pc::kb_pending() != queued;
        if (showonly == 1) {
            if (r != 0) broken("%s returned %04X for showonly 1", name, r);
            if (read) broken("%s read a key for showonly 1", name);
            if (!same) broken("%s stored for showonly 1", name);
        } else if (std::find(std::begin(accepted_keys), std::end(accepted_keys), r) == std::end(accepted_keys)) {
            broken("%s returned %04X", name, r);
        }
        if (r == 0x001B && !same) broken("%s changed the caller's value on Esc", name);
        if (!hooked && uint16_t(v_getshape()) != shape)
            broken("%s left cursor shape %04X, not %04X", name, v_getshape(), shape);
    }
};

void number(const uint16_t *a) {
    static constexpr double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          1e300,
                                          -1e-300,
                                          -0.0,
                                          std::numeric_limits<double>::denorm_min(),
                                          99999.5};
    static constexpr double scale[4] = {1, 10, 100, 1000};
    double value = a[0] & 0x100 ? specials[a[0] % std::size(specials)]
                                : int32_t(uint32_t(a[4]) | uint32_t(a[5]) << 16) / scale[a[0] % 4];
    const int16_t showonly = int16_t(a[3] % 3);
    const EditorCall c("_editn", showonly, &value, sizeof value);
    c.returned(edit::_editn(&value, arg(a[1]), arg(a[2]), showonly));
}

void text(const uint16_t *a) {
    const int16_t width = arg(a[1]);
    const size_t room = size_t(width > 0 ? width : 0) + 1;
    std::unique_ptr<char[]> t(new char[room]);
    Bytes bytes{a[5]};
    const size_t len = a[4] % room;
    for (size_t i = 0; i < len; i++) t[i] = char(0x20 + bytes.next() % 0x5F);
    t[len] = '\0';
    const int16_t showonly = int16_t(a[3] % 3);
    const EditorCall c("_editc", showonly, t.get(), room);
    c.returned(edit::_editc(t.get(), width, showonly));
}

void choice(const uint16_t *a) {
    char **list = lists[a[1] % std::size(lists)];
    int16_t index = arg(a[2]);
    const int16_t showonly = int16_t(a[3] % 3);
    const EditorCall c("_editl", showonly, &index, sizeof index);
    const int16_t r = edit::_editl(list, &index, showonly);
    c.returned(r);
    if (list[0][0] == '\0' && (keys_taken() != c.keys || std::memcmp(&index, c.before.data(), sizeof index) != 0))
        broken("_editl with an empty list read a key or changed the choice");
}

bool placeholder(char c) { return c == '9' || c == 'a'; }

void picture(const uint16_t *a) {
    static constexpr char alphabet[] = "99999aaaa/-( )A0x";
    Bytes bytes{uint32_t(a[2]) << 16 | a[5]};
    const size_t len = a[1] % 320;
    std::unique_ptr<char[]> pic(new char[len + 1]);
    size_t places = 0;
    for (size_t i = 0; i < len; i++) {
        pic[i] = alphabet[bytes.next() % (sizeof alphabet - 1)];
        places += placeholder(pic[i]);
    }
    pic[len] = '\0';
    // The value: one character a place, or fewer; the buffer has room for
    // what acceptance stores.
    const size_t value_len = a[4] % (places + 1);
    const size_t room = std::max(value_len, places) + 1;
    std::unique_ptr<char[]> raw(new char[room]);
    for (size_t i = 0; i < value_len; i++) {
        const uint8_t b = bytes.next();
        raw[i] = a[4] & 0x8000 ? char(1 + b % 255) : b & 1 ? char('0' + b % 10) : char('a' + b % 26);
    }
    raw[value_len] = '\0';
    const int16_t showonly = int16_t(a[3] % 3);
    const EditorCall c("_editp", showonly, raw.get(), room);
    c.returned(edit::_editp(raw.get(), pic.get(), showonly));
}

void date(const uint16_t *a) {
    char d[9];
    Bytes bytes{a[2]};
    for (char &ch : d) ch = char(bytes.next()); // what lies past the end stays too
    const size_t len = a[1] % 9;
    for (size_t i = 0; i < len; i++) {
        const uint8_t b = bytes.next();
        d[i] = a[1] & 0x100 ? char(1 + b % 255) : char('0' + b % 10);
    }
    d[len] = '\0';
    const int16_t showonly = int16_t(a[3] % 3);
    const EditorCall c("_editd", showonly, d, sizeof d);
    c.returned(edit::_editd(d, showonly));
}

void video_call(uint8_t routine, const uint16_t *a) {
    int16_t v[6];
    for (int i = 0; i < 6; i++) v[i] = arg(a[i]);
    switch (routine) {
    case 0:
        v_setattr(v[0]);
        if (v_getattr() != v[0]) broken("v_getattr gives %d after v_setattr(%d)", v_getattr(), v[0]);
        break;
    case 1: v_setmode(v[0]); break;
    case 2: v_gotoxy(v[0], v[1]); break;
    case 3: v_putch(v[0], v[1]); break;
    case 4: {
        const size_t n = 2 * size_t(v[1] > 0 ? v[1] : 0);
        const auto cells = buffer(n, a[2]);
        v_putcha(cells.get(), v[1]);
        break;
    }
    case 5: {
        const size_t n = a[0] % 400;
        std::unique_ptr<char[]> s(new char[n + 1]);
        Bytes bytes{a[1]};
        for (size_t i = 0; i < n; i++) s[i] = char(1 + bytes.next() % 255);
        s[n] = '\0';
        v_cputs(s.get());
        break;
    }
    case 6:
        v_getch();
        v_wherex();
        v_wherey();
        v_getmode();
        v_aa();
        v_getshape();
        if (v_getrows() != 25 && v_getrows() != 50) broken("v_getrows gives %d", v_getrows());
        break;
    case 7: v_paint(v[0], v[1], v[2], v[3], v[4]); break;
    case 8:
        switch (a[0] % 5) {
        case 0:
            v_cursor(v[1]);
            if (v[1] == video::cursor::hook) hooked = false; // installs no hook: removes it
            break;
        case 1: {
            int16_t saved = 0;
            v_cursor(video::cursor::save, &saved);
            if (!hooked && saved != v_getshape()) broken("v_cursor save saved %04X", saved);
            break;
        }
        case 2: v_cursor(video::cursor::restore, v[1]); break;
        case 3:
            v_cursor(video::cursor::hook, hook, v[1]);
            hooked = v[1] != 0;
            break;
        default:
            v_cursor(video::cursor::hook, nullptr);
            hooked = false;
            break;
        }
        break;
    case 9: v_setshape(v[0]); break;
    case 10: {
        // A caller's buffer for the block, as large as it asks for.
        const long cells = long(v[3] > 0 ? v[3] : 0) * long(v[4] > 0 ? v[4] : 0);
        if (cells > 400000) break; // no caller has such a buffer to hand
        const auto buf = buffer(size_t(2 * cells), a[5]);
        v_screen(v[0], v[1], v[2], v[3], v[4], buf.get());
        break;
    }
    case 11: v_scroll(v[0], v[1], v[2], v[3], v[4], v[5], int16_t(a[0] >> 4)); break;
    case 12: v_border(v[0], v[1], v[2], v[3], v[4]); break;
    case 13: v_shadow(v[0], v[1], v[2], v[3]); break;
    default:
        switch (a[0] % 3) {
        case 0: v_setrows(v[1]); break;
        case 1: v_setup(v[1]); break;
        default: v_cleanup(); break;
        }
        if (v_getrows() != 25 && v_getrows() != 50) broken("v_getrows gives %d", v_getrows());
        break;
    }
}

void keyboard_call(uint8_t routine, const uint16_t *a) {
    const int16_t v0 = arg(a[0]), v1 = arg(a[1]);
    switch (routine) {
    case 0: {
        const int16_t r = k_xtins(v0, v1);
        if (r != 0 && r != -1) broken("k_xtins gives %d", r);
        break;
    }
    case 1: {
        const int16_t r = k_xtdel(v0);
        if (r != 0 && r != -1) broken("k_xtdel gives %d", r);
        break;
    }
    case 2: k_fetch(); break;
    case 3: k_iskey(); break;
    case 4: k_flush(); break;
    case 5:
        k_setctx(v0);
        if (k_getctx() != v0) broken("k_getctx gives %d after k_setctx(%d)", k_getctx(), v0);
        k_setctxfunc(contexts[a[1] % std::size(contexts)]);
        break;
    default: pc::kb_push(a[0], uint8_t(a[1] & 0x0F)); break; // a key typed ahead
    }
    const int16_t n = k_xtcount();
    if (n < 0 || n > 128 || k_xtsize() != 128) broken("k_xtcount %d, k_xtsize %d", n, k_xtsize());
}

// F1 with a context function that counts: called once, however the
// functions before it left (with an empty table and no key typed ahead,
// so that F1 and Enter arrive as themselves).
void context_still_called() {
    if (k_xtcount() != 0 || pc::kb_pending() != 0) return;
    k_setctxfunc(ctx_count);
    const int calls = context_calls;
    pc::kb_push(0x3B00);
    pc::kb_push(0x1C0D);
    if (k_fetch() != 0x000D || context_calls != calls + 1) broken("F1 did not reach the context function");
}

constexpr int video_routines = 15, keyboard_routines = 7, editors = 5;

void one_call() {
    const Call &c = run.call;
    const int r = c.routine % (video_routines + keyboard_routines + editors + 1);
    if (r < video_routines) return video_call(uint8_t(r), c.raw);
    if (r < video_routines + keyboard_routines) return keyboard_call(uint8_t(r - video_routines), c.raw);
    switch (r - video_routines - keyboard_routines) {
    case 0: return number(c.raw);
    case 1: return text(c.raw);
    case 2: return choice(c.raw);
    case 3: return picture(c.raw);
    case 4: return date(c.raw);
    default: return context_still_called();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t call_bytes = 13;
    if (size < 2) return 0;
    const Machine &m = machines[data[0] % std::size(machines)];
    if (!fresh::machine(m.kind, m.mode)) broken("the machine cannot be powered on");
    const size_t count = std::min<size_t>(data[1], (size - 2) / call_bytes);
    const uint8_t *p = data + 2;
    const size_t keys_at = 2 + count * call_bytes;

    host::Headless h;
    h.script = fuzz::keys_from(data + keys_at, size - keys_at);
    run = Run{};
    run.host = &h;
    context_calls = cursor_calls = 0;
    hooked = false;
    for (size_t i = 0; i < count; i++, p += call_bytes) {
        run.call.routine = p[0];
        for (int j = 0; j < 6; j++) run.call.raw[j] = uint16_t(p[1 + 2 * j] | p[2 + 2 * j] << 8);
        host::run(h, [] {
            try {
                one_call();
            } catch (const Thrown &) {
                // The context function threw; the call is left where it was.
            }
        });
    }
    return 0;
}
