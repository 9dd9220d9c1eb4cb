// The current view of an instance drawn into a new monochrome bitmap, for the raster writers.
#pragma once

#include <cstdint>

#include "engine/attachments/dib_toolkit.h"
#include "engine/geometry/geometry_types.h"
#include "platform/window/window.h"

namespace krt {

// A packed 1-bit DIB (info header, two colours, rows bottom-up, padded to 4 bytes) of the
// instance's current view drawn at that pixel size; either size may be 0, then it follows from
// the other. None when it cannot be made; the caller owns the block.
PackedDib RenderViewToBitmap(int instance, int32_t width, int32_t height);

// Colour entry index of the instance's file: red from the low byte of the RGB value. Entry 255
// is the background and becomes the instance's background colour. 0, or -1 for an index outside
// 0-255 (nothing changes).
int StoreColorTableEntry(int instance, int index, uint32_t rgb);

// The box of the points in the current view's pixels (a drawing's own mapping for a drawing),
// z 0: low x, low y, 0, high x, high y, 0. No points give the empty box, from the largest
// corner to the smallest. 0, or -1 when there is no such instance to project in.
int GetProjectedRange(int instance, const Point3d* points, int count, double range[6]);

// Dialog 101 "Tiff Create", started with a DialogRequest: 1000 the width in pixels, 1095 "Create"
// (asks for the file and writes a group 4 TIFF of the view, the progress bar 1096 showing the
// writer's progress and 1097 "Processing" then "Complete"; the dialog stays open), 2 "Cancel".
platform::LRESULT TiffCreateDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);

}  // namespace krt
