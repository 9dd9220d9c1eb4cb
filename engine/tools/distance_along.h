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

// FindPointAtDistance3d: the polyline is shorter than the distance.
inline constexpr int kDistance3dPastEnd = 1;

// The direction record FindPointAtDistance3d fills for the segment that holds the point.
struct DistanceDirection {
  double angle = 0;
};

// As FindPointAtDistance2d with lengths and interpolation in space: 0, or kDistance3dPastEnd
// with the last vertex when the polyline is shorter. The direction in the plane of the segment
// found goes to direction when one is given; past the end it is left as it was.
int FindPointAtDistance3d(const Point3d* points, int count, double distance, Point3d* out,
                          DistanceDirection* direction = nullptr);

}  // namespace krt
