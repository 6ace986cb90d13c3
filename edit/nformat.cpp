// nformat.cpp - a number's field text: "%*.*f" of the value, and when that
// is wider than the field only its last `width` characters.
#include "edit/state.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

void edit::nformat(double value, int16_t width, int16_t decimals) {
    const int w = std::clamp<int>(width, 0, int(sizeof state.workbuf) - 1);
    const int n = std::snprintf(nullptr, 0, "%*.*f", w, int(decimals), value);
    if (n < int(sizeof state.workbuf)) {
        std::snprintf(state.workbuf, sizeof state.workbuf, "%*.*f", w, int(decimals), value);
    } else {
        // Text that would not fit the work buffer is made aside; only its
        // tail is kept anyway.
        std::string text(size_t(n) + 1, '\0');
        std::snprintf(text.data(), text.size(), "%*.*f", w, int(decimals), value);
        std::memcpy(state.workbuf, text.data() + (n - w), size_t(w) + 1);
        return;
    }
    if (n > w) std::memmove(state.workbuf, state.workbuf + (n - w), size_t(w) + 1);
}
