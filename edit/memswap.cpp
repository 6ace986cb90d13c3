// memswap.cpp - exchange two runs of n bytes, byte by byte from the first.
#include "edit/edit.h"

void edit::memswap(void *a, void *b, unsigned n) {
    auto *p = static_cast<unsigned char *>(a);
    auto *q = static_cast<unsigned char *>(b);
    for (unsigned i = 0; i < n; i++) {
        const unsigned char t = p[i];
        p[i] = q[i];
        q[i] = t;
    }
}
