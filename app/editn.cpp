// editn.cpp - the number prompt: the numeric editor in reverse video, with
// ALT-R ending the entry and reported as the restart key.
#include "app/app.h"

#include "edit/edit.h"
#include "kbd/kbd.h"
#include "video/video.h"

namespace app {

int16_t editn(double *value, int16_t width, int16_t decimals) {
    // The editor ends an entry on Up but not on ALT-R, so ALT-R arrives as
    // Up while it runs; the real Up key is disabled by main.
    k_xtins(key::alt_r, key::up);
    v_setattr(revattr);
    const int16_t r = edit::_editn(value, width, decimals, 0);
    v_setattr(attr);
    k_xtins(key::alt_r, key::alt_r);
    return r == key::up ? key::alt_r : 0;
}

} // namespace app
