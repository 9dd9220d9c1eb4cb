// The current view of an instance drawn into a new monochrome bitmap, for the raster writers.
#pragma once

#include <cstdint>

#include "engine/attachments/dib_toolkit.h"

namespace krt {

// A packed 1-bit DIB (info header, two colours, rows bottom-up, padded to 4 bytes) of the
// instance's current view drawn at that pixel size; either size may be 0, then it follows from
// the other. None when it cannot be made; the caller owns the block.
PackedDib RenderViewToBitmap(int instance, int32_t width, int32_t height);

}  // namespace krt
