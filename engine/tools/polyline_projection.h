// The nearest segment of a polyline to a point, in the plane and in space, as the measure and
// modify tools and the coordinate buffers project points onto stroked elements.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

// How each segment measures its distance to the point.
// The plane form: distance clamped to the segment, foot on its infinite line. The space form:
// foot on the infinite line and the distance to that line.
inline constexpr int kProjectLineFoot = 0;
// Both forms: the nearest point of the segment and the distance to it.
inline constexpr int kProjectSegment = 1;
// The plane form: inner segments as kProjectSegment; the first segment reaches past its start,
// the last past its end, else they too keep to the segment. The space form: as kProjectLineFoot.
inline constexpr int kProjectEndsExtended = 2;

struct PolylineProjection {
  int Segment = -1;
  Point3d Foot{};  // z 0 in the plane form
  double Distance = 0;
  // The polyline's length up to the segment's start plus the distance from that vertex to the
  // point (plane form only) and to the foot.
  double AlongToPoint = 0;
  double AlongToFoot = 0;
  double Total = 0;
};

// The segment nearest to (x, y), the earlier one of equally near ones; its index, -1 without
// points. One point is its own foot on segment 0. out may be null.
int ProjectPointOnPolyline2d(const Point3d* points, int count, double x, double y, int mode,
                             PolylineProjection* out);
// The same in space.
int ProjectPointOnPolyline3d(const Point3d* points, int count, const Point3d& point, int mode,
                             PolylineProjection* out);

}  // namespace krt
