// check.h - what the fuzz targets of the readers share: the input as the
// file's text, and stopping with a report when a rule is broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string text(const uint8_t *data, size_t size) { return std::string(reinterpret_cast<const char *>(data), size); }

// A rule was broken: say which, with the text it was broken on, and abort
// so that the fuzzer keeps the input.
[[noreturn]] inline void broken_on(const char *what, const std::string &detail) {
    std::fprintf(stderr, "broken rule: %s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace fuzz
