// text.cpp - fuzz_text: the one check of a text that is kept or printed
// (a weigher, a void's reason, the site file's names) and the form in which
// kestavo-report shows any text, on any bytes.
//
// Checked:
//  - each code point read is the one UTF-8 form of itself (the bytes it
//    was read from, written back), never a surrogate or past U+10FFFF;
//  - a text the check passes is shown as it is;
//  - whatever the bytes, what is shown passes the check, and a text of
//    lines keeps its line ends.
#include "cli/text.h"
#include "fuzz/check.h"
#include "host/cp437.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string s = fuzz::text(data, size);
    for (size_t i = 0; i < s.size();) {
        const size_t at = i;
        uint32_t cp = 0;
        if (!cli::next_code_point(s, i, cp)) {
            if (i != at) fuzz::broken_on("a code point refused, yet read past", s);
            i++;
            continue;
        }
        std::string again;
        host::append_utf8(again, char32_t(cp));
        if (again != s.substr(at, i - at) || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
            fuzz::broken_on("a code point read from bytes that are not its UTF-8", s.substr(at, i - at));
    }
    const std::string shown = cli::printable(s);
    if (cli::text_fault(s, s.size()).empty() && shown != s) fuzz::broken_on("a good text not shown as it is", s);
    if (const std::string fault = cli::text_fault(shown, shown.size()); !fault.empty() && fault != "is empty")
        fuzz::broken_on(("what is shown " + fault).c_str(), shown);
    const std::string lines = cli::printable_lines(s);
    if (std::count(lines.begin(), lines.end(), '\n') != std::count(s.begin(), s.end(), '\n'))
        fuzz::broken_on("a text's line ends not kept", s);
    return 0;
}
