// kbd.h - the Keyboard layer: keys through the BIOS keyboard service, the
// key translation table, the F1 context function and the last key.
//
// A key code is formed from the BIOS keystroke word: a key with a character
// gives the character alone (Enter 0x000D, y 0x0079), a key without one its
// scan code in the high byte (ALT-R 0x1300, F1 0x3B00, Up 0x4800). Integers
// are 16-bit signed as on the PC.
#pragma once

#include <cstdint>

int16_t k_fetch();      // next key, translated; waits for one; F1 may go to the context function
int16_t k_iskey();      // waiting keystroke's BIOS word (left waiting), 0 when none
void k_flush();         // discard waiting keystrokes (each through k_fetch)
int16_t k_lastkey();    // last key taken, before translation

int16_t k_xtins(int16_t key, int16_t value); // 0 set, -1 table full
int16_t k_xtdel(int16_t key);                // 0 freed, -1 not there
int16_t k_xtcount();                         // entries in use
int16_t k_xtsize();                          // 128

using ContextFunc = void (*)(int16_t context);
void k_setctx(int16_t context);
int16_t k_getctx();
// Null removes it. While it runs, F1 comes back from k_fetch as itself; the
// function is called again for the next F1 after it has left, by returning
// or by an exception (which goes on to k_fetch's caller).
void k_setctxfunc(ContextFunc f);

namespace kbd {

// The key codes that the library and the program act on, as k_fetch gives
// them.
namespace key {
constexpr int16_t backspace = 0x0008, enter = 0x000D, esc = 0x001B, space = 0x0020, alt_r = 0x1300, f1 = 0x3B00,
                  home = 0x4700, up = 0x4800, left = 0x4B00, right = 0x4D00, end = 0x4F00, down = 0x5000,
                  ins = 0x5200, del = 0x5300;
} // namespace key

// The layer's state as at program load, for tests that run many programs
// in one process.
void reset_state();

} // namespace kbd
