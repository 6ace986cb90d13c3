// harness.h - runs one editor on the headless host with a key script and
// reads back the field, the cursor and its shape.
#pragma once

#include "edit/edit.h"
#include "fresh/fresh.h"
#include "host/headless.h"
#include "kbd/kbd.h"
#include "keyscript/keyscript.h"
#include "pc/pc.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace harness {

// The field's place and attribute, and a cursor shape of the caller's that
// every exit must give back.
constexpr int16_t fx = 10, fy = 5, fattr = 112;
constexpr int16_t caller_shape = 0x0B0C;
constexpr uint16_t hidden = 0x2000, normal = 0x0607, block = 0x0007; // a VGA's shapes

// The cursor when the editor waited for a key: after the keys before it.
struct Wait {
    int x, y;
    uint16_t shape;
    std::vector<uint16_t> bottom; // the cells of the screen's bottom row
};

// The cells (character low, attribute high) of a row.
inline std::vector<uint16_t> row_cells(int y) {
    const pc::Screen s = pc::screen();
    std::vector<uint16_t> v;
    for (int x = 0; x < s.cols; x++) v.push_back(pc::cell(s, x, y - 1));
    return v;
}

struct Ran {
    bool returned = false;  // the editor came back (did not wait past the script)
    size_t typed = 0;       // keys of the script taken
    std::vector<Wait> waits;
    int x = 0, y = 0;       // cursor afterwards
    uint16_t shape = 0;
};

inline std::function<void()> &body() {
    static std::function<void()> f;
    return f;
}

// Run `editor` at the field's place with the script's keys.
inline Ran run(const std::string &script, const std::function<void()> &editor) {
    host::Headless h;
    h.script = keyscript::keys_of(script);
    Ran out;
    h.on_wait = [&out](const char *, unsigned) {
        const pc::Screen s = pc::screen();
        out.waits.push_back({s.cursor_x + 1, s.cursor_y + 1, s.shape, row_cells(s.rows)});
    };
    body() = [&] {
        v_gotoxy(fx, fy);
        v_setattr(fattr);
        v_setshape(caller_shape);
        editor();
        out.returned = true;
    };
    host::run(h, [] { body()(); });
    const pc::Screen s = pc::screen();
    out.typed = h.next;
    out.x = s.cursor_x + 1;
    out.y = s.cursor_y + 1;
    out.shape = s.shape;
    return out;
}

// `n` cells of the field's row from the field's start, as text.
inline std::string field(int n, int from = fx) {
    std::string s;
    for (int x = from; x < from + n; x++) s += char(host::char_at(x, fy));
    return s;
}

// A fresh machine and every layer as at program load.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fresh::machine());
    }
    // The editor came back with every key taken and the caller's shape set.
    static void expect_done(const Ran &r, const std::string &script) {
        EXPECT_TRUE(r.returned);
        EXPECT_EQ(r.typed, keyscript::keys_of(script).size());
        EXPECT_EQ(r.shape, caller_shape);
    }
};

} // namespace harness
