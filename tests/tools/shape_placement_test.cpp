/*
 * Drives the tools for ellipses, irregular shapes and blocks with clicks and resets, and reads
 * back from disk what they wrote. A table of cases sends each tool through the shared placement
 * pattern, checking the element's type, vertex count and closing point. The other tests follow
 * what the pattern doesn't show: which handlers stand in the tool slots after each click, the
 * limit on a shape's points, and a block drawn in a turned view. They work on the shared test
 * design and are skipped where it is absent.
 */
#include "engine/tools/shape_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/display/view_record.h"
#include "engine/tools/linestring_placement.h"
#include "engine/tools/placement_services.h"
#include "tests/tools/disk_elements.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

using test::kSmallTestEnd;

class ShapePlacement : public test::PlacementTest {};

// The run is what the placement pattern plays; the type and vertex count are what must then be
// found on disk.
struct ToolCase {
  test::PlacementCase run;
  int type;
  size_t vertices;  // 0 for an ellipse
};

// The stored outline repeats its first point, so three clicks of an irregular shape give 4
// vertices and the two corners of a block give 5. Both are stored as type 6, the ellipse as 15.
const ToolCase kTools[] = {
    {{"Place Ellipse", StartPlaceEllipse,
      {"Give First Ellipse Point", "Give Second Ellipse Point", "Give Last Ellipse Point"}, 32814, 3, 15,
      {{50, 50}, {80, 50}, {65, 40}}},
     15, 0},
    {{"Place Irregular Shape", StartPlaceIrregularShape,
      {"Give First Data Point", "Give Next Data Point", "Give Next Data Point", "Give Next Data Point"}, 32811,
      101, 5, {{10, 10}, {90, 10}, {50, 90}}, true},
     6, 4},
    {{"Place Shape", StartPlaceShape, {"Give First Corner Point", "Give Other Corner Point"}, 7, 2, 6,
      {{20, 20}, {70, 60}}},
     6, 5},
};

// The parameter is an index into kTools, so a tool added there runs only if its index is also
// added to the Values list below.
class EachShapeTool : public ShapePlacement, public ::testing::WithParamInterface<int> {};

TEST_P(EachShapeTool, RunsThePlacementPattern) {
  const ToolCase& t = kTools[GetParam()];
  SCOPED_TRACE(t.run.name);
  if (!RunPlacementPattern(t.run, "shape-" + std::to_string(GetParam()) + ".dgn"))
    GTEST_SKIP() << "shared test data absent";
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 1u) << "one element re-read from disk";
  EXPECT_EQ(written[0].type, t.type);
  EXPECT_EQ(written[0].vertices.size(), t.vertices);
  // The ellipse has no vertices, and front() or back() of an empty vector is undefined.
  if (t.vertices) {
    EXPECT_EQ(test::XY(written[0].vertices.front()), test::XY(written[0].vertices.back())) << "closed";
  }
}

INSTANTIATE_TEST_SUITE_P(ShapePlacement, EachShapeTool, ::testing::Values(0, 1, 2));

TEST_F(ShapePlacement, AnIrregularShapeNeedsThreePointsAndAResetAfterOneAbandonsIt) {
  if (!OpenViews("irregular.dgn")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 1;
  ASSERT_EQ(StartPlaceIrregularShape(event_), 0);
  Click(10, 10);
  // After one point Reset holds the start function itself, so a reset begins the tool afresh
  // without going through the finish, and no done code is sent.
  EXPECT_EQ(Slots().Reset, &StartPlaceIrregularShape);
  EXPECT_EQ(Slots().Motion, &LinestringDynamics) << "an open rubber band until the second point";
  EXPECT_EQ(Slots().Restart, &ShapeDynamics);
  Reset();
  EXPECT_EQ(GetDataPointCount(), 0);
  EXPECT_TRUE(DoneCodes().empty()) << "abandoned, not finished";
  EXPECT_EQ(Slots().DataPoint, &ShapeFirstPoint);

  Click(10, 10);
  Click(90, 10);
  // The second click moves ShapeDynamics from the Restart slot's role into Motion, and from now on
  // a reset runs ShapeFinish. With two points that writes no element but still reports the tool as
  // done.
  EXPECT_EQ(Slots().Motion, &ShapeDynamics);
  EXPECT_EQ(Slots().Reset, &ShapeFinish);
  Reset();
  EXPECT_TRUE(Written().empty()) << "two points make no shape";
  EXPECT_EQ(DoneCodes(), std::vector<int>{5});
  EXPECT_EQ(Prompts().back(), "Give First Data Point") << "repeat mode starts again";
  EXPECT_EQ(Slots().DataPoint, &ShapeFirstPoint);
}

TEST_F(ShapePlacement, AShapeOutlinesItsFirst101Points) {
  if (!OpenViews("outline.dgn")) GTEST_SKIP() << "shared test data absent";
  std::vector<Point3d> points;
  for (int i = 0; i < 102; ++i) {
    const double a = i * 2 * M_PI / 102;
    // Rounded to whole units so that the stored vertices can be compared exactly. On a radius of
    // 1500 neighbouring points lie about 92 units apart, so rounding never makes two of them fall
    // together.
    points.push_back({27000 + std::round(1500 * std::cos(a)), 59000 + std::round(1500 * std::sin(a)), 0});
  }
  // The 102nd point passed in is dropped, and the closing vertex takes its place in the count.
  ASSERT_EQ(PlaceIrregularShapeByPoints(instance_, 102, points.data()), 0);
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(written[0].vertices.size(), 102u) << "101 points and the closing one";
  for (size_t i = 0; i < 101; ++i) EXPECT_EQ(test::XY(written[0].vertices[i]), test::XY(points[i])) << i;
  EXPECT_EQ(test::XY(written[0].vertices[101]), test::XY(points[0]));
}

TEST_F(ShapePlacement, ABlockInATurnedViewHasItsSidesAlongTheViewsAxes) {
  if (!OpenViews("turned.dgn")) GTEST_SKIP() << "shared test data absent";
  ViewRecord* v = Record()->Views[0].get();
  const double a = 30 * M_PI / 180;
  // The first row is the view's x axis, turned 30 degrees from the design's.
  v->Rotation = RotationMatrix{{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1}};
  v->StandardViewKind = 7;
  Engine().tools.PlaceRepeatMode = 0;
  ASSERT_EQ(StartPlaceShape(event_), 0);
  Click(20, 20);
  Click(80, 70);
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(written[0].vertices.size(), 5u);
  for (int side = 0; side < 4; ++side) {
    const Point3d& p = written[0].vertices[side];
    const Point3d& q = written[0].vertices[side + 1];
    // Each side runs at 30 degrees or at right angles to that, to within the whole units stored.
    double degrees = std::fmod(std::atan2(q.y - p.y, q.x - p.x) * 180 / M_PI + 360, 90);
    // Directions are folded into 0 to 90 after adding 360 to keep them positive: sides at 30, 120,
    // 210 and 300 degrees all give 30. The same turn taken the other way, -30, gives 330 and folds
    // to 60, which is accepted too.
    EXPECT_NEAR(std::min(std::fabs(degrees - 30), std::fabs(degrees - 60)), 0, 0.1) << side;
  }
}

}  // namespace
}  // namespace krt
