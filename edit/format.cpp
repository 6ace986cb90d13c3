// format.cpp - a picture field's text: the raw characters merged into the
// picture, or its blank template (0 under a 9, space under an a) when raw is
// empty.
#include "edit/edit.h"

void edit::format(char *dest, const char *raw, const char *picture) {
    const bool empty = raw[0] == '\0';
    for (; *picture; picture++) {
        if (*picture == '9')
            *dest++ = empty ? '0' : *raw++;
        else if (*picture == 'a')
            *dest++ = empty ? ' ' : *raw++;
        else
            *dest++ = *picture;
    }
    *dest = '\0';
}
