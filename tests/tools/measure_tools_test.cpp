// Points at a distance along polylines, in the plane and in space.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/tools/distance_along.h"

namespace krt {
namespace {

// A bent line: (0,0,5) -> (30,40,5) is 50 long in the plane, then (30,40,5) -> (30,10,5) is 30.
const Point3d kBent[] = {{0, 0, 5}, {30, 40, 5}, {30, 10, 5}};

TEST(MeasureTools, PointAtDistance2dTable) {
  struct Case {
    double distance;
    int segment;
    Point3d point;
    double angle;
  };
  const Case cases[] = {
      {0, 0, {0, 0, 0}, 53.130102354155979},
      {25, 0, {15, 20, 0}, 53.130102354155979},
      // Ending exactly on the vertex gives the segment that ends there.
      {50, 0, {30, 40, 0}, 53.130102354155979},
      {65, 1, {30, 25, 0}, 270},
      {80, 1, {30, 10, 0}, 270},
      // Past the end: the last vertex with z 0 and the direction of the last segment walked.
      {80.5, kDistancePastEnd, {30, 10, 0}, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    Point3d at{-1, -1, -1};
    double angle = -1;
    EXPECT_EQ(FindPointAtDistance2d(kBent, 3, c.distance, &at, &angle), c.segment);
    EXPECT_NEAR(at.x, c.point.x, 1e-9);
    EXPECT_NEAR(at.y, c.point.y, 1e-9);
    EXPECT_EQ(at.z, 0.0);
    EXPECT_NEAR(angle, c.angle, 1e-9);
  }
}

TEST(MeasureTools, PointAtDistance2dDegenerateSegmentsCountZero) {
  // A repeated vertex has no length: the walk passes it and the point lies on the next segment.
  const Point3d repeated[] = {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}};
  Point3d at;
  EXPECT_EQ(FindPointAtDistance2d(repeated, 3, 4, &at), 1);
  EXPECT_DOUBLE_EQ(at.x, 4);
  // A single vertex is shorter than any positive distance.
  EXPECT_EQ(FindPointAtDistance2d(repeated, 1, 1, &at), kDistancePastEnd);
  EXPECT_EQ(at.x, 0);
}

TEST(MeasureTools, PointAtDistance3d) {
  // Rising line: (0,0,0) -> (2,3,6) is 7 long in space but only about 3.6 in the plane.
  const Point3d rising[] = {{0, 0, 0}, {2, 3, 6}, {2, 3, 16}};
  DistanceDirection direction{-1};
  Point3d at;
  EXPECT_EQ(FindPointAtDistance3d(rising, 3, 3.5, &at, &direction), 0);
  EXPECT_NEAR(at.x, 1, 1e-12);
  EXPECT_NEAR(at.y, 1.5, 1e-12);
  EXPECT_NEAR(at.z, 3, 1e-12);
  EXPECT_NEAR(direction.angle, std::atan2(3.0, 2.0) * 180 / M_PI, 1e-9);

  EXPECT_EQ(FindPointAtDistance3d(rising, 3, 12, &at, &direction), 0);
  EXPECT_NEAR(at.z, 11, 1e-12);

  // Shorter than the distance: 1, the last vertex kept whole, the direction left as it was.
  direction.angle = -1;
  EXPECT_EQ(FindPointAtDistance3d(rising, 3, 17.5, &at, &direction), kDistance3dPastEnd);
  EXPECT_EQ(at.x, 2);
  EXPECT_EQ(at.z, 16);
  EXPECT_EQ(direction.angle, -1);
}

}  // namespace
}  // namespace krt
