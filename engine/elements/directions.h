// Directions of plane vectors, as the element builders and the geometry routines measure them.
#pragma once

namespace krt {

// The direction of the vector from (x0, y0) to (x1, y1) in degrees, 0 to below 360; 0 when the
// two points are the same.
double VectorAngleDegrees(double x0, double y0, double x1, double y1);

}  // namespace krt
