// edit.h - field editors for one field at the cursor, and the character
// classes they use.
//
// Each editor takes its field's place from the cursor and draws in the
// current attribute; the screen cells are the edit buffer. It returns the
// key code that ended the entry: Enter 0x000D, Up 0x4800 or Down 0x5000
// after storing, Esc 0x001B when abandoned, 0 for showonly 1. Keys come
// through k_fetch, so the key translation table applies. One editor runs at
// a time: they share one working state.
//
// The names are the library's own; they live in a namespace because the
// leading-underscore names and the character classes are the C library's
// at global scope.
#pragma once

#include <cstdint>

namespace edit {

int16_t _editn(double *value, int16_t width, int16_t decimals, int16_t showonly);
int16_t _editc(char *text, int16_t width, int16_t showonly);
int16_t _editl(char **list, int16_t *choice, int16_t showonly); // list ends with an empty string
int16_t _editp(char *raw, char *picture, int16_t showonly);     // picture: 9 digit, a letter
int16_t _editd(char *date, int16_t showonly);                   // date: "" or YYYYMMDD

void format(char *dest, const char *raw, const char *picture);
int16_t isleap(int16_t year);
int16_t ndays(int16_t month);
void memswap(void *a, void *b, unsigned n);

// Character classes of 16-bit key codes: plain ASCII range tests, signed
// (0x8000 and up are negative and in no class).
int16_t isdigit(int16_t c);
int16_t islower(int16_t c);
int16_t isupper(int16_t c);
int16_t isalpha(int16_t c);
int16_t upper(int16_t c);

// The editors' shared state as at program load, for tests that run many
// programs in one process.
void reset_state();

} // namespace edit
