// box.h - double-line box characters of code page 437 and lines built from
// them, made when the program is compiled.
#pragma once

#include <cstddef>

namespace app::box {

constexpr char top_left = '\xC9', top_right = '\xBB', bottom_left = '\xC8', bottom_right = '\xBC';
constexpr char horizontal = '\xCD', vertical = '\xBA', tee_left = '\xCC', tee_right = '\xB9';

// A zero-terminated line of W characters in static storage.
template <size_t W> struct Line {
    char s[W + 1];
};

// `left`, W - 2 horizontal bars, `right`.
template <size_t W> constexpr Line<W> rule(char left, char right) {
    Line<W> l{};
    l.s[0] = left;
    for (size_t i = 1; i + 1 < W; i++) l.s[i] = horizontal;
    l.s[W - 1] = right;
    return l;
}

// A vertical bar, `text` centred in the W - 2 columns between the bars
// (the odd blank, if any, on the right), a vertical bar.
template <size_t W> constexpr Line<W> centred(const char *text) {
    size_t n = 0;
    while (text[n]) n++;
    Line<W> l{};
    l.s[0] = vertical;
    for (size_t i = 1; i + 1 < W; i++) l.s[i] = ' ';
    const size_t from = 1 + (W - 2 - n) / 2;
    for (size_t i = 0; i < n; i++) l.s[from + i] = text[i];
    l.s[W - 1] = vertical;
    return l;
}

// A vertical bar, one blank, `text`, blanks up to the right bar.
template <size_t W> constexpr Line<W> flush_left(const char *text) {
    Line<W> l = centred<W>("");
    for (size_t i = 0; text[i]; i++) l.s[2 + i] = text[i];
    return l;
}

} // namespace app::box
