// isalpha.cpp - 1 for a letter of either case (lower case asked first), else 0.
#include "edit/edit.h"

int16_t edit::isalpha(int16_t c) { return edit::islower(c) || edit::isupper(c); }
