// time.cpp - the journal's times read.
#include "folder/time.h"

#include <cctype>

namespace folder {

bool is_local_time(std::string_view s) {
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd+dd:dd";
    if (s.size() != shape.size()) return false;
    for (size_t i = 0; i < s.size(); i++) {
        const char want = shape[i];
        // The '+' of the shape stands for either sign. The cast is needed because isdigit is
        // undefined for a negative char.
        if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i]))
                        : want == '+' ? s[i] != '+' && s[i] != '-' : s[i] != want)
            return false;
    }
    return true;
}

std::time_t time_of(std::string_view s) {
    if (!is_local_time(s)) return -1;
    auto n = [&](size_t at, size_t len) {
        int v = 0;
        // The shape was checked first, so only digits come here.
        for (char c : s.substr(at, len)) v = v * 10 + (c - '0');
        return v;
    };
    std::tm tm{};
    tm.tm_year = n(0, 4) - 1900;
    tm.tm_mon = n(5, 2) - 1;
    tm.tm_mday = n(8, 2);
    tm.tm_hour = n(11, 2);
    tm.tm_min = n(14, 2);
    tm.tm_sec = n(17, 2);
    const long offset = (n(20, 2) * 60L + n(23, 2)) * 60L;
    // timegm takes the fields as UTC, whatever the machine's zone, so the offset is taken off:
    // 14:03:51+01:00 less 3600 seconds is 13:03:51 UTC.
    return timegm(&tm) - (s[19] == '-' ? -offset : offset);
}

} // namespace folder
