// format.cpp - a picture field's text: the raw characters merged into the
// picture, or its blank template (0 under a 9, space under an a) when raw is
// empty. A raw text shorter than the picture's placeholders gives the blank
// of each place it does not reach.
#include "edit/edit.h"

void edit::format(char *dest, const char *raw, const char *picture) {
    for (; *picture; picture++) {
        if (*picture == '9')
            *dest++ = *raw ? *raw++ : '0';
        else if (*picture == 'a')
            *dest++ = *raw ? *raw++ : ' ';
        else
            *dest++ = *picture;
    }
    *dest = '\0';
}
