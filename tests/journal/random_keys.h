// random_keys.h - the crash test's sessions of random keys, for every test
// that runs the weighing program on the keys an operator might press (the
// journal's crash test, the board following a journal).
#pragma once

#include "host/headless.h"
#include "keyscript/keyscript.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace crashkeys {

// Random keys, mostly those that take a lot forward, now and then ALT-R
// and the keys every prompt ignores.
inline std::vector<host::Key> random_keys(std::mt19937 &rng) {
    static const std::vector<std::pair<const char *, int>> vocabulary = {
        {"0", 6},      {"1", 6},     {"2", 6},      {"3", 4},       {"5", 4},   {"9", 3},     {".", 1},
        {"<enter>", 14}, {"y", 5},   {"n", 7},      {"Y", 1},       {"N", 1},   {" ", 2},     {"<bs>", 2},
        {"<del>", 1},  {"<left>", 1}, {"<home>", 1}, {"<ins>", 1},   {"<esc>", 1}, {"<up>", 1}, {"<alt-r>", 1},
        {"<f1>", 1},   {"x", 1},
    };
    int total = 0;
    for (const auto &v : vocabulary) total += v.second;
    std::string names;
    for (int n = std::uniform_int_distribution<int>(20, 160)(rng); n > 0; n--) {
        int pick = std::uniform_int_distribution<int>(0, total - 1)(rng);
        for (const auto &v : vocabulary)
            if ((pick -= v.second) < 0) {
                names += v.first;
                break;
            }
    }
    std::vector<host::Key> out;
    std::string error;
    keyscript::parse_keys(names, out, &error);
    return out;
}

} // namespace crashkeys
