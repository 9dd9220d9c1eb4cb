// The nearest point of a polyline in the plane and in space.
#include "engine/tools/polyline_projection.h"

#include <cmath>

#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/tools/tool_services.h"

namespace krt {

namespace {

// The nearest point found for one segment, and how far the projected point lies from it.
struct SegmentFoot {
  double distance = 0, x = 0, y = 0;
};

// Enough for telling which end a foot is nearer to: on the line through both ends this sum grows
// in proportion to the true distance, so the comparison comes out the same without a square root.
double TaxicabDistance(double ax, double ay, double bx, double by) {
  return std::fabs(ax - bx) + std::fabs(ay - by);
}

// With clamp the foot stays between a and b; without it the foot may lie anywhere on the line
// through them.
SegmentFoot FootOnSegment2d(const Point3d& a, const Point3d& b, double x, double y, bool clamp) {
  SegmentFoot f;
  double t = 0;
  const int kind = clamp ? NearestPointOnSegment2d(a.x, a.y, b.x, b.y, x, y, &f.distance, &f.x, &f.y, &t)
                         : DistancePointToSegment2d(a.x, a.y, b.x, b.y, x, y, &f.distance, &f.x, &f.y, &t);
  // A segment of no length keeps its start as the foot.
  if (kind == kSegmentDegenerate) f.x = a.x, f.y = a.y;
  return f;
}

// Chooses between the bounded segment and its whole line. With ends extended, inner segments stay
// bounded. If (0,0)-(10,0) is the first of several segments, the point (-4,3) keeps its foot at
// (-4,0), but (12,3) has its line foot at (12,0), nearer the segment's end, and is brought back to
// (10,0).
SegmentFoot SegmentFoot2d(const Point3d* p, int count, int i, double x, double y, int mode) {
  const Point3d& a = p[i];
  const Point3d& b = p[i + 1];
  if (mode == kProjectLineFoot) return FootOnSegment2d(a, b, x, y, false);
  if (mode != kProjectEndsExtended) return FootOnSegment2d(a, b, x, y, true);
  const bool first = i == 0, last = i + 2 == count;
  if (!first && !last) return FootOnSegment2d(a, b, x, y, true);
  SegmentFoot f = FootOnSegment2d(a, b, x, y, false);
  // The first segment reaches back past its start only, the last forward past its end only.
  if (first && TaxicabDistance(f.x, f.y, b.x, b.y) < TaxicabDistance(f.x, f.y, a.x, a.y))
    f = FootOnSegment2d(a, b, x, y, true);
  // A foot nearer the start may lie before it, so it is computed again within the segment. One
  // that was already inside comes out unchanged.
  if (last && TaxicabDistance(f.x, f.y, a.x, a.y) < TaxicabDistance(f.x, f.y, b.x, b.y))
    f = FootOnSegment2d(a, b, x, y, true);
  return f;
}

// Without points there is nothing to project on: the result says so.
bool NoPoints(const Point3d* points, int count, PolylineProjection* out) {
  if (points && count >= 1) return false;
  if (out) *out = PolylineProjection{};
  return true;
}

}  // namespace

// For (0,0), (10,0), (10,10) and the point (13,4), segment 0 gives the foot (10,0) at distance 5
// and segment 1 gives (10,4) at distance 3, so 1 is returned. AlongToFoot is 10 + 4 = 14,
// AlongToPoint is 10 + 5 = 15 and Total is 20.
int ProjectPointOnPolyline2d(const Point3d* points, int count, double x, double y, int mode,
                             PolylineProjection* out) {
  PolylineProjection best;
  if (NoPoints(points, count, out)) return -1;
  // This start value is the whole answer for a single point, where the loop does not run;
  // otherwise the first segment replaces it.
  best.Segment = 0;
  best.Foot = {points[0].x, points[0].y, 0};
  best.Distance = CoordinateDistance2d(points[0].x, points[0].y, x, y);
  best.AlongToPoint = best.Distance;
  double walked = 0;
  for (int i = 0; i + 1 < count; ++i) {
    const SegmentFoot f = SegmentFoot2d(points, count, i, x, y, mode);
    const Point3d& a = points[i];
    // The strict comparison keeps the earlier segment on a tie, as at a vertex that two segments
    // share.
    if (i == 0 || f.distance < best.Distance) {
      best.Segment = i;
      best.Foot = {f.x, f.y, 0};
      best.Distance = f.distance;
      // Measured from the segment's start to the point itself, not to its foot.
      best.AlongToPoint = walked + CoordinateDistance2d(a.x, a.y, x, y);
      best.AlongToFoot = walked + CoordinateDistance2d(a.x, a.y, f.x, f.y);
    }
    // Added after the test, so that walked is the length up to the start of the segment being
    // tested.
    walked += Distance2d(a, points[i + 1]);
  }
  best.Total = walked;
  if (out) *out = best;
  return best.Segment;
}

// Works like the plane form but in space: kProjectSegment keeps the foot within the segment, other
// modes use the line through it. AlongToPoint is not computed here and keeps its default.
int ProjectPointOnPolyline3d(const Point3d* points, int count, const Point3d& point, int mode,
                             PolylineProjection* out) {
  PolylineProjection best;
  if (NoPoints(points, count, out)) return -1;
  best.Segment = 0;
  best.Foot = points[0];
  best.Distance = Distance3d(points[0], point);
  double walked = 0;
  for (int i = 0; i + 1 < count; ++i) {
    const Point3d& a = points[i];
    // A segment of no length keeps its start as the foot.
    Point3d foot = a;
    double d = Distance3d(a, point);
    if (mode == kProjectSegment)
      ProjectPointOnSegment3d(a, points[i + 1], point, &foot, &d, 1);
    else
      ProjectPointOnLine3d(a, points[i + 1], point, &foot, &d);
    if (i == 0 || d < best.Distance) {
      best.Segment = i;
      best.Foot = foot;
      best.Distance = d;
      best.AlongToFoot = walked + Distance3d(a, foot);
    }
    walked += Distance3d(a, points[i + 1]);
  }
  best.Total = walked;
  if (out) *out = best;
  return best.Segment;
}

// The short forms the element queries and the coordinate buffers call: nearest points of the
// segments.
int ProjectPointOnPolyline3d(const Point3d* points, int count, const Point3d& point, Point3d* foot,
                             double* distance) {
  // Without points the answer is -1 and foot and distance stay as the caller set them; otherwise
  // both pointers must be valid.
  PolylineProjection p;
  const int segment = ProjectPointOnPolyline3d(points, count, point, kProjectSegment, &p);
  if (segment >= 0) *foot = p.Foot, *distance = p.Distance;
  return segment;
}

// Only x and y of the point count, and the foot comes back with z 0. Without points segment is -1
// and the other fields keep their defaults.
PolylineFoot ProjectPointOnPolyline2d(const Point3d* points, int count, const Point3d& point) {
  PolylineProjection p;
  PolylineFoot result;
  result.segment = ProjectPointOnPolyline2d(points, count, point.x, point.y, kProjectSegment, &p);
  if (result.segment >= 0) result.foot = p.Foot, result.along = p.AlongToFoot;
  return result;
}

// The length from the first vertex to the nearest point on the polyline, so a point beyond the
// last vertex gives at most the full length.
double DistanceAlongPolyline2d(const Point3d* points, int count, const Point3d& point) {
  return ProjectPointOnPolyline2d(points, count, point).along;
}

}  // namespace krt
