// Hatching of closed elements with parallel lines, and the polygon machinery it stands on:
// point-in-polygon tests, the crossings of a segment with a polygon's edges, the ordered clip
// of a polyline against a polygon and the inside pieces of one segment.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/geometry/geometry_types.h"

namespace krt {

// A plane point of two doubles, the form the B-spline renderer keeps its boundaries in.
struct PlanePoint2d {
  double x = 0, y = 0;
};

// A vertex or crossing of a clipped polyline with where it lies: kInsidePolygon,
// kOutsidePolygon, or kOnPolygonBoundary (a crossing is always on the boundary).
struct ClipRecord {
  int32_t Code = 0;
  double x = 0, y = 0;
};

// A crossing of a segment with a polygon edge and the key it is ordered by.
struct CrossingRecord {
  double Key = 0;
  double x = 0, y = 0;
};

// The hatch messages of the string table.
inline constexpr int kStrInvalidHatchElement = 29000;
inline constexpr int kStrNonzeroHatchSpacing = 29001;
inline constexpr int kStrHatchAngleRange = 29002;

// HatchShape's modes: place every piece as a line element, or only draw it.
inline constexpr int kHatchPlaceLines = 1;
inline constexpr int kHatchDrawOnly = 0;

// Hatch passes that may go by before a polygon the lines never cross is given up.
inline constexpr int kHatchIdlePassLimit = 25000;

// Hatches the polygon in the instance's current view with the file's active hatch angle and
// spacing. The points are left in view coordinates.
void HatchShape(int instance, Point3d* points, int count, int mode);

// The polyline's first vertex, then every crossing and vertex in order along it, each with its
// point-in-polygon code; vertices on the boundary after the first are left out.
void ClipPolylineToPolygon(const Point3d* polyline, int polyline_count, const Point3d* polygon,
                           int polygon_count, std::vector<ClipRecord>* records);
// The pieces of the segment that lie inside the polygon, as start and end points.
void ClipSegmentToPolygon(const Point3d segment[2], const Point3d* polygon, int polygon_count,
                          std::vector<Point3d>* starts, std::vector<Point3d>* ends);
// The crossings of the segment with the polygon's edges (the closing edge only when the polygon
// repeats its first point); a crossing met twice running, or at the shared first and last
// vertex, is kept once. Keys are left 0.
void SegmentPolygonCrossings(const Point3d& start, const Point3d& end, const Point3d* polygon,
                             int polygon_count, std::vector<CrossingRecord>* crossings);
// Ascending by key, in place.
void SortCrossings(CrossingRecord* crossings, int count);

// kInsidePolygon, kOutsidePolygon, or kOnPolygonBoundary on an edge; the edge from the last
// vertex back to the first counts only when the polygon repeats its first point.
int PointInPolygonWithEdge(int count, int32_t x, int32_t y, const Point3d* polygon);
// 1 inside, 0 outside, by the crossing number alone (a point on a bottom or left edge is in).
int PointInPolygonInt(int count, int32_t x, int32_t y, const Point3d* polygon);
int PointInPolygonXY(int count, double x, double y, const PlanePoint2d* polygon);

}  // namespace krt
