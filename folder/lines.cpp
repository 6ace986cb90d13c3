// lines.cpp - a journal file's lines, with the torn-line rule.
#include "folder/lines.h"

namespace folder {

bool read_lines(std::string_view text, const LineRule &rule, const LineFn &each, Lines &out) {
    // Offsets in `text` begin at 0 while `whole` runs on from earlier calls: with 10 held and
    // "ab\nc" given, `whole` ends at 13 and the "c" is torn.
    const size_t base = out.whole;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        out.count++;
        if (end == std::string_view::npos) { // no line end: cut short
            out.torn = true;
            out.torn_why = "no line end";
            return true;
        }
        std::string_view line = text.substr(at, end - at);
        if (rule.drop_cr && line.ends_with('\r')) line.remove_suffix(1);
        std::string wrong;
        if (!each(line, out.count, &wrong)) {
            out.count--;
            return false;
        }
        at = end + 1;
        // `at` is already past the LF here, so this holds for the last line alone. Returning now
        // leaves `whole` before that line and keeps it out of `bad`.
        if (!wrong.empty() && rule.bad_last_torn && at == text.size()) {
            out.torn = true;
            out.torn_why = wrong;
            return true;
        }
        if (!wrong.empty()) out.bad.emplace_back(out.count, wrong);
        out.whole = base + at;
    }
    return true;
}

} // namespace folder
