/*
 * Pins down the numeric behaviour of the geometry helpers: distances, projections, ranges, areas,
 * polygon tests, view matrices, packed element words and key sorts. Most tests run a table of
 * inputs through one or several routines and compare exact results, including which outputs a
 * refused input leaves untouched. Output variables are often preset to values such as -1 or 99, so
 * a missing write or an unwanted one shows up. Related routines are run on the same input because
 * they differ in small ways, such as clamping to a segment or requiring a closed ring.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/element_words.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/key_sort.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/standard_views.h"
#include "tests/support/engine_fixture.h"

namespace {

using krt::Point3d;

class AnalyticGeometry : public krt::test::EngineTest {};

// The 4 is not the number of points: lists of one to five points are built this way, and
// PointList(4) serves further down as an empty list.
krt::PointList ListOf(std::initializer_list<Point3d> points) {
  krt::PointList list(4);
  for (const Point3d& p : points) list.AppendPoint(p);
  return list;
}

TEST_F(AnalyticGeometry, DistancesOfAThousandthOrLessReadAsZero) {
  EXPECT_EQ(krt::Distance3d({0, 0, 0}, {0, 0, 0.0009}), 0.0);
  EXPECT_DOUBLE_EQ(krt::Distance3d({0, 0, 0}, {0, 0, 0.0011}), 0.0011);
  // The length is sqrt(0.0005² + 0.0007²), about 0.00086, so the limit applies to the combined
  // distance and not to each coordinate.
  EXPECT_EQ(krt::PointDistance3d({0, 0, 0}, {0, 0.0005, 0.0007}), 0.0);
  EXPECT_EQ(krt::Distance2d({0, 0, 0}, {3, 4, 100}), 5.0);
  EXPECT_EQ(krt::CoordinateDistance2d(1, 1, 1.0005, 1), 0.0);

  std::vector<Point3d> creep;
  // The first and last points are almost 5 units apart, yet every leg of 0.0005 reads as zero on
  // its own, so the total is exactly 0. Summing raw lengths would break this.
  for (int i = 0; i < 10000; ++i) creep.push_back({i * 0.0005, 0, 0});
  EXPECT_EQ(krt::PolylineLength2d(creep.data(), static_cast<int>(creep.size())), 0.0);

  const Point3d path[] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
  EXPECT_EQ(krt::PolylineLength2d(path, 3), 5.0);
  // The first leg is 5 and the second goes straight up by 12. In the plane that second leg has no
  // length, which is why the 2d result stays at 5.
  EXPECT_EQ(krt::PolylineLength3d(path, 3), 17.0);
  EXPECT_EQ(krt::PolylineLength3d(path, 1), 0.0);
}

TEST_F(AnalyticGeometry, PointAlongLine) {
  Point3d out;
  // The last argument is a distance from the start, not a fraction. The line is 5 long, so 10
  // doubles it to (6, 8), past its end. The 2d form sets z to 0 whatever the input heights are.
  krt::PointAlongLine2d({0, 0, 5}, {3, 4, 9}, &out, 10);
  EXPECT_EQ(out.x, 6);
  EXPECT_EQ(out.y, 8);
  EXPECT_EQ(out.z, 0);
  // The length is sqrt(4 + 9 + 36) = 7, so a distance of 14 doubles the vector.
  krt::PointAlongLine3d({0, 0, 0}, {2, 3, 6}, &out, 14);
  EXPECT_DOUBLE_EQ(out.x, 4);
  EXPECT_DOUBLE_EQ(out.y, 6);
  EXPECT_DOUBLE_EQ(out.z, 12);
  // A line of no length (even one below the thousandth) answers its start.
  krt::PointAlongLine2d({7, 8, 9}, {7.0001, 8, 9}, &out, 10);
  EXPECT_EQ(out.x, 7);
  EXPECT_EQ(out.z, 0);
  krt::PointAlongLine3d({7, 8, 9}, {7, 8, 9}, &out, 10);
  EXPECT_EQ(out.z, 9);
}

TEST_F(AnalyticGeometry, ProjectionsInSpace) {
  Point3d foot;
  double distance = -1;
  // The offset from the line is (0, 3, 4), hence a distance of 5.
  EXPECT_EQ(krt::ProjectPointOnLine3d({0, 0, 0}, {10, 0, 0}, {5, 3, 4}, &foot, &distance), 0);
  EXPECT_DOUBLE_EQ(foot.x, 5);
  EXPECT_DOUBLE_EQ(distance, 5);
  // A distance of 0.0001 is below the thousandth and reads as exactly 0 here too.
  EXPECT_EQ(krt::ProjectPointOnLine3d({0, 0, 0}, {10, 0, 0}, {5, 0.0001, 0}, &foot, &distance), 0);
  EXPECT_EQ(distance, 0);
  // The line is 0.0005 long and counts as degenerate, but the outputs are still filled: the foot
  // is the start point and the distance runs from there, sqrt(9 + 16) = 5.
  EXPECT_EQ(krt::ProjectPointOnLine3d({1, 1, 1}, {1, 1, 1.0005}, {1, 4, 5}, &foot, &distance),
            krt::kDegenerateGeometry);
  EXPECT_EQ(foot.z, 1);
  EXPECT_DOUBLE_EQ(distance, 5);

  // Past the end: clamped to the end point, or on the infinite line.
  EXPECT_EQ(krt::ProjectPointOnSegment3d({0, 0, 0}, {10, 0, 0}, {13, 4, 0}, &foot, &distance, 1), 0);
  EXPECT_EQ(foot.x, 10);
  EXPECT_DOUBLE_EQ(distance, 5);
  EXPECT_EQ(krt::ProjectPointOnSegment3d({0, 0, 0}, {10, 0, 0}, {13, 4, 0}, &foot, &distance, 0), 0);
  EXPECT_EQ(foot.x, 13);
  EXPECT_DOUBLE_EQ(distance, 4);

  foot = {-1, -1, -1};
  distance = -1;
  // Unlike ProjectPointOnLine3d, the segment routine leaves both outputs alone when it reports a
  // degenerate input, so callers must look at the return value first.
  EXPECT_EQ(krt::ProjectPointOnSegment3d({2, 2, 2}, {2, 2, 2.00001}, {0, 0, 0}, &foot, &distance, 1),
            krt::kDegenerateGeometry);
  EXPECT_EQ(foot.x, -1);
  EXPECT_EQ(distance, -1);
}

// The plane segment routines side by side: the same inputs, each with its own foot and distance.
TEST_F(AnalyticGeometry, PlaneSegmentRoutines) {
  // The expected parameter is shared by all routines that return one. Distances and feet are kept
  // apart because the routines disagree once the point lies beyond an end.
  struct Case {
    double sx, sy, ex, ey, px, py;
    double param;
    double seg_distance, nearest_x, nearest_y;  // NearestPointOnSegment2d
    double perp_x, perp_y;                      // DistancePointToSegment2d's foot
    double line_distance;
  };
  // In the last row P = (-4, -2) gives t = (-40 - 20) / 200 = -0.3 and a perpendicular foot at
  // (-3, -3), which is sqrt(2) from P. The nearest point on the segment is the start, sqrt(16 + 4)
  // away.
  const Case cases[] = {
      {0, 0, 10, 0, -3, 4, -0.3, 5, 0, 0, -3, 0, 4},
      {0, 0, 10, 0, 13, -4, 1.3, 5, 10, 0, 13, 0, 4},
      {0, 0, 10, 0, 4, 2, 0.4, 2, 4, 0, 4, 0, 2},
      {0, 0, 0, 10, 3, 5, 0.5, 3, 0, 5, 0, 5, 3},
      {0, 0, 10, 10, 0, 10, 0.5, std::sqrt(50.0), 5, 5, 5, 5, std::sqrt(50.0)},
      // Past the start of an oblique segment: the nearer end by the sum of coordinate differences.
      {0, 0, 10, 10, -4, -2, -0.3, std::sqrt(20.0), 0, 0, -3, -3, std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "P = (" << c.px << ", " << c.py << ") E = (" << c.ex << ", "
                                    << c.ey << ")");
    double d = -1, fx = -1, fy = -1, t = -1;
    // Distance and foot both belong to the nearest point on the segment, while the parameter is
    // not clamped and can be below 0 or above 1.
    EXPECT_EQ(krt::NearestPointOnSegment2d(c.sx, c.sy, c.ex, c.ey, c.px, c.py, &d, &fx, &fy, &t),
              krt::kSegmentRegular);
    EXPECT_DOUBLE_EQ(t, c.param);
    EXPECT_DOUBLE_EQ(d, c.seg_distance);
    EXPECT_NEAR(fx, c.nearest_x, 1e-9);
    EXPECT_NEAR(fy, c.nearest_y, 1e-9);

    // Distance and foot can describe different points here. In the first row the distance is 5,
    // measured to the start, while the foot is the perpendicular one at (-3, 0), only 4 away. Do
    // not recompute one from the other.
    EXPECT_EQ(krt::DistancePointToSegment2d(c.sx, c.sy, c.ex, c.ey, c.px, c.py, &d, &fx, &fy, &t),
              krt::kSegmentRegular);
    EXPECT_DOUBLE_EQ(d, c.seg_distance);
    EXPECT_NEAR(fx, c.perp_x, 1e-9);
    EXPECT_NEAR(fy, c.perp_y, 1e-9);

    // Nothing is clamped: the distance is to the infinite line and agrees with the foot.
    EXPECT_EQ(krt::DistancePointToLine2d(c.sx, c.sy, c.ex, c.ey, c.px, c.py, &d, &fx, &fy, &t),
              krt::kSegmentRegular);
    EXPECT_DOUBLE_EQ(d, c.line_distance);
    EXPECT_NEAR(fx, c.perp_x, 1e-9);
    EXPECT_NEAR(fy, c.perp_y, 1e-9);

    EXPECT_EQ(krt::DistanceAndParamToSegment2d(c.sx, c.sy, c.ex, c.ey, c.px, c.py, &d, &t),
              krt::kSegmentRegular);
    EXPECT_DOUBLE_EQ(d, c.seg_distance);
    EXPECT_DOUBLE_EQ(t, c.param);
    EXPECT_DOUBLE_EQ(krt::DistanceToInfiniteLine2d(c.sx, c.sy, c.ex, c.ey, c.px, c.py),
                     c.line_distance);
  }
}

// With no direction to project on, the distance is measured to the start: from (1, 1) to (4, 5) is
// 5. The foot that NearestPointOnSegment2d returns is the query point (4, 5) itself, not the
// start, and the parameter is 0.
TEST_F(AnalyticGeometry, DegenerateSegmentAnswersTheStart) {
  double d = -1, fx = -1, fy = -1, t = -1;
  EXPECT_EQ(krt::NearestPointOnSegment2d(1, 1, 1, 1, 4, 5, &d, &fx, &fy, &t),
            krt::kSegmentDegenerate);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(fx, 4);
  EXPECT_EQ(fy, 5);
  EXPECT_EQ(krt::DistancePointToLine2d(1, 1, 1, 1, 4, 5, &d, &fx, &fy, &t),
            krt::kSegmentDegenerate);
  EXPECT_EQ(d, 5);
  EXPECT_EQ(krt::DistanceAndParamToSegment2d(1, 1, 1, 1, 4, 5, &d, &t), krt::kSegmentDegenerate);
  EXPECT_EQ(krt::DistanceToInfiniteLine2d(1, 1, 1, 1, 4, 5), 5);
}

// A line a hair off plumb: its foot stays on the line, as it does for a line a hair off level.
TEST_F(AnalyticGeometry, FootOnANearlyPlumbLineStaysOnTheLine) {
  double d, fx, fy, t;
  // The x difference is a billionth of the y difference, so a formula that divides by it would
  // magnify rounding errors. The true foot is very close to (0, 500).
  krt::DistancePointToLine2d(0, 0, 1e-6, 1000, 500, 500, &d, &fx, &fy, &t);
  EXPECT_NEAR(fx, 0, 1e-3);
  EXPECT_NEAR(fy, 500, 1e-3);
  EXPECT_NEAR(d, 500, 1e-3);
  krt::DistancePointToLine2d(0, 0, 1000, 1e-6, 500, 500, &d, &fx, &fy, &t);
  EXPECT_EQ(fx, 500);
  EXPECT_NEAR(fy, 0, 1e-3);
}

TEST_F(AnalyticGeometry, Ranges) {
  const Point3d points[] = {{1, -2, 3}, {-4, 5, -6}, {7, 0, 0}};
  double range[6];
  krt::ComputeRange(points, 3, range);
  // The range holds the three minima first and then the three maxima.
  EXPECT_EQ(std::vector<double>(range, range + 6), (std::vector<double>{-4, -2, -6, 7, 5, 3}));
  krt::ComputeRange(points, 1, range);
  EXPECT_EQ(std::vector<double>(range, range + 6), (std::vector<double>{1, -2, 3, 1, -2, 3}));
  // Presetting 99 proves that the zeros for an empty input are written.
  std::fill(range, range + 6, 99.0);
  krt::ComputeRangeOrZero(points, 0, range);
  EXPECT_EQ(std::vector<double>(range, range + 6), std::vector<double>(6, 0.0));

  double plane[4];
  // No points give an inside-out box, with the largest int as minimum and the smallest as maximum.
  // The layout is min x, min y, max x, max y.
  krt::ComputeRangeOfIntPoints(nullptr, 0, plane);
  EXPECT_EQ(std::vector<double>(plane, plane + 4),
            (std::vector<double>{2147483647.0, 2147483647.0, -2147483648.0, -2147483648.0}));
  // A double holds every 32-bit integer exactly, so the extremes can be compared without
  // tolerance.
  const krt::IntPoint2d ints[] = {{INT32_MIN, 3}, {5, INT32_MAX}};
  krt::ComputeRangeOfIntPoints(ints, 2, plane);
  EXPECT_EQ(std::vector<double>(plane, plane + 4),
            (std::vector<double>{-2147483648.0, 3, 5, 2147483647.0}));

  int32_t box[4] = {9, 9, 9, 9};
  // A last argument of 1 starts the box over at this point and discards the 9s. With 0 the point
  // extends the box, so x ends up as -1 to 3 and y as 2 to 10.
  krt::UpdateIntRange2d(box, 3, 4, 1);
  krt::UpdateIntRange2d(box, -1, 10, 0);
  krt::UpdateIntRange2d(box, 2, 2, 0);
  EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{-1, 2, 3, 10}));
}

TEST_F(AnalyticGeometry, PolygonAreaAndWinding) {
  struct Case {
    std::vector<Point3d> points;
    double area;
    // With y pointing up, -1 is counter-clockwise and 1 is clockwise. An empty or flat polygon
    // reports -1 as well, so the winding alone does not prove that there is an area.
    int winding;
  };
  // Products of such coordinates are near 1e18, beyond the range where a double holds every
  // integer. The area of 3 is exact only if large values are kept out of the products, for
  // instance by working relative to one vertex.
  const double far = 1e9;
  const Case cases[] = {
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1, -1},
      {{{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}, 1, 1},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, 1, -1},
      {{{far, far, 0}, {far + 2, far, 0}, {far + 2, far + 3, 0}}, 3, -1},
      {{{0, 0, 0}, {5, 5, 0}, {10, 10, 0}}, 0, -1},
      {{}, 0, -1},
  };
  for (const Case& c : cases) {
    double area = -1;
    int winding = 0;
    krt::PolygonArea2d(c.points.data(), static_cast<int>(c.points.size()), &area, &winding);
    EXPECT_EQ(area, c.area) << c.points.size();
    EXPECT_EQ(winding, c.winding) << c.points.size();
  }
}

TEST_F(AnalyticGeometry, PointInPolygon) {
  // The two squares differ only in the repeated first point. The point-in-polygon routines do not
  // close the ring themselves, so (-1, 5) is outside the closed list but inside the open one.
  krt::PointList closed = ListOf({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}});
  krt::PointList open = ListOf({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  struct Case {
    const krt::PointList* polygon;
    double x, y;
    int expected;
  };
  const Case cases[] = {
      {&closed, 5, 5, krt::kInsidePolygon},      {&closed, 15, 5, krt::kOutsidePolygon},
      {&closed, -1, 5, krt::kOutsidePolygon},    {&closed, 10, 5, krt::kOnPolygonBoundary},
      {&closed, 5, 0, krt::kOnPolygonBoundary},  {&closed, 0, 5, krt::kOnPolygonBoundary},
      {&closed, 10, 10, krt::kOnPolygonBoundary}, {&closed, 0.001, 9.999, krt::kInsidePolygon},
      // Without the repeated first point the left side is no edge.
      {&open, -1, 5, krt::kInsidePolygon},       {&open, 5, 5, krt::kInsidePolygon},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(krt::PointInPolygon2d(c.x, c.y, *c.polygon), c.expected)
        << "(" << c.x << ", " << c.y << ") of " << c.polygon->count() << " points";
    // The array form must agree with the list form, and the height of 7 must have no influence.
    EXPECT_EQ(krt::PointInPolygonArray2d({c.x, c.y, 7}, c.polygon->data(), c.polygon->count()),
              c.expected);
  }
  // One point counts as a polygon with no inside, even when the query hits that point. An empty
  // list or a null array gives the error code instead, whatever count is passed with it.
  EXPECT_EQ(krt::PointInPolygon2d(5, 5, ListOf({{5, 5, 0}})), krt::kOutsidePolygon);
  EXPECT_EQ(krt::PointInPolygon2d(5, 5, krt::PointList(4)), krt::kTooFewPoints);
  EXPECT_EQ(krt::PointInPolygonArray2d({5, 5, 0}, nullptr, 3), krt::kTooFewPoints);
}

TEST_F(AnalyticGeometry, PolygonCentroid) {
  const std::vector<Point3d> closed = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  // Drops the repeated first point. Here, unlike in the point-in-polygon test, an open ring must
  // give the same answer as a closed one.
  const std::vector<Point3d> open(closed.begin(), closed.end() - 1);
  const std::vector<Point3d> triangle = {{100, 200, 0}, {106, 200, 0}, {100, 203, 0}};
  struct Case {
    const std::vector<Point3d>* points;
    double x, y;
  };
  // The triangle's centroid is the mean of its corners: (100 + 106 + 100) / 3 = 102 and (200 + 200
  // + 203) / 3 = 201.
  for (Case c : {Case{&closed, 5, 5}, Case{&open, 5, 5}, Case{&triangle, 102, 201}}) {
    double x = -1, y = -1;
    EXPECT_EQ(krt::PolygonCentroid2d(c.points->data(), static_cast<int>(c.points->size()), &x, &y),
              0);
    EXPECT_DOUBLE_EQ(x, c.x);
    EXPECT_DOUBLE_EQ(y, c.y);
  }

  // No centroid without area: refused, outputs untouched, no NaN.
  const std::vector<std::vector<Point3d>> refused = {
      {{0, 0, 0}, {10, 0, 0}},
      {{0, 0, 0}, {5, 5, 0}, {10, 10, 0}, {0, 0, 0}},
      {{3, 3, 0}, {3, 3, 0}, {3, 3, 0}},
  };
  // The inputs are too few points, points on one line and a single point repeated. Each would lead
  // to a division by zero area.
  for (const auto& points : refused) {
    double x = -1, y = -1;
    EXPECT_EQ(krt::PolygonCentroid2d(points.data(), static_cast<int>(points.size()), &x, &y),
              krt::kTooFewPoints)
        << points.size();
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
  }
}

TEST_F(AnalyticGeometry, StandardViewNames) {
  struct Case {
    krt::RotationMatrix matrix;
    int code;
    const char* name;
  };
  // The first two rows differ only in the ninth element, which separates the top view from a flat
  // plan. The plan and the rotated plan have codes but no names. The ISO row is rounded to four
  // decimals and must still be recognised.
  const Case cases[] = {
      {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, krt::kViewTop, "TOP"},
      {{{1, 0, 0, 0, 1, 0, 0, 0, 0}}, krt::kViewPlan, ""},
      {{{0, 1, 0, -1, 0, 0, 0, 0, 0}}, krt::kViewRotated2d, ""},
      {{{1, 0, 0, 0, 0, 1, 0, -1, 0}}, krt::kViewFront, "FRONT"},
      {{{-1, 0, 0, 0, 0, 1, 0, 1, 0}}, krt::kViewBack, "BACK"},
      {{{0, -1, 0, 0, 0, 1, -1, 0, 0}}, krt::kViewLeft, "LEFT"},
      {{{0, 1, 0, 0, 0, 1, 1, 0, 0}}, krt::kViewRight, "RIGHT"},
      {{{1, 0, 0, 0, -1, 0, 0, 0, -1}}, krt::kViewBottom, "BOTTOM"},
      {{{0.7071, -0.7071, 0, 0.4082, 0.4082, 0.8165, -0.5774, -0.5774, 0.5774}}, krt::kViewIso,
       "ISO"},
  };
  for (const Case& c : cases) {
    std::string text = "View ";
    EXPECT_EQ(krt::GetStandardViewName(c.matrix, &text), c.code) << c.name;
    // The name is appended to the text already there and does not replace it. An unnamed view
    // leaves the text unchanged.
    EXPECT_EQ(text, std::string("View ") + c.name);
    EXPECT_EQ(krt::GetStandardViewName(c.matrix, nullptr), c.code);
  }
}

TEST_F(AnalyticGeometry, DecodeViewRotation) {
  // Nine doubles at four 16-bit words each, which is why value i is stored at word 4 * i.
  uint16_t stored[36] = {};
  // A 2D identity followed by values that only a 3D design reads.
  const double values[9] = {1, 0, 0, 1, 5, 6, 7, 8, 9};
  for (int i = 0; i < 9; ++i) krt::SetElementDouble(stored, 4 * i, values[i]);
  krt::RotationMatrix m;
  std::string name;
  // With dimension 2 only the first four values are read, as a 2 x 2 rotation. The third row and
  // column come from the identity, so 5 to 9 must not appear in the matrix.
  EXPECT_EQ(krt::DecodeViewRotation(2, &m, stored, &name), krt::kViewTop);
  EXPECT_EQ(name, "TOP");
  EXPECT_EQ(std::vector<double>(m.m, m.m + 9), (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));

  const double front[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
  for (int i = 0; i < 9; ++i) krt::SetElementDouble(stored, 4 * i, front[i]);
  // The string still holds the name from the first half of the test.
  name.clear();
  EXPECT_EQ(krt::DecodeViewRotation(3, &m, stored, &name), krt::kViewFront);
  EXPECT_EQ(name, "FRONT");
  EXPECT_EQ(std::vector<double>(m.m, m.m + 9), std::vector<double>(front, front + 9));
}

TEST_F(AnalyticGeometry, ElementWords) {
  int32_t longs[] = {0x12345678, static_cast<int32_t>(0xFFFF0001u), 0};
  // The two 16-bit halves trade places, while the bytes inside each half keep their order.
  krt::SwapWordHalves(longs, 3);
  EXPECT_EQ(longs[0], 0x56781234);
  EXPECT_EQ(longs[1], 0x0001FFFF);
  EXPECT_EQ(longs[2], 0);

  const uint16_t mask[4] = {0x0001, 0, 0, 0x8000};
  uint8_t flags[krt::kLevelFlagCount];
  // Presetting 7 shows that every flag is written, the cleared ones included.
  std::fill(flags, flags + krt::kLevelFlagCount, 7);
  EXPECT_EQ(krt::ExpandLevelMask(mask, flags), 0);
  for (int n = 0; n < krt::kLevelFlagCount; ++n) {
    // Bit b of word w stands for level 16 * w + b + 1, so word 0 bit 0 is level 1 and word 3 bit
    // 15 is level 64. Flag 0 has no bit of its own and is set to 1.
    EXPECT_EQ(flags[n], (n == 0 || n == 1 || n == 64) ? 1 : 0) << n;
  }
  const uint16_t level_17[4] = {0, 0x0001, 0, 0};
  krt::ExpandLevelMask(level_17, flags);
  EXPECT_EQ(flags[17], 1);
  EXPECT_EQ(flags[16], 0);
}

TEST_F(AnalyticGeometry, ElementTypeTable) {
  // The tables are filled before the first lookup below.
  krt::InitElementTypeTables();
  for (int t : {2, 3, 4, 6, 7, 11, 12, 14, 15, 16, 17, 18, 19, 22, 23, 24, 27, 33, 35, 36, 37, 87}) {
    EXPECT_TRUE(krt::IsHandledElementType(t)) << t;
  }
  // Includes numbers below and far above the listed types, which must answer false and not read
  // outside a table.
  for (int t : {0, 1, 5, 8, 21, 34, 66, 127, 128, 130, -1, 1000}) {
    EXPECT_FALSE(krt::IsHandledElementType(t)) << t;
  }
  // Neither group contains the other: 1 and 34 are complex headers without being handled types,
  // while 3 and 4 are handled but not complex headers.
  for (int t : {1, 2, 7, 12, 14, 18, 19, 27, 34}) EXPECT_TRUE(krt::IsComplexHeaderType(t)) << t;
  for (int t : {3, 4, 35, 127, 128, 129, -1}) EXPECT_FALSE(krt::IsComplexHeaderType(t)) << t;
}

TEST_F(AnalyticGeometry, SortKeysWithPayloadKeepsItsOrderForEqualKeys) {
  struct Case {
    std::vector<int32_t> keys;
    std::string payloads;
    std::vector<int32_t> sorted;
    std::string moved;
  };
  // Equal keys do not keep their input order. In the second row the payloads of the 2s go in as a,
  // c, e and come out as e, a, c. That exact order is expected, so replacing the routine with a
  // stable sort would fail here.
  const Case cases[] = {
      {{3, 1, 2}, "ABC", {1, 2, 3}, "BCA"},
      {{2, 1, 2, 1, 2}, "abcde", {1, 1, 2, 2, 2}, "bdeac"},
      {{5}, "x", {5}, "x"},
  };
  for (Case c : cases) {
    std::vector<void*> payloads;
    for (char& ch : c.payloads) payloads.push_back(&ch);
    // Copied before the first sort, which rearranges the keys in place.
    std::vector<int32_t> plain = c.keys;
    krt::SortKeysWithPayload(c.keys.data(), payloads.data(), static_cast<int>(c.keys.size()));
    EXPECT_EQ(c.keys, c.sorted);
    std::string moved;
    for (void* p : payloads) moved += *static_cast<char*>(p);
    EXPECT_EQ(moved, c.moved);
    krt::SortIntArray(plain.data(), static_cast<int>(plain.size()));
    EXPECT_EQ(plain, c.sorted);
  }
  // A null array is accepted when the count is 0.
  krt::SortIntArray(nullptr, 0);
}

// Larger inputs in the shapes that break hand-made partitions: runs, plateaus, extremes.
TEST_F(AnalyticGeometry, SortsMatchAReferenceSort) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::vector<std::vector<int32_t>> inputs;
  std::vector<int32_t> ascending(2000), descending(2000), equal(2000, 4), narrow(3000), wide(3000);
  for (int i = 0; i < 2000; ++i) ascending[i] = i, descending[i] = 2000 - i;
  // Only the values 0 to 4 occur, so each key is repeated some 600 times.
  for (auto& v : narrow) v = static_cast<int32_t>(random() % 5);
  for (auto& v : wide) v = static_cast<int32_t>(random());
  wide[0] = INT32_MIN;
  wide[1] = INT32_MAX;
  inputs = {ascending, descending, equal, narrow, wide, {2, 1}, {1, 1}};
  for (auto keys : inputs) {
    std::vector<int32_t> original = keys;
    std::vector<size_t> index(keys.size());
    std::vector<void*> payloads(keys.size());
    // The address is what identifies a payload: it tells which position the key came from. The
    // value stored in the slot is never read.
    for (size_t i = 0; i < keys.size(); ++i) payloads[i] = &index[i];
    krt::SortKeysWithPayload(keys.data(), payloads.data(), static_cast<int>(keys.size()));

    std::vector<int32_t> expected = original;
    std::sort(expected.begin(), expected.end());
    // Fatal, because the payload checks below compare against these sorted keys.
    ASSERT_EQ(keys, expected) << keys.size();
    // Every payload went with its own key, and none was lost or doubled.
    std::vector<bool> seen(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      size_t from = static_cast<size_t*>(payloads[i]) - index.data();
      // A pointer before the array would give a negative difference, which becomes a huge size_t
      // and is caught here before it is used as an index.
      ASSERT_LT(from, keys.size());
      EXPECT_FALSE(seen[from]);
      seen[from] = true;
      // The key at the payload's original position must be the key it now stands beside.
      EXPECT_EQ(original[from], keys[i]);
    }
  }
}

}  // namespace
