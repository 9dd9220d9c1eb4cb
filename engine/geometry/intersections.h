// Intersections of segments, lines and planes, parallel offsets of polylines, circles and arcs
// through three points in the plane and in space, small vector operations, and the clipping of
// a segment to a rectangle. Angles are degrees, lengths design units. Results are 0 for success
// and kDegenerateGeometry for coinciding points, parallel lines or collinear points.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

class PointList;
struct ElementAttributes;

// The answers of the segment intersection.
inline constexpr int kSegmentsCross = 1;         // within both segments (or a shared end point)
inline constexpr int kLinesCrossOutside = -1;    // the lines meet outside a segment
inline constexpr int kSegmentsParallel = 0;      // parallel without a shared end point

// Segments A-B and C-D. The meeting point is written for kSegmentsCross and kLinesCrossOutside;
// parallel segments that share an end point (exactly) give kSegmentsCross and that point.
int IntersectSegmentCoordinates2d(double ax, double ay, double bx, double by, double cx,
                                  double cy, double dx, double dy, double* x, double* y);
// The same with points; the meeting point has z = 0.
int IntersectSegments2d(const Point3d& a, const Point3d& b, const Point3d& c, const Point3d& d,
                        Point3d* out);

// The parallel polyline at a signed distance: positive to the right of the direction of travel.
// Corners are mitred by meeting the extended offset segments. out holds count points, z copied
// from the input. kTooFewPoints below two points; kDegenerateGeometry, with nothing written, when
// a segment has no length.
int OffsetPolyline2d(const Point3d* points, int count, Point3d* out, double distance);
// The same into the list (emptied first), z = 0.
int OffsetPolylineToList2d(const Point3d* points, int count, PointList* list, double distance);

// The angle between the lines' normals, 0 to 180 degrees.
int LineAngle(const Point3d& p1, const Point3d& q1, const Point3d& p2, const Point3d& q2,
              double* angle);
// The angle between the directions s1 -> e1 and s2 -> e2 in the plane, 0 to 180 degrees: a right
// corner of a polyline reads 90 taken segment after segment. kDegenerateGeometry, angle
// untouched, when either segment has no length.
int AngleBetweenSegments(const Point3d& s1, const Point3d& e1, const Point3d& s2, const Point3d& e2,
                         double* angle);
// nx x + ny y + c = 0 on the line through p and q, (nx, ny) its unit normal (-dy, dx) / length.
int LineNormalForm2d(const Point3d& p, const Point3d& q, double* nx, double* ny, double* c);

// Plane a x + b y + c z + d = 0 through three points, as plane[0..3]; always 0.
int PlaneThroughThreePoints(const Point3d& p1, const Point3d& p2, const Point3d& p3,
                            double plane[4]);
// Where the line through p and q meets the plane.
int IntersectLinePlane(const Point3d& p, const Point3d& q, const double plane[4], Point3d* out);
// The current view's front and back clip planes from its display depths, as planes at those
// depths in view coordinates. kNoInstance without an instance or view.
int UpdateViewDisplayDepth(int instance);

// origin = p; direction the unit vector from p to q (UnitDirection3d) or q - p (PointAndDelta3d).
int UnitDirection3d(const Point3d& p, const Point3d& q, Point3d* origin, Point3d* direction);
int PointAndDelta3d(const Point3d& p, const Point3d& q, Point3d* origin, Point3d* delta);

// Radius, centre and the directions from the centre to p1, p3 and p2, in that order.
int CircleThroughThreePoints2d(const Point3d& p1, const Point3d& p2, const Point3d& p3,
                               double* radius, Point3d* centre, double angles[3]);
// Radius from start to centre; angles: centre to start, end to centre, and 0.
int ArcFromStartCentreEnd2d(const Point3d& start, const Point3d& centre, const Point3d& end,
                            double* radius, Point3d* centre_out, double angles[3]);
// The circle in the plane of the points; its angles are measured in the plane's (y, x) order.
// The matrix has the plane frame's x, y and z axes as its columns.
int CircleThroughThreePoints3d(const Point3d& p1, const Point3d& p2, const Point3d& p3,
                               double* radius, Point3d* centre, double angles[3],
                               RotationMatrix* matrix);
// The arc frame of a start-centre-end placement, its z axis on the side of the reference normal.
int RotationFromThreePoints(const Point3d& start, const Point3d& centre, const Point3d& end,
                            double* radius, double angles[3], RotationMatrix* matrix,
                            const Point3d& normal);
// The full ellipse whose primary axis runs from p1 to p2 and which passes at p3's distance.
int EllipseFromThreePoints3d(const Point3d& p1, const Point3d& p2, const Point3d& p3,
                             ElementAttributes* out);

double DotProduct3d(const Point3d& a, const Point3d& b);
Point3d CrossProduct3d(const Point3d& a, const Point3d& b);
// 1 when ((p - origin) x (q - origin)) . normal is at least 0, else -1.
int WindingSign3d(const Point3d& origin, const Point3d& p, const Point3d& q, const Point3d& normal);
// A vector carried into the plane of a frame (rows z, y, x axis): (v . x, v . y) or (v . y, v . x).
void ProjectToFramePlaneXY(const Point3d& v, const RotationMatrix& frame, double* u, double* w);
void ProjectToFramePlaneYX(const Point3d& v, const RotationMatrix& frame, double* u, double* w);

// The rectangle's edges: low x, low y, high x, high y.
struct ClipRectangle {
  double low_x = 0, low_y = 0, high_x = 0, high_y = 0;
};
// 1 when some part of the segment lies in the rectangle (edges included), the ends then moved
// onto its edges where they lay outside; 0, with the ends untouched, when none does.
int ClipSegmentToRectangle(const ClipRectangle& rectangle, Point3d* start, Point3d* end);

}  // namespace krt
