// upper.cpp - a lower-case letter turned to upper case; anything else as given.
#include "edit/edit.h"

int16_t edit::upper(int16_t c) { return c >= 0x61 && c <= 0x7A ? int16_t(c - 0x20) : c; }
