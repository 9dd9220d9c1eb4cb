// What the display tells the element index about the instance's current view.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

// The current view's rotation matrix; the identity for an unrotated view.
void GetViewRotation(int instance, RotationMatrix* matrix);
// The current view's stored range (low x, y, z, high x, y, z); 0 when there is one.
int GetViewStoredRange(int instance, double range[6]);
// The design points of the window's corner pixels (0, 0), (width, height), (width, 0),
// (0, height), turned back from the view rotation; 0 when the view has a window. While a display
// list records, the corners stand a margin outside the window (the recording keeps that too).
int GetViewWindowCorners(int instance, Point3d corners[4]);

}  // namespace krt
