/*
 * Fills a closed polygon with parallel lines and supplies the polygon clipping this needs.
 * HatchShape turns the points into view coordinates, sweeps a long line across their bounding box
 * and outputs the stretches of each pass that lie inside. Each pass goes through
 * ClipPolylineToPolygon, which takes crossings from SegmentPolygonCrossings, keys them by
 * distance, orders them with SortCrossings and codes the vertices around them. Point tests there
 * use whole units, while crossings stay in doubles. The crossing search does not close the polygon
 * itself, so callers repeat the first point when the closing edge matters.
 */
#include "engine/geometry/hatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/display/view_frame.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/rotations.h"
#include "engine/tools/place_line.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"

namespace krt {

namespace {

// Compared with an unscaled cross product, so the distance it allows shrinks as the edge grows:
// about 1e-10 units on an edge 1000 units long.
constexpr double kOnEdgeTolerance = 0.0000001;
// Each range put aside is at least as large as the part sorted next, so an int count leaves about
// 31 pending at most.
constexpr int kSortRanges = 100;

// The crossing-number test shared by the three point-in-polygon forms: every edge from vertex
// j to vertex i whose half-open y-interval holds y and whose x there lies right of the point
// flips the answer.
template <typename P>
bool CrossingNumberInside(int count, double x, double y, const P* polygon) {
  if (!polygon || count <= 0) return false;
  bool inside = false;
  // j starts at the last vertex, so the closing edge takes part even when the first point is not
  // repeated. A repeated point gives an edge of no height, which the next test passes over.
  for (int i = 0, j = count - 1; i < count; j = i++) {
    const double xi = polygon[i].x, yi = polygon[i].y, xj = polygon[j].x, yj = polygon[j].y;
    // Horizontal edges fail both halves of this test, which keeps yj - yi in the division below
    // from being 0.
    if ((yi <= y && y < yj) || (yj <= y && y < yi)) {
      // In the square (0,0) to (10,10) the point (5,5) has just the edge x = 10 to its right, so a
      // single flip leaves it inside.
      if (xi + (xj - xi) * (y - yi) / (yj - yi) > x) inside = !inside;
    }
  }
  return inside;
}

// side is twice the area of the triangle a, b, point, so it is 0 on the whole infinite line; the
// box test then limits it to the edge. For (0,0)-(10,0) both (5,0) and (12,0) give 0, but 12 lies
// past the box.
bool OnEdge(const Point3d& a, const Point3d& b, double x, double y) {
  double side = (a.y - b.y) * x + (b.x - a.x) * y + (b.y * a.x - a.y * b.x);
  return std::fabs(side) < kOnEdgeTolerance && x >= std::min(a.x, b.x) &&
         x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) && y <= std::max(a.y, b.y);
}

// A coordinate cut to a whole number the integer tests take; far points stay far instead of
// wrapping round.
int32_t WholeCoordinate(double v) {
  // Both tests are negated so that NaN, which compares false, takes the lower limit instead of
  // reaching the cast.
  if (!(v > std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (!(v < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

bool SamePoint(double ax, double ay, double bx, double by) { return ax == bx && ay == by; }

// A piece between two crossings lies inside when its midpoint, cut to whole units, does.
bool MidpointInside(const ClipRecord& a, const ClipRecord& b, const Point3d* polygon, int count) {
  return PointInPolygonInt(count, WholeCoordinate((a.x + b.x) / 2), WholeCoordinate((a.y + b.y) / 2),
                           polygon) == 1;
}

// Takes the first key as pivot, gathers the smaller ones behind it and swaps it into its final
// place, whose index is returned. Keys 5, 3, 8, 1 become 1, 3, 5, 8 and the answer is 2. Equal
// keys stay on the right, in no promised order.
int Partition(CrossingRecord* c, int low, int high) {
  const double pivot = c[low].Key;
  int last_smaller = low;
  for (int i = low + 1; i <= high; ++i)
    if (c[i].Key < pivot) std::swap(c[++last_smaller], c[i]);
  std::swap(c[low], c[last_smaller]);
  return last_smaller;
}

}  // namespace

int PointInPolygonInt(int count, int32_t x, int32_t y, const Point3d* polygon) {
  return CrossingNumberInside(count, x, y, polygon) ? 1 : 0;
}

int PointInPolygonXY(int count, double x, double y, const PlanePoint2d* polygon) {
  return CrossingNumberInside(count, x, y, polygon) ? 1 : 0;
}

int PointInPolygonWithEdge(int count, int32_t x, int32_t y, const Point3d* polygon) {
  int result = CrossingNumberInside(count, x, y, polygon) ? kInsidePolygon : kOutsidePolygon;
  // A boundary hit overrides the crossing number, which answers in or out for edge points
  // depending on the side they are on.
  for (int j = 0; polygon && j + 1 < count; ++j)
    if (OnEdge(polygon[j], polygon[j + 1], x, y)) return kOnPolygonBoundary;
  return result;
}

void SegmentPolygonCrossings(const Point3d& start, const Point3d& end, const Point3d* polygon,
                             int polygon_count, std::vector<CrossingRecord>* crossings) {
  crossings->clear();
  if (!polygon) return;
  const double dx = start.x - end.x, dy = start.y - end.y;
  bool found_any = false;
  double last_x = 0, last_y = 0;
  for (int k = 0; k + 1 < polygon_count; ++k) {
    const double ex = polygon[k].x - polygon[k + 1].x, ey = polygon[k].y - polygon[k + 1].y;
    const double fx = polygon[k + 1].x - end.x, fy = polygon[k + 1].y - end.y;
    const double den = ex * dy - ey * dx;
    if (den == 0) continue;
    // u runs along the segment from end (0) to start (1), v along the edge from vertex k + 1 to
    // vertex k. Segment (0,5)-(10,5) against edge (4,0)-(4,10) gives u = 0.6 and v = 0.5, so x =
    // 10 - 0.6 * 10 = 4.
    const double u = (ex * fy - ey * fx) / den, v = (dx * fy - dy * fx) / den;
    if (u < 0 || u > 1 || v < 0 || v > 1) continue;
    const double x = end.x + u * dx, y = end.y + u * dy;
    // Two edges meeting at a vertex on the segment both find it.
    if (!(found_any && SamePoint(x, y, last_x, last_y))) crossings->push_back({0, x, y});
    found_any = true;
    last_x = x, last_y = y;
  }
  // last_x and last_y equal the last stored crossing here, even if the final hit was a duplicate,
  // so removing the back drops the repeat of the first.
  if (crossings->size() > 1 && SamePoint(crossings->front().x, crossings->front().y, last_x, last_y))
    crossings->pop_back();
}

void SortCrossings(CrossingRecord* crossings, int count) {
  if (!crossings || count < 2) return;
  // The smaller part is sorted first and the larger one waits, so the pending ranges never
  // number more than the bits of the count.
  std::array<std::pair<int, int>, kSortRanges> pending;
  int stacked = 0;
  int low = 0, high = count - 1;
  for (;;) {
    while (low < high) {
      int p = Partition(crossings, low, high);
      if (p - low < high - p) {
        pending[static_cast<size_t>(stacked++)] = {p + 1, high};
        high = p - 1;
      } else {
        pending[static_cast<size_t>(stacked++)] = {low, p - 1};
        low = p + 1;
      }
    }
    // Waiting ranges may be empty or hold one record; the inner loop passes straight over those.
    if (stacked == 0) return;
    std::tie(low, high) = pending[static_cast<size_t>(--stacked)];
  }
}

void ClipPolylineToPolygon(const Point3d* polyline, int polyline_count, const Point3d* polygon,
                           int polygon_count, std::vector<ClipRecord>* records) {
  records->clear();
  if (!polyline || polyline_count < 2) return;
  std::vector<CrossingRecord> crossings;
  auto code_of = [&](const Point3d& p) {
    return PointInPolygonWithEdge(polygon_count, WholeCoordinate(p.x), WholeCoordinate(p.y),
                                  polygon);
  };
  for (int i = 0; i + 1 < polyline_count; ++i) {
    const Point3d& a = polyline[i];
    const Point3d& b = polyline[i + 1];
    SegmentPolygonCrossings(a, b, polygon, polygon_count, &crossings);
    // The sum of the x and y distances from a grows along a straight segment, so it orders the
    // crossings without a square root. From (0,0), crossings at (4.7,0) and (9.2,0) get keys 4 and
    // 9.
    for (CrossingRecord& c : crossings)
      c.Key = std::fabs(std::trunc(a.x - c.x)) + std::fabs(std::trunc(a.y - c.y));
    SortCrossings(crossings.data(), static_cast<int>(crossings.size()));
    // Entered for the first segment alone, as later segments start at a vertex already handled. It
    // also guarantees that back() below has a record to return.
    if (i == 0) records->push_back({code_of(a), a.x, a.y});
    for (const CrossingRecord& c : crossings) {
      // Fetched anew for each crossing, because push_back may move the records.
      const ClipRecord& last = records->back();
      if (!SamePoint(c.x, c.y, last.x, last.y)) records->push_back({kOnPolygonBoundary, c.x, c.y});
    }
    int code = code_of(b);
    // A vertex coded as boundary adds no record, so after the first record boundary points come
    // from crossings alone.
    if (code != kOnPolygonBoundary) records->push_back({code, b.x, b.y});
  }
}

void ClipSegmentToPolygon(const Point3d segment[2], const Point3d* polygon, int polygon_count,
                          std::vector<Point3d>* starts, std::vector<Point3d>* ends) {
  starts->clear();
  ends->clear();
  std::vector<ClipRecord> records;
  ClipPolylineToPolygon(segment, 2, polygon, polygon_count, &records);
  for (size_t i = 0; i + 1 < records.size(); ++i) {
    const ClipRecord& a = records[i];
    const ClipRecord& b = records[i + 1];
    // Two neighbouring crossings may span a gap of a concave polygon, so their midpoint decides.
    // Any other pair is kept when neither end is outside: inside, boundary, outside yields the
    // first piece and drops the second.
    bool both_crossings = a.Code == kOnPolygonBoundary && b.Code == kOnPolygonBoundary;
    bool piece = both_crossings ? MidpointInside(a, b, polygon, polygon_count)
                                : (a.Code == kInsidePolygon || a.Code == kOnPolygonBoundary) &&
                                      (b.Code == kInsidePolygon || b.Code == kOnPolygonBoundary);
    if (!piece) continue;
    starts->push_back({a.x, a.y, 0});
    ends->push_back({b.x, b.y, 0});
  }
}

namespace {

// What stays the same for every piece of one HatchShape call; view is the rotation from design to
// view coordinates.
struct HatchLine {
  int instance = 0;
  int mode = kHatchDrawOnly;
  bool three_d = false;
  RotationMatrix view;
};

// One piece in design coordinates: placed as a line element or drawn as the current segment.
void OutputPiece(const HatchLine& h, const ClipRecord& a, const ClipRecord& b) {
  Point3d start, end;
  // The transpose of a rotation is its inverse, so this undoes the turn HatchShape made. Pieces
  // are taken at view depth 0.
  MultiplyTransposedMatrixVector(h.view, {a.x, a.y, 0}, &start);
  MultiplyTransposedMatrixVector(h.view, {b.x, b.y, 0}, &end);
  if (h.mode == kHatchPlaceLines) {
    PlaceLineByPoints(h.instance, start, end);
    return;
  }
  // The draw calls receive just the instance, so the shared current segment has to be filled
  // before them.
  CurrentSegment& segment = GetCurrentSegment();
  segment.Start = start;
  segment.End = end;
  if (h.three_d)
    DrawCurrentSegment3d(h.instance);
  else
    DrawCurrentSegment(h.instance);
}

// The angle the hatch runs at, reported when outside 0..180 but used as it is.
double HatchAngle(int instance, double active) {
  double a = active;
  // -180 becomes 180 and then 0, which gives the same lines; -45 becomes 315 and is reported.
  if (a < 0) a += 360;
  if (a == 180) a = 0;
  if (a < 0 || a > 180) HostShowError(instance, LoadResourceString(kStrHatchAngleRange));
  return a;
}

}  // namespace

void HatchShape(int instance, Point3d* points, int count, int mode) {
  if (!points || count <= 0) return;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  HatchLine h;
  h.instance = instance;
  h.mode = mode;
  h.three_d = r->AttachedFiles && r->AttachedFiles->Kind == kKindDgn3d;
  GetViewRotation(instance, &h.view);
  for (int i = 0; i < count; ++i) {
    Point3d p = points[i];
    MultiplyMatrixVector(h.view, p, &points[i]);
  }

  double low_x = points[0].x, high_x = points[0].x, low_y = points[0].y, high_y = points[0].y;
  for (int i = 1; i < count; ++i) {
    low_x = std::min(low_x, points[i].x), high_x = std::max(high_x, points[i].x);
    low_y = std::min(low_y, points[i].y), high_y = std::max(high_y, points[i].y);
  }
  // A box without width or height encloses no area to hatch.
  if (high_x - low_x == 0 || high_y - low_y == 0) {
    HostShowReadout(instance, LoadResourceString(kStrInvalidHatchElement));
    return;
  }
  // A line reaching this far both ways from a corner of the box spans the box at any angle.
  const double diagonal = std::hypot(high_x - low_x, high_y - low_y);
  double spacing = r->Settings->ActiveHatchSpacing;
  // Without a positive step the sweep would not advance across the shape.
  if (spacing <= 0) {
    HostShowError(instance, LoadResourceString(kStrNonzeroHatchSpacing));
    return;
  }
  const double angle = HatchAngle(instance, r->Settings->ActiveHatchAngle);
  // Angles up to 90 sweep from the upper left corner. Steeper ones start at the upper right, with
  // the spacing negated so that the line still moves into the box.
  Point3d corner{low_x, high_y, 0};
  if (angle > 90) {
    corner.x = high_x;
    spacing = -spacing;
  }

  Point3d line[2];
  PolarPoint2d(corner, &line[0], angle, diagonal);
  double back = angle + 180;
  if (back >= 360) back -= 360;
  PolarPoint2d(corner, &line[1], back, diagonal);

  std::vector<ClipRecord> records;
  bool output_any = false;
  int passes = 0;
  for (;;) {
    ClipPolylineToPolygon(line, 2, points, count, &records);
    // Two records are the line's own ends with no crossing between; once something has been
    // output, this means the sweep has left the shape.
    if (records.size() == 2 && output_any) break;
    bool output_now = false;
    for (size_t i = 0; i + 1 < records.size(); ++i) {
      const ClipRecord& a = records[i];
      const ClipRecord& b = records[i + 1];
      if (a.Code != kOnPolygonBoundary || b.Code != kOnPolygonBoundary) continue;
      if (!MidpointInside(a, b, points, count)) continue;
      OutputPiece(h, a, b);
      output_now = true;
    }
    output_any = output_any || output_now;
    // Passes are counted just until the first output, so a large shape with narrow spacing is not
    // cut short.
    if (!output_any && ++passes > kHatchIdlePassLimit) break;
    Point3d moved[2];
    // A nonzero answer leaves moved unfilled, so the sweep cannot go on.
    if (OffsetPolyline2d(line, 2, moved, -spacing) != 0) break;
    line[0] = moved[0];
    line[1] = moved[1];
  }
}

}  // namespace krt
