// headless.h - a host without a terminal, for tests and the replay tool:
// scripted keystrokes, a virtual clock, and every cell of the screen.
#pragma once

#include "pc/pc.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host {

struct Key {
    uint16_t word;     // BIOS keystroke word: scan code high, character low
    uint8_t shift = 0; // shift flags held with it
};

// Thrown out of the program when the script has run out while it waits for
// a key; `run` catches it. Nothing in the layers catches it.
struct Halt {};
// Thrown out of the program by its exit; `run` catches it.
struct Exit {
    int status;
};

class Headless : public pc::Host {
public:
    std::vector<Key> script;   // typed one key per wait, in order
    size_t next = 0;
    uint64_t clock = 0;        // virtual seconds slept
    uint64_t waits = 0;        // waits for a key and sleeps, counted
    // Called at every wait, before the wait's key is typed or its sleep
    // passes: "key" or "sleep" and the seconds.
    std::function<void(const char *what, unsigned seconds)> on_wait;

    void wait_key() override;
    void sleep(unsigned seconds) override;
    [[noreturn]] void exit(int status) override;
};

struct Outcome {
    bool exited = false; // the program ended by itself
    int status = 0;      // its exit status then
};

// Install `h` as the host and run `entry` until it waits for a key with the
// script used up (or ends by itself). The machine must be powered on.
Outcome run(Headless &h, void (*entry)());

// The screen as text: each row as UTF-8 (code page 437 glyphs), one line per row.
std::string screen_text();
// Row (1-based) of the screen as UTF-8.
std::string row_text(int row);
// Character and attribute at 1-based column and row of the active page.
uint8_t char_at(int x, int y);
uint8_t attr_at(int x, int y);

} // namespace host
