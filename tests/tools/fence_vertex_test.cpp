// The fence test of element vertices: every mode over the same polylines, and the crossing count
// it is built on.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/geometry/geometry_types.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/fence_services.h"

namespace krt {
namespace {

PointList Square() {
  PointList fence(8);
  for (const Point3d& p : {Point3d{0, 0, 0}, Point3d{100, 0, 0}, Point3d{100, 100, 0}, Point3d{0, 100, 0},
                           Point3d{0, 0, 0}})
    fence.AppendPoint(p);
  return fence;
}

struct PolylineCase {
  const char* name;
  std::vector<Point3d> points;
  // The result for modes 1 to 9: 0 selected, 2 not.
  std::array<int, 9> results;
};

TEST(FenceTest, EveryModeOverTheSevenPolylines) {
  const PointList fence = Square();
  const PolylineCase cases[] = {
      {"inside", {{10, 10, 0}, {50, 50, 0}}, {0, 0, 2, 0, 0, 2, 2, 0, 0}},
      {"outside", {{200, 200, 0}, {300, 300, 0}}, {2, 2, 0, 2, 0, 2, 0, 0, 0}},
      {"crossing", {{50, 50, 0}, {150, 50, 0}}, {2, 0, 2, 0, 0, 0, 0, 2, 2}},
      // Loose counts the touch at the end point, strict does not.
      {"corner touch", {{150, 150, 0}, {100, 100, 0}}, {2, 0, 2, 0, 0, 0, 0, 0, 0}},
      {"one vertex inside", {{50, 50, 0}}, {0, 0, 2, 0, 0, 2, 2, 0, 0}},
      {"one vertex on the outline", {{100, 50, 0}}, {0, 2, 0, 2, 0, 2, 2, 0, 0}},
      {"empty", {}, {0, 2, 0, 2, 0, 2, 2, 0, 0}},
  };
  for (const PolylineCase& c : cases)
    for (int mode = 1; mode <= 9; ++mode)
      EXPECT_EQ(TestPolylineAgainstFence(c.points.data(), static_cast<int>(c.points.size()), fence, mode),
                c.results[static_cast<size_t>(mode - 1)])
          << c.name << ", mode " << mode;
}

TEST(FenceTest, StrictCountIgnoresCrossingsNearEitherSegmentsEnds) {
  const PointList fence = Square();
  struct Case {
    const char* name;
    Point3d a, b;
    int loose, strict;
  } cases[] = {
      {"through two edges", {-50, 50, 0}, {150, 50, 0}, 2, 2},
      {"ends on an edge", {50, 50, 0}, {100, 50, 0}, 1, 0},
      {"ends 0.0004 past the edge (8e-6 of its length)", {50, 50, 0}, {100.0004, 50, 0}, 1, 0},
      {"ends 0.002 past the edge (4e-5 of its length)", {50, 50, 0}, {100.002, 50, 0}, 1, 1},
      // Through a corner: at the ends of both edges that meet there.
      {"through a corner", {50, 150, 0}, {150, 50, 0}, 2, 0},
      {"along an edge", {20, 0, 0}, {80, 0, 0}, 1, 0},
      {"apart", {200, 0, 0}, {300, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CountFenceCrossings(c.a.x, c.a.y, c.b.x, c.b.y, fence, kCrossingsLoose), c.loose) << c.name;
    EXPECT_EQ(CountFenceCrossings(c.a.x, c.a.y, c.b.x, c.b.y, fence, kCrossingsStrict), c.strict) << c.name;
  }
}

}  // namespace
}  // namespace krt
