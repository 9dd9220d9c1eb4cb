/*
 * Computes plane and space constructions: line crossings, parallel offsets, planes, circles and
 * arcs through points, and clipping to a rectangle. Results come back through pointers beside a
 * status code, so callers check the code before using them. The space versions of the circle and
 * arc routines build a frame from the points, project into it, solve the problem with the plane
 * routine and hand the axes back as matrix columns. UpdateViewDisplayDepth is the one that changes
 * stored state, the clip planes of an instance's current view.
 */
#include "engine/geometry/intersections.h"

#include <algorithm>
#include <cmath>

#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/elements/directions.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"

namespace krt {
namespace {

// Compared mostly with squared lengths, where it stands for a length of about 0.00003.
constexpr double kZeroTolerance = 1e-9;

Point3d Minus(const Point3d& a, const Point3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Point3d FrameRow(const RotationMatrix& frame, int row) {
  return {frame.at(row, 0), frame.at(row, 1), frame.at(row, 2)};
}

// Frames are stored as rows z, y, x; callers get x, y and z as columns.
RotationMatrix AxesAsColumns(const RotationMatrix& frame) {
  // Row 2 becomes column 0 and row 0 becomes column 2, so a frame with rows (0,0,1), (0,1,0),
  // (1,0,0) yields the identity.
  RotationMatrix m;
  for (int r = 0; r < 3; ++r) {
    m.at(r, 0) = frame.at(2, r);
    m.at(r, 1) = frame.at(1, r);
    m.at(r, 2) = frame.at(0, r);
  }
  return m;
}

// Twice the signed area of the triangle, the determinant the circle routines test.
double CircleDeterminant(const Point3d& p1, const Point3d& p2, const Point3d& p3) {
  // Positive when the points turn counterclockwise and 0 when they are collinear. (0,0), (1,0),
  // (0,1) give 2, and the reverse order gives -2.
  return 2 * ((p2.x - p1.x) * (p3.y - p2.y) - (p2.y - p1.y) * (p3.x - p2.x));
}

// The offset segment of Pi-Pi+1, or false for a segment of no length.
bool OffsetSegment(const Point3d& p, const Point3d& q, double distance, Point3d* a, Point3d* b) {
  double length = CoordinateDistance2d(p.x, p.y, q.x, q.y);
  // Also keeps the divisions below from dividing by 0.
  if (length == 0) return false;
  // A positive distance moves the segment to the right of its direction: (0,0)-(10,0) at distance
  // 2 goes to y = -2.
  double ox = (q.y - p.y) / length * distance, oy = -(q.x - p.x) / length * distance;
  *a = {p.x + ox, p.y + oy, p.z};
  *b = {q.x + ox, q.y + oy, q.z};
  return true;
}

// Hands each offset vertex to emit with its index, in order, so one routine serves both arrays and
// lists.
template <typename Emit>
int OffsetPolyline(const Point3d* points, int count, double distance, Emit emit) {
  if (!points || count < 2) return kTooFewPoints;
  Point3d a, b;
  // All segments are tested before the first emit, so a degenerate polyline produces no partial
  // output.
  for (int i = 0; i + 1 < count; ++i) {
    if (!OffsetSegment(points[i], points[i + 1], distance, &a, &b)) return kDegenerateGeometry;
  }
  Point3d previous_a, previous_b, last;
  OffsetSegment(points[0], points[1], distance, &previous_a, &previous_b);
  last = previous_a;
  emit(0, last);
  for (int i = 1; i + 1 < count; ++i) {
    OffsetSegment(points[i], points[i + 1], distance, &a, &b);
    double x, y;
    // Each inner vertex is where the offset lines of its two segments meet, even beyond their
    // ends, as on the outer side of a bend. (0,0), (10,0), (10,10) at distance 2 give (0,-2),
    // (12,-2), (12,10). For parallel lines without a common end, last keeps the point emitted
    // before.
    int meet = IntersectSegmentCoordinates2d(previous_a.x, previous_a.y, previous_b.x,
                                             previous_b.y, a.x, a.y, b.x, b.y, &x, &y);
    if (meet != kSegmentsParallel) last = {x, y, 0};
    emit(i, last);
    previous_a = a;
    previous_b = b;
  }
  emit(count - 1, previous_b);
  return 0;
}

}  // namespace

int IntersectSegmentCoordinates2d(double ax, double ay, double bx, double by, double cx,
                                  double cy, double dx, double dy, double* x, double* y) {
  double den = (dx - cx) * (ay - by) - (dy - cy) * (ax - bx);
  if (den != 0) {
    // s runs from b (0) to a (1) and t from c (0) to d (1). For (0,0)-(10,0) and (4,-5)-(4,5), den
    // is 100, s is 0.6 and t is 0.5, so x = 10 - 6 = 4.
    double s = ((dx - cx) * (cy - by) - (dy - cy) * (cx - bx)) / den;
    double t = ((ax - bx) * (cy - by) - (ay - by) * (cx - bx)) / den;
    *x = bx + s * (ax - bx);
    *y = by + s * (ay - by);
    return s >= 0 && s <= 1 && t >= 0 && t <= 1 ? kSegmentsCross : kLinesCrossOutside;
  }
  // Parallel segments count as crossing when they share an end exactly, which lets straight runs
  // of a polyline join. An overlap without a common end is still reported as parallel, with x and
  // y left unset.
  if ((cx == ax && cy == ay) || (dx == ax && dy == ay)) {
    *x = ax, *y = ay;
    return kSegmentsCross;
  }
  if ((cx == bx && cy == by) || (dx == bx && dy == by)) {
    *x = bx, *y = by;
    return kSegmentsCross;
  }
  return kSegmentsParallel;
}

int IntersectSegments2d(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d,
                        Point3d* out) {
  double x = 0, y = 0;
  int result = IntersectSegmentCoordinates2d(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y, &x, &y);
  // On parallel lines out keeps whatever the caller had in it.
  if (result != kSegmentsParallel) *out = {x, y, 0};
  return result;
}

// The z of each vertex is carried over from the source point, since the offset works in the plane
// alone.
int OffsetPolyline2d(const Point3d* points, int count, Point3d* out, double distance) {
  if (!out) return kTooFewPoints;
  return OffsetPolyline(points, count, distance, [&](int i, const Point3d& p) {
    out[i] = {p.x, p.y, points[i].z};
  });
}

int OffsetPolylineToList2d(const Point3d* points, int count, PointList* list, double distance) {
  if (!list) return kTooFewPoints;
  // Cleared before the points are checked, so a refused polyline leaves an empty list.
  list->Clear();
  // A list that cannot grow has told the fatal-error hook; the points that fit stay.
  return OffsetPolyline(points, count, distance,
                        [&](int, const Point3d& p) { list->AppendXY(p.x, p.y); });
}

// The normal is the direction p to q turned 90 degrees counterclockwise, and nx * x + ny * y + c
// is 0 on the line. (0,2)-(10,2) gives 0, 1 and -2. The outputs are untouched when the points
// coincide.
int LineNormalForm2d(const Point3d& p, const Point3d& q, double* nx, double* ny, double* c) {
  double dx = q.x - p.x, dy = q.y - p.y, squared = dx * dx + dy * dy;
  if (squared < kZeroTolerance) return kDegenerateGeometry;
  double length = std::sqrt(squared);
  *nx = -dy / length;
  *ny = dx / length;
  *c = (p.x * q.y - q.x * p.y) / length;
  return 0;
}

// Gives an unsigned angle of 0 to 180 degrees between the directions, so swapping the ends of one
// line turns 30 into 150.
int LineAngle(const Point3d& p1, const Point3d& q1, const Point3d& p2, const Point3d& q2,
              double* angle) {
  double n1x, n1y, c1, n2x, n2y, c2;
  if (LineNormalForm2d(p1, q1, &n1x, &n1y, &c1) != 0) return kDegenerateGeometry;
  if (LineNormalForm2d(p2, q2, &n2x, &n2y, &c2) != 0) return kDegenerateGeometry;
  // Rounding can carry the dot product of parallel normals just past 1.
  double dot = std::clamp(n1x * n2x + n1y * n2y, -1.0, 1.0);
  *angle = std::acos(dot) * 57.29577951308232;
  return 0;
}

int AngleBetweenSegments(const Point3d& s1, const Point3d& e1, const Point3d& s2, const Point3d& e2,
                         double* angle) {
  // The normals of the two lines turn as their directions do.
  return LineAngle(s1, e1, s2, e2, angle);
}

// The first three values are the cross product of p2 - p1 and p3 - p1, not scaled to unit length;
// the fourth makes the sum 0 on the plane. Collinear points give four zeros, to within rounding,
// and the answer is still 0.
int PlaneThroughThreePoints(const Point3d& p1, const Point3d& p2, const Point3d& p3,
                            double plane[4]) {
  const double x1 = p1.x, y1 = p1.y, z1 = p1.z, x2 = p2.x, y2 = p2.y, z2 = p2.z;
  const double x3 = p3.x, y3 = p3.y, z3 = p3.z;
  plane[0] = (z2 - z3) * y1 + (z3 - z1) * y2 + (z1 - z2) * y3;
  plane[1] = z1 * (x2 - x3) + z2 * (x3 - x1) + z3 * (x1 - x2);
  plane[2] = x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2);
  plane[3] = -(x1 * (y2 * z3 - y3 * z2) + x2 * (y3 * z1 - y1 * z3) + x3 * (y1 * z2 - y2 * z1));
  return 0;
}

int IntersectLinePlane(const Point3d& p, const Point3d& q, const double plane[4], Point3d* out) {
  Point3d origin, u;
  if (UnitDirection3d(p, q, &origin, &u) != 0) return kDegenerateGeometry;
  // The rate at which the plane's value changes along the line. Near 0 the line runs parallel to
  // the plane, or the plane has no usable normal.
  double h = plane[0] * u.x + plane[1] * u.y + plane[2] * u.z;
  if (std::fabs(h) < kZeroTolerance) return kDegenerateGeometry;
  // u has unit length, so t is a distance from p, and it may be negative or pass q. From (0,0,5)
  // towards (0,0,4) with plane 0, 0, -1, 2, h is 1 and t is 3, which lands at z = 2.
  double t = -(plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3]) / h;
  *out = {p.x + t * u.x, p.y + t * u.y, p.z + t * u.z};
  return 0;
}

int UpdateViewDisplayDepth(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // The view number is checked before it indexes Views, and a view without a record is refused in
  // the same way.
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return kNoInstance;
  ViewRecord* v = r->Views[r->CurrentView].get();
  if (!v) return kNoInstance;
  const double f = v->DepthFront, b = v->DepthBack;
  // Three points at one depth give a plane across the z axis: a front depth of 10 stores 0, 0, -1,
  // 10.
  PlaneThroughThreePoints({0, 0, f}, {0, 1, f}, {1, 0, f}, v->FrontPlane);
  PlaneThroughThreePoints({0, 0, b}, {0, 1, b}, {1, 0, b}, v->BackPlane);
  return 0;
}

int UnitDirection3d(const Point3d& p, const Point3d& q, Point3d* origin, Point3d* direction) {
  Point3d d = Minus(q, p);
  double squared = DotProduct3d(d, d);
  if (squared < kZeroTolerance) return kDegenerateGeometry;
  double length = std::sqrt(squared);
  *origin = p;
  *direction = {d.x / length, d.y / length, d.z / length};
  return 0;
}

// Unlike UnitDirection3d this leaves the length in, so origin plus delta is q.
int PointAndDelta3d(const Point3d& p, const Point3d& q, Point3d* origin, Point3d* delta) {
  Point3d d = Minus(q, p);
  if (DotProduct3d(d, d) < kZeroTolerance) return kDegenerateGeometry;
  *origin = p;
  *delta = d;
  return 0;
}

int CircleThroughThreePoints2d(const Point3d& p1, const Point3d& p2, const Point3d& p3,
                               double* radius, Point3d* centre, double angles[3]) {
  double g = CircleDeterminant(p1, p2, p3);
  if (std::fabs(g) < kZeroTolerance) return kDegenerateGeometry;
  const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
  // Setting the distances from the centre to p1 and p2 equal, and likewise p1 and p3, leaves two
  // linear equations with a and b as right sides. (0,0), (2,0), (0,2) give g = 8 and a = b = 4,
  // hence the centre (1,1).
  double a = (x2 - x1) * (x1 + x2) + (y2 - y1) * (y1 + y2);
  double b = (x3 - x1) * (x1 + x3) + (y3 - y1) * (y1 + y3);
  Point3d c{((y3 - y1) * a - (y2 - y1) * b) / g, ((x2 - x1) * b - (x3 - x1) * a) / g, 0};
  *centre = c;
  *radius = std::hypot(x1 - c.x, y1 - c.y);
  angles[0] = VectorAngleDegrees(c.x, c.y, x1, y1);
  // The order is p1, p3, p2: the two ends first, then the point between them.
  angles[1] = VectorAngleDegrees(c.x, c.y, x3, y3);
  angles[2] = VectorAngleDegrees(c.x, c.y, x2, y2);
  return 0;
}

int ArcFromStartCentreEnd2d(const Point3d& start, const Point3d& centre, const Point3d& end,
                            double* radius, Point3d* centre_out, double angles[3]) {
  // Collinear points are refused, which rules out half circles as well as coinciding points. The
  // radius is taken from start; end need not lie at that distance.
  if (std::fabs(CircleDeterminant(start, centre, end)) < kZeroTolerance) return kDegenerateGeometry;
  *radius = std::hypot(start.x - centre.x, start.y - centre.y);
  *centre_out = centre;
  angles[0] = VectorAngleDegrees(centre.x, centre.y, start.x, start.y);
  angles[1] = VectorAngleDegrees(end.x, end.y, centre.x, centre.y);
  angles[2] = 0;
  return 0;
}

int CircleThroughThreePoints3d(const Point3d& p1, const Point3d& p2, const Point3d& p3,
                               double* radius, Point3d* centre, double angles[3],
                               RotationMatrix* matrix) {
  // Working relative to p1 makes it the origin, so {} stands for it in the calls below.
  const Point3d a = Minus(p2, p1), b = Minus(p3, p1);
  RotationMatrix frame;
  if (int r = BuildFrameFromPoints({}, a, b, &frame); r != 0) return r;
  Point3d pa, pb;
  ProjectToFramePlaneYX(a, frame, &pa.x, &pa.y);
  ProjectToFramePlaneYX(b, frame, &pb.x, &pb.y);
  Point3d plane_centre;
  if (int r = CircleThroughThreePoints2d({}, pa, pb, radius, &plane_centre, angles); r != 0) {
    return r;
  }
  // The projection above put the y axis first, so plane_centre.x goes with y_axis and
  // plane_centre.y with x_axis. Pairing them the other way would mirror the centre.
  const Point3d x_axis = FrameRow(frame, 2), y_axis = FrameRow(frame, 1);
  *centre = {p1.x + plane_centre.x * y_axis.x + plane_centre.y * x_axis.x,
             p1.y + plane_centre.x * y_axis.y + plane_centre.y * x_axis.y,
             p1.z + plane_centre.x * y_axis.z + plane_centre.y * x_axis.z};
  *matrix = AxesAsColumns(frame);
  return 0;
}

int RotationFromThreePoints(const Point3d& start, const Point3d& centre, const Point3d& end,
                            double* radius, double angles[3], RotationMatrix* matrix,
                            const Point3d& normal) {
  const Point3d c = Minus(centre, start), e = Minus(end, start);
  RotationMatrix frame;
  if (int r = BuildFrameFromPoints({}, c, e, &frame); r != 0) return r;
  // When the turn from centre to end runs against the given normal, the frame is rebuilt with e
  // negated, which reverses the cross product of the two vectors.
  if (WindingSign3d(start, centre, end, normal) < 0) {
    if (int r = BuildFrameFromPoints({}, c, {-e.x, -e.y, -e.z}, &frame); r != 0) return r;
  }
  *matrix = AxesAsColumns(frame);
  Point3d pc, pe;
  // Projected with the final frame, and with e itself rather than its negated form. The matrix is
  // already stored by now, even if the arc below is refused.
  ProjectToFramePlaneXY(c, frame, &pc.x, &pc.y);
  ProjectToFramePlaneXY(e, frame, &pe.x, &pe.y);
  // Receives a centre that is dropped, as the caller supplied it.
  Point3d plane_centre;
  return ArcFromStartCentreEnd2d({}, pc, pe, radius, &plane_centre, angles);
}

int EllipseFromThreePoints3d(const Point3d& p1, const Point3d& p2, const Point3d& p3,
                             ElementAttributes* out) {
  RotationMatrix frame;
  // Both calls that can fail come before the first write to out, so a refusal leaves the
  // attributes unchanged.
  if (int r = BuildFrameFromPoints(p1, p2, p3, &frame); r != 0) return r;
  Point3d foot;
  double distance = 0;
  if (int r = ProjectPointOnLine3d(p1, p2, p3, &foot, &distance); r != 0) return r;
  out->SweepAngle = 360;
  out->StartAngle = 0;
  out->Rotation = 0;
  // The axes are half lengths: p1 and p2 are the ends of the primary one, so (0,0,0) and (10,0,0)
  // give 5 with the origin at (5,0,0).
  out->PrimaryAxis = Distance3d(p1, p2) / 2;
  out->SecondaryAxis = distance;
  out->Origin = {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2, (p1.z + p2.z) / 2};
  out->Matrix = AxesAsColumns(frame);
  return 0;
}

double DotProduct3d(const Point3d& a, const Point3d& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

Point3d CrossProduct3d(const Point3d& a, const Point3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

int WindingSign3d(const Point3d& origin, const Point3d& p, const Point3d& q,
                  const Point3d& normal) {
  // A product of exactly 0, as for collinear points, counts as 1, so RotationFromThreePoints keeps
  // its first frame then.
  return DotProduct3d(CrossProduct3d(Minus(p, origin), Minus(q, origin)), normal) >= 0 ? 1 : -1;
}

void ProjectToFramePlaneXY(const Point3d& v, const RotationMatrix& frame, double* u, double* w) {
  *u = DotProduct3d(v, FrameRow(frame, 2));
  *w = DotProduct3d(v, FrameRow(frame, 1));
}

void ProjectToFramePlaneYX(const Point3d& v, const RotationMatrix& frame, double* u, double* w) {
  *u = DotProduct3d(v, FrameRow(frame, 1));
  *w = DotProduct3d(v, FrameRow(frame, 2));
}

int ClipSegmentToRectangle(const ClipRectangle& rect, Point3d* start, Point3d* end) {
  // Parametric clipping: each edge narrows the span [t0, t1] of the segment that lies on its
  // inner side, so a segment passing a corner outside ends with an empty span.
  const double dx = end->x - start->x, dy = end->y - start->y, dz = end->z - start->z;
  double t0 = 0, t1 = 1;
  // p tells how fast the segment moves outward across an edge and q how far inside it start lies.
  // A negative p means entering, which raises t0; a positive one means leaving, which lowers t1.
  // When p is 0 the segment runs along the edge and passes if start is not outside.
  auto narrow = [&](double p, double q) {
    if (p == 0) return q >= 0;
    double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  // With x limits 0 and 10 and x running from -5 to 15, the first call gives t0 = 0.25 and the
  // second t1 = 0.75, so the ends land on 0 and 10.
  if (!narrow(-dx, start->x - rect.low_x) || !narrow(dx, rect.high_x - start->x) ||
      !narrow(-dy, start->y - rect.low_y) || !narrow(dy, rect.high_y - start->y)) {
    // Both ends are still as the caller passed them.
    return 0;
  }
  // Keeps the unmoved start, so both new ends are measured along the original segment.
  const Point3d s = *start;
  // Moved ends are held on the edges that rounding would leave them a hair outside of.
  auto at = [&](double t) {
    return Point3d{std::clamp(s.x + t * dx, rect.low_x, rect.high_x),
                   std::clamp(s.y + t * dy, rect.low_y, rect.high_y), s.z + t * dz};
  };
  // An end that needs no cut is not recomputed, so it keeps its exact value.
  if (t1 < 1) *end = at(t1);
  if (t0 > 0) *start = at(t0);
  return 1;
}

}  // namespace krt
