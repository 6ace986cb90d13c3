// keylog.cpp - fuzz_keylog: the key log's reader on any bytes (the input is
// the file).
//
// Checked, for a log that reads:
//  - written back (its header and each key's line), it reads as the same
//    run, machine and keys, whole;
//  - cut to `whole` (what a resume keeps) it has the same keys, none torn;
//  - read on from a line end with the header in front, as the board reads
//    what was appended, it gives the keys after that line, torn the same.
#include "fuzz/check.h"
#include "journal/keylog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool same(const std::vector<journal::LoggedKey> &a, const std::vector<journal::LoggedKey> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].word != b[i].word || a[i].shift != b[i].shift || a[i].time != b[i].time) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text = fuzz::text(data, size);
    journal::KeyLog log;
    std::string why;
    if (!journal::parse_keylog(text, log, &why)) {
        if (why.empty()) fuzz::broken_on("a log refused without a reason", text);
        return 0;
    }
    if (log.whole > text.size() || log.whole == 0) fuzz::broken_on("the log's lines miscounted", text);
    const std::string header = journal::header_line(log.run, log.adapter, log.mode);
    if (text.compare(0, header.size(), header) != 0) fuzz::broken_on("the header reads otherwise than it is written", text);

    std::string written = header;
    for (const journal::LoggedKey &k : log.keys) written += journal::key_line(k);
    journal::KeyLog again;
    if (!journal::parse_keylog(written, again, &why) || again.run != log.run || again.adapter != log.adapter ||
        again.mode != log.mode || !same(again.keys, log.keys) || again.torn || again.whole != written.size())
        fuzz::broken_on("the log written back reads otherwise", written);

    journal::KeyLog cut;
    if (!journal::parse_keylog(text.substr(0, log.whole), cut, &why) || cut.torn || !same(cut.keys, log.keys))
        fuzz::broken_on("the log cut to its whole lines reads otherwise", text);

    // Read on from the line end in the middle of the keys.
    const size_t half = log.keys.size() / 2;
    size_t at = header.size();
    for (size_t i = 0; i < half; i++) at = text.find('\n', at) + 1;
    journal::KeyLog first, rest;
    if (!journal::parse_keylog(text.substr(0, at), first, &why) || !journal::parse_keylog(header + text.substr(at), rest, &why))
        fuzz::broken_on("the log read in two parts does not read", text);
    first.keys.insert(first.keys.end(), rest.keys.begin(), rest.keys.end());
    if (!same(first.keys, log.keys) || rest.torn != log.torn) fuzz::broken_on("the log read in two parts reads otherwise", text);
    return 0;
}
