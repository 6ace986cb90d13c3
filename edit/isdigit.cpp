// isdigit.cpp - 1 for the digits 0 to 9, else 0; a plain signed range test.
#include "edit/edit.h"

int16_t edit::isdigit(int16_t c) { return c >= 0x30 && c <= 0x39; }
