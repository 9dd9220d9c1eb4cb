// The drawing colours by index, as every drawing means them: 0 the background's black, 1 to 9
// the named colours, then the hues by shade and the greys.
#pragma once

#include <cstdint>

namespace platform::dwgkit {

// 256 entries, 0xRRGGBB.
const uint32_t* KitStandardPalette();
// The index of 1 .. 255 whose colour lies nearest the true colour (0xRRGGBB).
int NearestPaletteIndex(uint32_t rgb);

}  // namespace platform::dwgkit
