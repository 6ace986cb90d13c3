// flush.cpp - discard the waiting keystrokes, each taken through k_fetch so
// the last key and the context function see them.
#include "kbd/kbd.h"

void k_flush() {
    while (k_iskey() != 0) k_fetch();
}
