// Points at a distance along a plane polyline, as the measure tools and the line-style strokers
// walk their paths.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

// FindPointAtDistance2d: the polyline is shorter than the distance.
inline constexpr int kDistancePastEnd = -5;

// The point at the distance along the polyline (z = 0) and the index from 0 of the segment it
// lies in; a distance that ends on a vertex gives the segment that ends there. The direction of
// the last segment visited, in degrees from 0 to below 360, goes to angle when one is given.
// kDistancePastEnd, with the last vertex (z = 0), when the polyline is shorter.
int FindPointAtDistance2d(const Point3d* points, int count, double distance, Point3d* out,
                          double* angle = nullptr);

}  // namespace krt
