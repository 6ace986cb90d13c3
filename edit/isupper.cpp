// isupper.cpp - 1 for the letters A to Z, else 0.
#include "edit/edit.h"

int16_t edit::isupper(int16_t c) { return c >= 0x41 && c <= 0x5A; }
