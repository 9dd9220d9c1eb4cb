// Where an IMAGE or WIPEOUT lies: its picture's rectangle from the insertion and the pixel
// vectors, and the outline its clip boundary (given in the picture's pixels) cuts from it.
#pragma once

#include <vector>

#include "platform/dwgkit/drawing_views.h"

namespace platform::dwgkit {

// Most clip-boundary vertices taken from one picture.
inline constexpr int kMaxClipVertices = 4096;

struct PicturePlacement {
  Point3 corner;             // the lower left corner of the picture's first pixel row (10)
  Point3 across, up;         // the whole picture's sides: u (11) times its width, v (12) its height
  int pixels_across = 0, pixels_up = 0;  // 13, 23
  std::vector<Point3> outline;  // the clipped outline, or the rectangle's corners
  bool clipped = false;
};

// The placement an IMAGE or WIPEOUT stores. A picture is cut by its boundary when its
// clipping is on (280); a wipeout's boundary is its outline whatever that says. A boundary of
// two points is the rectangle between them, one of fewer points than that leaves the rectangle.
PicturePlacement ViewPicturePlacement(const RecordView& v, bool wipeout);

// Whether the drawing's wipeouts show their frames (its WIPEOUTVARIABLES' 70; on without one).
bool WipeoutFramesShown(const Drawing& d);

}  // namespace platform::dwgkit
