// random_keys.h - the crash test's sessions of random keys, for every test
// that runs the weighing program on the keys an operator might press (the
// journal's crash test, the board following a journal), and how many of
// them a journal took (the crash tests, of the journal and of the tags).
#pragma once

#include "host/headless.h"
#include "journal/keylog.h"
#include "keyscript/keyscript.h"

#include <gtest/gtest.h>

#include <filesystem>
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

// How many of `keys` the journal in `dir` has taken: the key log holds the
// keys of its run, which began after the run before it ended with ALT-R.
inline size_t taken(const std::filesystem::path &dir, const std::vector<host::Key> &keys) {
    journal::KeyLog log;
    std::string error;
    if (!std::filesystem::exists(dir / "keys.log")) return 0;
    EXPECT_TRUE(journal::read_keylog((dir / "keys.log").string(), log, &error)) << error;
    size_t start = 0;
    for (int ended = 0; ended < log.run - 1 && start < keys.size(); start++) ended += keys[start].word == 0x1300;
    for (size_t i = 0; i < log.keys.size(); i++)
        EXPECT_TRUE(start + i < keys.size() && log.keys[i].word == keys[start + i].word) << "key " << i;
    return start + log.keys.size();
}

} // namespace crashkeys
