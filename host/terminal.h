// terminal.h - the emulated PC on a real terminal (ncursesw).
//
// The screen is presented at every wait of the program, the terminal's
// keys become BIOS keystrokes (keydecode.h), and the terminal is put back
// as it was however the process ends: Ctrl-C (status 130), SIGTERM, SIGHUP,
// SIGINT or SIGQUIT (128 plus the signal's number), the terminal going away
// (129, as for a hang-up) or the program's own exit (its status, with the
// final screen's text left on the normal screen).
#pragma once

#include "pc/pc.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace host {

// A scale indicator beside the keyboard: every wait of the terminal also
// watches its descriptor, F2 at a field that takes a weight asks it for one
// and F3 for a zero check, while keys go on being read. With none attached
// F2 and F3 are keys as any.
struct Indicator {
    int (*fd)();                               // to watch now, -1 for none
    void (*ready)(short revents, int64_t now_ms); // the wait saw it ready
    void (*start)(int width, int64_t now_ms);  // F2: begin taking a weight
    int (*pending)(int64_t now_ms);            // the longest wait before asking again; -1 done
    const std::string &(*result)();            // then: the digits, "" for none (the bell rings)
    void (*start_zero)(int64_t now_ms);        // F3: begin a zero check
    // Once pending() is done: whether the scale was at zero, with its
    // reading and unit (lb or kg); false rings the bell.
    bool (*zero)(double *weight, std::string *unit);
};

// A device read beside the keyboard the whole time kestavo runs (an EID tag
// reader): every wait also watches its descriptor, and what it says of
// itself is shown below the PC's screen on a terminal with a row more,
// else in the terminal's title where it has one. The PC's screen is as it
// is without it.
struct Reader {
    int (*fd)();                                  // to watch now, -1 for none
    void (*ready)(short revents, int64_t now_ms); // the wait saw it ready
    int (*service)(int64_t now_ms);               // at every wait: the longest it may last, -1 no limit
    std::string (*status)();                      // the line to show
    bool (*ring)();                               // true once for each time the bell should ring
};

// The terminal host: everything it keeps about the terminal (the settings
// before, curses, colours, cursor styles, what is shown, the caught signal's
// mask) lives in one of these, from open() until it is destroyed, which puts
// the terminal back. One at a time per process: ncurses has one current
// screen.
class Terminal final : public pc::Host {
public:
    struct Options {
        const char *type = nullptr;    // the terminal type (null: $TERM)
        bool catch_signals = true;     // end on SIGTERM, SIGHUP, SIGINT, SIGQUIT (the process's)
        // Where to write the trace, null for none: one line per event, each
        // after the milliseconds since the start: the terminal's type, size
        // and colours; every read of the terminal's bytes (in hex); each
        // event ncurses made of them (a character, or a key code with its
        // name and the bytes terminfo has for it); each PC keystroke word
        // and its shift flags handed to the program; the bytes each
        // refresh sent (never what the screen shows); resizes and the end.
        FILE *trace = nullptr;
    };
    // Takes on the terminal read through `in` and written through `out`
    // (both the same terminal): raw mode, keypad, Alt as Esc, colours, the
    // key decoder reset.
    // Null with `error` (one line) when the terminal's type is unknown.
    static std::unique_ptr<Terminal> open(FILE *in, FILE *out, const Options &options, std::string *error);
    ~Terminal() override; // restore(), then ncurses' screen freed
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Whether the terminal shows colours (adapter_for chooses a colour
    // adapter then).
    bool colours() const;
    void attach_indicator(const Indicator *indicator);
    void attach_reader(const Reader *reader);
    // The terminal as it was before open(): curses ended, the cursor style,
    // Alt modes and the tty's settings put back. Once; later calls do nothing.
    void restore();
    // The process ends with `status`: written to the trace, the terminal
    // put back, then exit.
    [[noreturn]] void end(int status);

    void wait_key() override;
    void poll() override;
    void sleep(unsigned seconds) override;
    [[noreturn]] void exit(int status) override;
    std::optional<std::string> weigh(int width) override;
    std::optional<ZeroCheck> zero_check() override;

    struct State; // terminal.cpp

private:
    explicit Terminal(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The terminal of standard input and output, for the rest of the process
// (never destroyed: the process ends on it, put back), with signals
// caught and `trace` (null: none). Without a terminal on standard input
// and output, or on one whose type ncurses does not know, this says so,
// after `name`, and exits with 2.
Terminal &open_process_terminal(const char *name, FILE *trace = nullptr);

// The adapter for a terminal: `adapter` where given, else a VGA with
// colours, or on a terminal without colours the monochrome adapter (a VGA
// with a monochrome display for a `mode` other than 7; -1: none asked).
pc::Adapter adapter_for(const Terminal &terminal, std::optional<pc::Adapter> adapter, int mode);

// Run `entry` on `terminal`, which the caller has plugged in as the PC's
// host (or behind a host of its own), and end the process as described
// above; a pc::Stop thrown through the program ends it with its status
// and message, anything else with 70. `name` is used in messages.
[[noreturn]] void run(Terminal &terminal, const std::function<void()> &entry, const char *name);

// The whole start of a program without a journal: the process's terminal
// opened, the PC powered on once with `adapter` in `mode` (mode -1: the
// adapter's home mode, 7 on the monochrome displays, else 3), which the
// caller has made sure it can show, or the adapter the terminal chooses
// (adapter_for), the terminal plugged in and `entry` run on it.
[[noreturn]] void run_on_terminal(void (*entry)(), const char *name, std::optional<pc::Adapter> adapter = {},
                                  int mode = -1, FILE *trace = nullptr);

} // namespace host
