// session.h - kestavo with a journal on the headless host, in this process:
// a session types its keys and stops where they run out, as if the
// process had been killed there (the journal has written all it would).
#pragma once

#include "host/headless.h"
#include "journal/journal.h"
#include "pc/pc.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace session {

// The screen as the operator sees it: every cell, the cursor and its shape.
struct Screen {
    std::vector<uint16_t> cells;
    int cursor_x = 0, cursor_y = 0;
    uint16_t shape = 0;
    bool operator==(const Screen &) const = default;
};
Screen screen();

// Keys from a key script (keyscript/keyscript.h).
std::vector<host::Key> keys(const std::string &names);

// What kestavo's --first-ticket, --weigher and --scale give the journal.
// With a scale, each F3 the keyboard service hands over asks `zero` (which
// fails the test when it is not set).
struct Options {
    int first = 0;
    std::string weigher;
    bool scale = false;
    std::function<pc::Host::ZeroCheck()> zero;
    void (*heard)(const journal::Heard &) = nullptr; // the journal's steps told to it
};

// Open the journal in `dir`, start the program on it and type `keys`.
// Returns the journal's refusal, or "" when it ran; `status` is the
// pc::Stop's status when the program was stopped (0 if not).
// `on_wait` is the headless host's, called at each wait after the catch-up.
std::string run(const std::filesystem::path &dir, const std::vector<host::Key> &keys, int *status = nullptr,
                const std::function<void(const char *, unsigned)> &on_wait = {}, const Options &options = {});

// lots.csv without its time column and its hash column (which follow the
// clock and the journal's id); the key log's text.
std::string lots(const std::filesystem::path &dir);
// A journal's CSV text without its hash column, where it has one.
std::string without_hash(const std::string &text);
std::string keylog(const std::filesystem::path &dir);

// A folder of its own for the test, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
};

} // namespace session
