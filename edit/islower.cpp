// islower.cpp - 1 for the letters a to z, else 0.
#include "edit/edit.h"

int16_t edit::islower(int16_t c) { return c >= 0x61 && c <= 0x7A; }
