// cursor.cpp - cursor requests: block, hidden, normal, save and restore,
// with the shapes for the adapter in use, and the hook that can take
// chosen requests over.
#include "video/state.h"

namespace {

int16_t block_shape(int16_t adapter) {
    if (adapter == 0) return 0x000D;
    if (adapter == 2 || adapter == 3) return 0x001E;
    return 0x0007; // a VGA takes the colour graphics adapter's lines
}

int16_t normal_shape(int16_t adapter) {
    if (adapter == 0) return 0x0C0D;
    if (adapter == 2 || adapter == 3) {
        // Two lines above the bottom of the character cell the BIOS reports.
        const uint16_t height = video::bios(0x1130).cx;
        return int16_t(uint16_t(height - 2) << 8);
    }
    return 0x0607;
}

} // namespace

using namespace video::cursor;

void v_cursor_call(int16_t op, const CursorArgs &args) {
    if (op == hook) {
        video::state.cursorhook = args.hook(0);
        video::state.hookmask = video::state.cursorhook ? args.integer(1) : int16_t(0);
        return;
    }
    if (video::state.cursorhook && (video::state.hookmask & op)) {
        video::state.cursorhook(op, args);
        return;
    }
    const int16_t adapter = v_aa();
    switch (op) {
    case block: v_setshape(block_shape(adapter)); break;
    case hide: v_setshape(0x2000); break;
    case normal: v_setshape(normal_shape(adapter)); break;
    case save:
        if (int16_t *to = args.pointer(0)) *to = v_getshape();
        break;
    case restore: v_setshape(args.integer(0)); break;
    default: break; // combined bits and other values do nothing of their own
    }
}
