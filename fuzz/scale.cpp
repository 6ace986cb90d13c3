// fuzz_scale - the scale indicator's parsers on any bytes from the line:
// the first byte picks the format and the size of the pieces the rest
// arrives in. Whatever arrives, a reading is whole and finite, the same
// bytes give the same readings (and the same damage after the last) however
// they are cut up, and what may go
// into a field is digits no wider than the field. A zero check (F3) takes
// only a steady, sound, gross reading of the unit asked for (any known one
// when none is) that is 0 or has the centre-of-zero flag, waits only while
// a sound reading is in motion, and a weight it takes is one a field takes
// as 0 unless the flag alone made it.
#include "scale/scale.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Parsed {
    std::vector<scale::Reading> readings;
    bool damaged = false;
    bool operator==(const Parsed &) const = default;
};

Parsed parse(scale::Format f, const uint8_t *data, size_t n, size_t piece) {
    scale::Parser p;
    scale::reset(p, f);
    Parsed out;
    for (size_t at = 0; at < n; at += piece)
        scale::feed(p, reinterpret_cast<const char *>(data) + at, std::min(piece, n - at), out.readings);
    out.damaged = p.damaged;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const scale::Format f = scale::Format(data[0] & 3);
    const size_t piece = size_t((data[0] >> 2) % 23 + 1);
    const Parsed whole = parse(f, data + 1, size - 1, size);
    if (parse(f, data + 1, size - 1, piece) != whole) std::abort(); // a reading that depends on the cuts
    for (const scale::Reading &r : whole.readings) {
        if (!std::isfinite(r.weight) || std::fabs(r.weight) >= 1e10) std::abort();
        for (scale::Unit asked : {scale::Unit::other, scale::Unit::lb, scale::Unit::kg}) {
            const scale::Verdict v = scale::judge_zero(r, asked);
            const bool steady = !r.motion || r.fault;
            if ((v == scale::Verdict::wait) != !steady) std::abort(); // waits exactly while a sound reading moves
            if (v != scale::Verdict::take) continue;
            if (r.fault || !r.gross || r.unit == scale::Unit::other || (asked != scale::Unit::other && r.unit != asked))
                std::abort(); // a zero check taken from what shows no zero
            if (r.weight != 0 && !r.centre_zero) std::abort();
            std::string digits;
            if (r.weight == 0 && (scale::judge(r, asked, 5, &digits) != scale::Verdict::take || digits != "0"))
                std::abort(); // the same reading typed into a field is not 0
        }
        for (int width : {4, 5}) {
            std::string digits;
            if (scale::judge(r, scale::Unit::other, width, &digits) != scale::Verdict::take) continue;
            if (digits.empty() || int(digits.size()) > width) std::abort();
            for (char c : digits)
                if (c < '0' || c > '9') std::abort();
        }
    }
    return 0;
}
