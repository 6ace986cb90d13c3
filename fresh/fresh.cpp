// fresh.cpp - every layer reset, from the top down, then the power-on.
#include "fresh/fresh.h"

#include "app/app.h"
#include "edit/edit.h"
#include "kbd/kbd.h"
#include "video/video.h"

namespace fresh {

bool machine(pc::Adapter kind, uint8_t mode) {
    // The program's save buffer goes back to the heap before power-on
    // forgets the heap's blocks.
    app::reset_state();
    edit::reset_state();
    kbd::reset_state();
    video::reset_state();
    return pc::poweron(kind, mode);
}

} // namespace fresh
