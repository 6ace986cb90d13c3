// keydecode.h - terminal input turned into PC keystrokes.
//
// The terminal host reads input events from ncurses (wide characters and
// key codes, as wget_wch gives them: in every locale a character is
// decoded from the locale's character set, UTF-8 or Latin-1 or any other,
// by the C library) and hands each one here with the time it arrived; out come BIOS keystroke words (scan code high, character low)
// with the shift flags the BIOS would report for them, as on a PC with a US
// keyboard. Nothing here reads the terminal, so the whole table and the Esc
// timing can be driven by tests.
//
// Alt combinations reach a terminal program as Esc followed by the key
// (never as an 8-bit meta character: in a locale of 8-bit characters a
// byte with the high bit set is a letter such as ò or é). An Esc is
// therefore held back for a short while: if another event follows within
// `esc_wait_ms` the two are one Alt keystroke, otherwise the Esc was pressed
// on its own.
//
// Keys that ncurses does not know for the terminal reach us as their bytes:
// Esc, then `[` (CSI) or `O` (SS3), parameters, intermediates and a final
// byte. The terminal's answers to the device attributes come the same way
// and are no keys: PuTTY's secondary one (xterm 136) tells its Ctrl with an
// arrow, a plain `ESC [ D` that other terminals send for the arrow alone,
// from the arrow. Once Esc and `[` or `O` have arrived, the rest of the sequence is
// waited for up to `sequence_wait_ms` from its last byte (a slow link splits
// it), read by that grammar, consumed whole and mapped to the PC key it
// stands for in any of the forms xterm, PuTTY, rxvt, screen, tmux, the Linux
// console, the VT220 and st (whose Ins and Del in the numeric keypad mode
// are `ESC [ 4 h` and `ESC [ P`) send. A complete sequence that stands for
// no key is dropped whole (qterminal's `ESC [ O` and a letter with it); so is one cut short by another key or by the wait. Esc and
// `[` or `O` alone at the end of the wait are Alt-[ and Alt-O. An Esc before
// a sequence is Alt with its key.
//
// A character is a character: one that code page 437 has arrives as its
// code page 437 byte with scan code 0 (as a PC gives a character typed with
// Alt and the number pad), one that it lacks is dropped. A lone LF is
// Enter: in raw mode nothing turns Enter's CR into it, so it comes from a
// keypad Enter that sends LF (alacritty's) or from Ctrl-J, of no use here.
#pragma once

#include <cstdint>
#include <vector>

namespace host::keydecode {

constexpr int esc_wait_ms = 25;
constexpr int sequence_wait_ms = 500;

// One event as wget_wch returned it.
struct Event {
    bool key = false;           // true: `value` is a KEY_ code (KEY_CODE_YES)
    uint32_t value = 0;         // the key code or the wide character
    const char *name = nullptr; // keyname() of a key code: how keys that the
                                // terminal defines at run time (kLFT5, ...) are told
    const char *sequence = nullptr; // keybound() of a key code: the bytes it stands for
};

struct Keystroke {
    uint16_t word;  // BIOS keystroke word
    uint8_t shift;  // pc::shift_* flags held for it
    bool operator==(const Keystroke &) const = default;
};

inline Event character(uint32_t c) { return Event{false, c, nullptr}; }
inline Event keycode(uint32_t code, const char *name = nullptr, const char *sequence = nullptr) {
    return Event{true, code, name, sequence};
}

// Decode `e`, which arrived at `now_ms` (any monotonic clock in
// milliseconds); the keystrokes it completes are returned in order. A key
// code whose sequence is one whole escape sequence is read from that
// sequence, as if its bytes had come: terminfo numbers the modified
// function keys differently for each family (rxvt's Ctrl-F1 is its F23).
std::vector<Keystroke> feed(const Event &e, int64_t now_ms);
// No event has arrived up to `now_ms`: a held Esc whose wait is over is
// given out as a lone Esc, a sequence whose wait is over is ended.
std::vector<Keystroke> tick(int64_t now_ms);
// Milliseconds from `now_ms` until tick() has an Esc or a sequence to decide
// (0 when it is due), or -1 when nothing is held.
int wait_ms(int64_t now_ms);
// The terminal's answer to the primary device attributes (ESC [ ? ... c)
// has come since the last reset.
bool answered();
// Forget what is held, and what the terminal answered.
void reset_state();

} // namespace host::keydecode
