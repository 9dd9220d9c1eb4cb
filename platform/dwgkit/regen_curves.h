// Curves through points: the cubic a spline of fit points only means, and a leader's spline
// path through its vertices.
#pragma once

#include <vector>

#include "platform/dwgkit/drawing_views.h"

namespace platform::dwgkit {

// The C2 cubic through the points by their chord lengths, its end directions the tangents given
// (null: the direction the five points nearest that end give), `steps` points a span. Repeated points count once; fewer than three points
// give the points as they are.
std::vector<Point3> FitCurve(const std::vector<Point3>& points, const Point3* start_tangent,
                             const Point3* end_tangent, int steps);

}  // namespace platform::dwgkit
