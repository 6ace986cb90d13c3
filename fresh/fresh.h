// fresh.h - a new machine: the PC powered on and every layer's state as at
// program load, for whatever runs the program or its library many times in
// one process (the replay tool, the tests, the fuzz targets).
#pragma once

#include "pc/pc.h"

#include <cstdint>

namespace fresh {

// The weighing program's, the editors', the Keyboard and the Video layers'
// state as at program load (a save buffer the program left open is given
// back), then the PC powered on with adapter `kind` in `mode`: memory,
// BIOS, keyboard queue and the run-time's heap afresh, no host plugged in.
// False, with the PC unchanged, when the adapter cannot show the mode.
bool machine(pc::Adapter kind = pc::Adapter::vga_colour, uint8_t mode = 3);

} // namespace fresh
