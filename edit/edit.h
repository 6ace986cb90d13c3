// edit.h - field editors for one field at the cursor, and the character
// classes they use.
//
// Each editor takes its field's place from the cursor and draws in the
// current attribute; the screen cells are the edit buffer. It returns the
// key code that ended the entry: Enter 0x000D, Up 0x4800 or Down 0x5000
// after storing, Esc 0x001B when abandoned, 0 for showonly 1. Keys come
// through k_fetch, so the key translation table applies; a context function
// that F1 runs meanwhile may leave the cursor anywhere, and the editor puts
// it back where it was. One editor runs at a time: they share one working
// state.
//
// The names are the library's own; they live in a namespace because the
// leading-underscore names and the character classes are the C library's
// at global scope.
#pragma once

#include <cstdint>

namespace edit {

// A width of 0 or less is a field of no cells: it holds no number, and
// accepting stores 0.
int16_t _editn(double *value, int16_t width, int16_t decimals, int16_t showonly);

// Text: room for width + 1 bytes; accepting stores the field's characters.
// A width of 0 or less is a field of no cells (accepting stores ""), and a
// field reaching past column 32767 ends there.
int16_t _editc(char *text, int16_t width, int16_t showonly);

// The list ends with an empty string. An empty list (the end first) shows
// nothing and returns at once, Esc (0 for showonly 1), with the choice
// unchanged; an index outside the list at entry starts at the first entry
// (and is stored only on acceptance, as always).
int16_t _editl(char **list, int16_t *choice, int16_t showonly);

// Picture: 9 a digit, a a letter, anything else a literal. A picture longer
// than the work buffer's 159 characters, or than the columns the cursor can
// reach from the field's start (up to column 256), is cut to them. A raw
// value shorter than the placeholders is taken as padded with blanks (0
// under a 9, space under an a); on acceptance raw receives one character
// per placeholder of the picture as cut, so it needs room for those.
int16_t _editp(char *raw, char *picture, int16_t showonly);

// Date: "" or YYYYMMDD, in a buffer of nine bytes. A date of 1 to 7
// characters is shown and edited as if padded with 0s to eight. Esc always
// gives the caller's date back exactly as it was at entry.
int16_t _editd(char *date, int16_t showonly);

// The field text of raw under picture into dest (room for the picture's
// length plus one); raw "" gives the blank template, and a raw text shorter
// than the placeholders gives the blank of each place it does not reach.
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
