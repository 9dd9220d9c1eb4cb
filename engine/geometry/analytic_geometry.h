// Plane and space routines over caller-owned points: distances under which tiny lengths read as
// zero, points along and onto lines, ranges, and polygon area, centroid and containment.
// Nothing here allocates or keeps state.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"
#include "engine/geometry/point_list.h"

namespace krt {

// Distances of 0.001 or less read as exactly 0 (their square is 1e-6 or less).
double CoordinateDistance2d(double x1, double y1, double x2, double y2);
double Distance2d(const Point3d& a, const Point3d& b);  // z ignored
double Distance3d(const Point3d& a, const Point3d& b);
double PointDistance3d(const Point3d& a, const Point3d& b);
// 0 for fewer than two points.
double PolylineLength2d(const Point3d* points, int count);
double PolylineLength3d(const Point3d* points, int count);

// The plane foot of a point on a polyline: the nearest segment (the first of equally near ones),
// the foot on it (z 0) and the plane length from the polyline's first point to the foot. One
// point is its own foot on segment 0; no points give segment -1. The nearest-point form of the
// tools' projection (engine/tools/polyline_projection.h), kept for the geometry's callers.
struct PolylineFoot {
  int segment = -1;
  Point3d foot{};
  double along = 0;
};
PolylineFoot ProjectPointOnPolyline2d(const Point3d* points, int count, const Point3d& point);
double DistanceAlongPolyline2d(const Point3d* points, int count, const Point3d& point);

// out = start + distance along the direction to end; a line of no length gives the start.
// The plane form sets z to 0.
void PointAlongLine2d(const Point3d& start, const Point3d& end, Point3d* out, double distance);
void PointAlongLine3d(const Point3d& start, const Point3d& end, Point3d* out, double distance);

// Foot of the perpendicular on the infinite line and the distance to it. kDegenerateGeometry
// when start and end coincide; the foot is then the start and the distance that to the start.
int ProjectPointOnLine3d(const Point3d& start, const Point3d& end, const Point3d& point,
                         Point3d* foot, double* distance);
// The angle in degrees, 0 to 180, between the directions start -> end of two segments.
// kDegenerateGeometry, the angle untouched, when either segment has no length.
int AngleBetweenSegments(const Point3d& start1, const Point3d& end1, const Point3d& start2,
                         const Point3d& end2, double* angle);
// With clamp 1 the foot stays on the segment; any other value projects on the infinite line.
// kDegenerateGeometry for a segment of no length, outputs untouched.
int ProjectPointOnSegment3d(const Point3d& start, const Point3d& end, const Point3d& point,
                            Point3d* foot, double* distance, int clamp);

// The plane segment routines. The parameter is t in start + t (end - start), never clamped.
// A segment of no length answers kSegmentDegenerate with parameter 0, the distance to the
// start and the foot at the point itself; otherwise kSegmentRegular.
// Distance to the segment; the foot is the nearest end when the perpendicular misses it.
int NearestPointOnSegment2d(double sx, double sy, double ex, double ey, double px, double py,
                            double* distance, double* foot_x, double* foot_y, double* param);
// Distance to the segment; the foot is always the perpendicular foot on the line.
int DistancePointToSegment2d(double sx, double sy, double ex, double ey, double px, double py,
                             double* distance, double* foot_x, double* foot_y, double* param);
// Distance and foot on the infinite line.
int DistancePointToLine2d(double sx, double sy, double ex, double ey, double px, double py,
                          double* distance, double* foot_x, double* foot_y, double* param);
int DistanceAndParamToSegment2d(double sx, double sy, double ex, double ey, double px, double py,
                                double* distance, double* param);
double DistanceToInfiniteLine2d(double sx, double sy, double ex, double ey, double px, double py);

// Ranges: low x, low y, low z, high x, high y, high z. No points give six zeros.
void ComputeRange(const Point3d* points, int count, double range[6]);
void ComputeRangeOrZero(const Point3d* points, int count, double range[6]);
// Plane range low x, low y, high x, high y; no points leave it inverted at the 32-bit limits.
void ComputeRangeOfIntPoints(const IntPoint2d* points, int count, double range[4]);
// first 1: both corners become (x, y); otherwise the range widens to take the point.
void UpdateIntRange2d(int32_t range[4], int32_t x, int32_t y, int first);

// Area >= 0 of the polygon closed from the last point back to the first. Winding -1 for
// counter-clockwise in a right-handed plane (and for no area), 1 for clockwise.
void PolygonArea2d(const Point3d* points, int count, double* area, int* winding);

// kInsidePolygon, kOutsidePolygon or kOnPolygonBoundary; kTooFewPoints for no points. Only
// consecutive points are edges: a closed polygon repeats its first point at the end.
int PointInPolygon2d(double x, double y, const PointList& polygon);
int PointInPolygonArray2d(const Point3d& point, const Point3d* points, int count);

// 0; kTooFewPoints with fewer than 3 points or no area, outputs untouched then.
int PolygonCentroid2d(const Point3d* points, int count, double* x, double* y);

}  // namespace krt
