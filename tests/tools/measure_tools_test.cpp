// The measure commands on a copy of the shared design, the points at a distance along
// polylines and the projections of points onto them, in the plane and in space.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/view_switches.h"
#include "engine/core/working_units.h"
#include "engine/elements/current_element.h"
#include "engine/elements/directions.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/angle_text.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/coordinate_buffers.h"
#include "engine/tools/distance_along.h"
#include "engine/tools/measure_tools.h"
#include "engine/tools/polyline_projection.h"
#include "engine/tools/tool_state.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

// The shared design in two views where a pixel (x, y) is the design point
// (25000 + 40 x, 61000 - 40 y).
class MeasureTools : public test::PlacementTest {
 protected:
  // With the header's working units read, so that lengths and areas have their texts.
  bool OpenMeasured() {
    if (!OpenViews("measured.dgn")) return false;
    EXPECT_EQ(PrepareActiveDesign(instance_), 0);
    // The preparation took the file's own views; the tests' pixels are those of the fixture's.
    for (int n = 0; n < 2; ++n) Bind(Record()->Views[static_cast<size_t>(n)].get(), n);
    EXPECT_NE(Distance(1), "");
    EXPECT_NE(Area(1), "");
    return true;
  }
  static Point3d At(int x, int y) { return {25000.0 + 40 * x, 61000.0 - 40 * y, 0}; }
  std::string Distance(double uors) {
    return FormatDistance(FileWorkingUnits(instance_), uors, kDistanceLabelled);
  }
  std::string Area(double square_uors) {
    return FormatDistance(FileWorkingUnits(instance_), UorsToMasterUnits(instance_, square_uors),
                          kDistanceArea);
  }
  std::string Last(const char* op) {
    const std::vector<std::string> texts = host_.Texts(op);
    return texts.empty() ? "(none)" : texts.back();
  }
  // The vertices of the rubber band the tool shows.
  std::vector<Point3d> Band() {
    CurrentElement band(instance_);
    PointList points;
    int type = 0, count = 0;
    std::vector<Point3d> out;
    if (band.SetFromNode(&Engine().tools.ToolElementA) != 0 ||
        band.GetPoints(1, &type, &points, &count, -4) != 0)
      return out;
    for (int i = 0; i < points.count(); ++i) out.push_back(points[i]);
    return out;
  }
  // Makes the element at the position the file's current element.
  void MakeCurrent(int32_t position) {
    FileCurrentElement(Record())->SetFromFilePosition(File(), position, Master());
  }
  // The position of the first live element of the type in the master, -1 when none.
  int32_t FirstOfType(int type) {
    for (int32_t at = 0;;) {
      int status = 0;
      ElementView e = LoadElementView(at, File(), &status);
      if (!e || e[0] == 0xFFFF || e.length < 2) return -1;
      if (!IsDeletedElement(e[0]) && ElementType(e[0]) == type) return at;
      at += ElementLength(e.words);
    }
  }
};

const Point3d kLineStart{25562, 57218, 0}, kLineEnd{25242, 60709, 0};

// A bent line: (0,0,5) -> (30,40,5) is 50 long in the plane, then (30,40,5) -> (30,10,5) is 30.
const Point3d kBent[] = {{0, 0, 5}, {30, 40, 5}, {30, 10, 5}};

TEST_F(MeasureTools, PointAtDistance2dTable) {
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

TEST_F(MeasureTools, PointAtDistance2dDegenerateSegmentsCountZero) {
  // A repeated vertex has no length: the walk passes it and the point lies on the next segment.
  const Point3d repeated[] = {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}};
  Point3d at;
  EXPECT_EQ(FindPointAtDistance2d(repeated, 3, 4, &at), 1);
  EXPECT_DOUBLE_EQ(at.x, 4);
  // A single vertex is shorter than any positive distance.
  EXPECT_EQ(FindPointAtDistance2d(repeated, 1, 1, &at), kDistancePastEnd);
  EXPECT_EQ(at.x, 0);
}

TEST_F(MeasureTools, PointAtDistance3d) {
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

TEST_F(MeasureTools, MeasureDistanceShowsTheLengthAndTheDynamicLength) {
  if (!OpenMeasured()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  StartMeasureDistance(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Measure Distance"});
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Give First Data Point"});
  EXPECT_EQ(Record()->ToolCursor, kCursorPlacement);
  Click(10, 10);
  EXPECT_EQ(Last("prompt"), "Give Next Data Point");
  EXPECT_EQ(Last("message"), "Dis = " + Distance(0) + " Dynamic = " + Distance(0));
  // One point entered: no length yet, the pointer's distance as the dynamic one.
  Move(40, 50);
  EXPECT_EQ(Last("message"), "Dis = " + Distance(0) + " Dynamic = " + Distance(2000));
  const std::vector<Point3d> band = Band();
  ASSERT_EQ(band.size(), 2u) << "the line string follows the pointer";
  EXPECT_EQ(band[1].x, At(40, 50).x);
  EXPECT_EQ(band[1].y, At(40, 50).y);
  Click(40, 50);
  Move(40, 60);
  EXPECT_EQ(Last("message"), "Dis = " + Distance(2000) + " Dynamic = " + Distance(2400));
  EXPECT_EQ(Engine().tools.DataPoints.Count, 2) << "the pointer is not kept as a point";
  // A reset starts the tool again empty.
  host_.Clear();
  Reset();
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Measure Distance"});
  EXPECT_EQ(Engine().tools.DataPoints.Count, 0);
}

TEST_F(MeasureTools, MeasureAreaShowsZeroUntilTheThirdPoint) {
  if (!OpenMeasured()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  StartMeasureArea(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Measure Area"});
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Give First Data Point"});
  Click(10, 10);
  Move(40, 10);
  EXPECT_TRUE(host_.Texts("readout").empty());
  Click(40, 10);
  EXPECT_EQ(Last("readout"), "A = " + Area(0));
  // A right triangle of legs 1200 and 1600 with the pointer, none without it.
  Move(40, 50);
  EXPECT_EQ(Last("readout"), "A = " + Area(0) + "  " + Area(960000));
  Click(40, 50);
  EXPECT_EQ(Last("readout"), "A = " + Area(960000));
  EXPECT_EQ(Band().size(), 4u) << "a closed shape through the three points";
  EXPECT_NE(Area(960000), Area(0));
}

TEST_F(MeasureTools, MeasureElementTable) {
  if (!OpenMeasured()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  const int32_t ellipse = FirstOfType(element_type::kEllipse);
  ASSERT_GT(ellipse, 0);
  struct Case {
    const char* name;
    int32_t position;
    std::string prefix;
  };
  const Case cases[] = {
      {"line", test::kSmallTestLine, "Distance is "},
      {"ellipse", ellipse, "A="},
      {"shape", test::kSmallTestShape, "A="},
      {"text", test::kSmallTestText, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Clear();
    MakeCurrent(c.position);
    EXPECT_EQ(MeasureElement(event_), 0);
    if (c.prefix.empty()) {
      // Binding a text may also tell of its font; the measure's own message comes last.
      EXPECT_EQ(Last("message"), "Element Type not Supported");
      EXPECT_TRUE(host_.Texts("readout").empty());
      continue;
    }
    // The measure is of the stroked outline.
    CurrentElement e(instance_, File(), c.position, Master());
    PointList points;
    int type = 0, count = 0;
    ASSERT_EQ(e.GetPoints(1, &type, &points, &count, -4), 0);
    const double length = PolylineLength2d(points.data(), points.count());
    std::string expected = "Distance is " + Distance(length);
    if (c.prefix == "A=") {
      double area = 0;
      int winding = 0;
      PolygonArea2d(points.data(), points.count(), &area, &winding);
      EXPECT_GT(area, 0);
      expected = "A=" + Area(area) + " P=" + Distance(length);
    }
    EXPECT_EQ(host_.Texts("readout"), std::vector<std::string>{expected});
  }
}

TEST_F(MeasureTools, ACellIsNotMeasured) {
  const std::string path = CopyOf("dgn-v7/samp15.dgn", "cells.dgn");
  if (path.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/samp15.dgn";
  Open(path, kFileModeReadOnly);
  event_.Instance = instance_;
  const int32_t cell = FirstOfType(element_type::kCellHeader);
  ASSERT_GT(cell, 0);
  MakeCurrent(cell);
  EXPECT_EQ(MeasureElement(event_), 0);
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Element Type not Supported"});
  // Without a current element the check's code and message come back.
  FileCurrentElement(Record())->Clear();
  host_.Clear();
  EXPECT_EQ(MeasureElement(event_), kNoValidCurrentElement);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"No Valid Current Element"});
}

TEST_F(MeasureTools, TheElementMeasureIdentifiesAcceptsAndStartsAgain) {
  if (!OpenMeasured()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  StartMeasureElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Measure Area/Dist\nMeasure Area/Dist"});
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Identify Element"});
  EXPECT_EQ(Record()->ToolCursor, kCursorIdentify);
  SendDataPointToTool(instance_, kLineEnd);
  SendDataPointToTool(instance_, kLineEnd);
  EXPECT_EQ(Last("readout"), "Distance is " + Distance(std::hypot(320.0, 3491.0)));
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement) << "ready for the next element";
  EXPECT_EQ(Last("prompt"), "Identify Element");
}

TEST_F(MeasureTools, MeasureAngleGivesTheDirectionOfTheSegment) {
  if (!OpenMeasured()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  StartMeasureAngle(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Measure Angle"});
  SendDataPointToTool(instance_, kLineEnd);
  SendDataPointToTool(instance_, kLineEnd);
  std::string angle;
  FormatAngle(instance_, VectorAngleDegrees(kLineStart.x, kLineStart.y, kLineEnd.x, kLineEnd.y), &angle);
  EXPECT_FALSE(angle.empty());
  EXPECT_EQ(Last("readout"), "angle is " + angle);
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement);
}

TEST_F(MeasureTools, PointAtDistanceOnTheCurrentElement) {
  if (!OpenMeasured()) GTEST_SKIP() << "shared test data absent: " << test::kSmallTest;
  Point3d at;
  EXPECT_EQ(PointAtDistanceOnCurrentElement(instance_, 10, &at), kNoValidCurrentElement);
  MakeCurrent(test::kSmallTestLine);
  EXPECT_EQ(PointAtDistanceOnCurrentElement(instance_, 0, &at), 0);
  EXPECT_EQ(at.x, kLineStart.x);
  EXPECT_EQ(PointAtDistanceOnCurrentElement(instance_, 1e7, &at), kDistancePastEnd);
  EXPECT_EQ(at.x, kLineEnd.x);
  EXPECT_EQ(at.y, kLineEnd.y);
}

// ---- Projections onto polylines --------------------------------------------------------------

TEST_F(MeasureTools, ProjectPointOnPolyline2dByMode) {
  // 30 long: along x, up, along x again.
  const Point3d p[] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {20, 10, 0}};
  struct Case {
    double x, y;
    int mode;
    int segment;
    double foot_x, foot_y, along_point, along_foot;
  };
  const double before = std::sqrt(34.0), after_last = 20 + std::sqrt(234.0);
  const Case cases[] = {
      // Before the start: the line foot, the nearer end, and the first segment reaching back.
      {-5, 3, kProjectLineFoot, 0, -5, 0, before, 5},
      {-5, 3, kProjectSegment, 0, 0, 0, before, 0},
      {-5, 3, kProjectEndsExtended, 0, -5, 0, before, 5},
      // Past the first segment's end: it does not reach forward in mode 2; ties keep the earlier.
      {14, -1, kProjectLineFoot, 0, 14, 0, std::sqrt(197.0), 14},
      {14, -1, kProjectSegment, 0, 10, 0, std::sqrt(197.0), 10},
      {14, -1, kProjectEndsExtended, 0, 10, 0, std::sqrt(197.0), 10},
      // Past the end: only the last segment reaches forward.
      {25, 13, kProjectLineFoot, 2, 25, 10, after_last, 35},
      {25, 13, kProjectSegment, 2, 20, 10, after_last, 30},
      {25, 13, kProjectEndsExtended, 2, 25, 10, after_last, 35},
      // On an inner segment every mode agrees.
      {12, 4, kProjectEndsExtended, 1, 10, 4, 10 + std::sqrt(20.0), 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " mode " << c.mode);
    PolylineProjection r;
    EXPECT_EQ(ProjectPointOnPolyline2d(p, 4, c.x, c.y, c.mode, &r), c.segment);
    EXPECT_EQ(r.Segment, c.segment);
    EXPECT_NEAR(r.Foot.x, c.foot_x, 1e-9);
    EXPECT_NEAR(r.Foot.y, c.foot_y, 1e-9);
    EXPECT_NEAR(r.AlongToPoint, c.along_point, 1e-9);
    EXPECT_NEAR(r.AlongToFoot, c.along_foot, 1e-9);
    EXPECT_EQ(r.Total, 30);
  }
  EXPECT_EQ(ProjectPointOnPolyline2d(p, 0, 1, 1, kProjectSegment, nullptr), -1);
  PolylineProjection one;
  EXPECT_EQ(ProjectPointOnPolyline2d(p + 1, 1, 0, 0, kProjectSegment, &one), 0);
  EXPECT_EQ(one.Foot.x, 10);
}

TEST_F(MeasureTools, ProjectPointOnPolyline3dByMode) {
  const Point3d p[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}};
  const Point3d q{14, 0, -3};
  PolylineProjection line, segment, extended;
  EXPECT_EQ(ProjectPointOnPolyline3d(p, 3, q, kProjectLineFoot, &line), 0);
  EXPECT_NEAR(line.Foot.x, 14, 1e-9);
  EXPECT_NEAR(line.Distance, 3, 1e-9);
  EXPECT_NEAR(line.AlongToFoot, 14, 1e-9);
  EXPECT_EQ(ProjectPointOnPolyline3d(p, 3, q, kProjectEndsExtended, &extended), 0);
  EXPECT_NEAR(extended.Foot.x, 14, 1e-9);
  // Clamped, both segments end at (10, 0, 0): the earlier wins.
  EXPECT_EQ(ProjectPointOnPolyline3d(p, 3, q, kProjectSegment, &segment), 0);
  EXPECT_NEAR(segment.Foot.x, 10, 1e-9);
  EXPECT_NEAR(segment.Foot.z, 0, 1e-9);
  EXPECT_NEAR(segment.Distance, 5, 1e-9);
  EXPECT_NEAR(segment.Total, 20, 1e-9);
  // Above the second segment: its foot in space.
  EXPECT_EQ(ProjectPointOnPolyline3d(p, 3, Point3d{12, 1, 6}, kProjectSegment, &segment), 1);
  EXPECT_NEAR(segment.Foot.z, 6, 1e-9);
  EXPECT_NEAR(segment.AlongToFoot, 16, 1e-9);
}

}  // namespace
}  // namespace krt
