// Points beyond the 32-bit coordinates a design holds are refused before any tool takes them:
// typed, sent by the container, clicked in a view zoomed out past the plane, or snapped.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/design_preparation.h"
#include "engine/core/file_settings.h"
#include "engine/tools/keyins.h"
#include "engine/tools/place_line.h"
#include "engine/tools/tool_engine.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

class PointRange : public test::PlacementTest {
 protected:
  bool Ready(const std::string& name) {
    if (!OpenViews(name)) return false;
    Engine().tools.PlaceRepeatMode = 0;
    return true;
  }
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const std::string& e : host_.Texts("error"))
      if (e != " ") out.push_back(e);
    return out;
  }
};

// A refused key-in leaves Place Line waiting for its end point, and the next good one ends it.
TEST_F(PointRange, KeyinPointsOffThePlaneOrNotNumbersReachNoTool) {
  if (!Ready("keyins.dgn")) GTEST_SKIP() << "shared test data absent";
  PrepareActiveDesign(instance_);  // the header's working units: 10,000 of the design's per unit
  struct Case {
    const char* keyin;
    const char* error;
  };
  ASSERT_EQ(ProcessKeyin(instance_, "place line"), 0);
  ASSERT_EQ(ProcessKeyin(instance_, "xy=1,1"), 0);
  for (const Case& c : {Case{"xy=300000,1", kPointOutsidePlaneText}, Case{"xy=1,-214749", kPointOutsidePlaneText},
                        Case{"xy=abc,4", "Unknown keyin"}, Case{"xy=1,4x", "Unknown keyin"},
                        Case{"dl=1:2:3:4,0", "Unknown keyin"},
                        Case{"di=5,east", "Unknown keyin"}}) {
    SCOPED_TRACE(c.keyin);
    host_.Clear();
    EXPECT_NE(ProcessKeyin(instance_, c.keyin), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(Slots().DataPoint, &PlaceLineEndPoint) << "the tool still waits for its end point";
  }
  // Fractions and the colon form are numbers.
  ASSERT_EQ(ProcessKeyin(instance_, "xy=1 1/2,0:5"), 0);
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(written[0].vertices.size(), 2u);
  EXPECT_EQ(written[0].vertices[1].x, 15000);
  EXPECT_GT(written[0].vertices[1].y, 0);
}

// The container's points: the plane's last whole units are in, one past them and what is no
// number are out.
TEST_F(PointRange, SentPointsAreCheckedAtThePlanesEdge) {
  if (!Ready("sent.dgn")) GTEST_SKIP() << "shared test data absent";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Point3d point;
    bool in;
  };
  for (const Case& c : {Case{{2147483647.0, -2147483647.0, 0}, true}, Case{{2147483648.0, 0, 0}, false},
                        Case{{0, -2147483648.0, 0}, false}, Case{{0, 0, 3e9}, false}, Case{{nan, 0, 0}, false},
                        Case{{0, inf, 0}, false}, Case{{1e308, 1e308, 0}, false}}) {
    SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y) + "," + std::to_string(c.point.z));
    for (bool snap : {false, true}) {
      ResetTool(instance_);
      ASSERT_EQ(StartPlaceLine(event_), 0);
      Record()->Settings->GivenPointFlag = 0;
      host_.Clear();
      const int rc = snap ? SendSnapToTool(instance_, c.point) : SendDataPointToTool(instance_, c.point);
      if (c.in) {
        if (!snap) EXPECT_EQ(Errors(), std::vector<std::string>{});
        if (!snap) EXPECT_EQ(Slots().DataPoint, &PlaceLineEndPoint);
      } else {
        EXPECT_EQ(rc, kPointOutsidePlane);
        EXPECT_EQ(Errors(), std::vector<std::string>{kPointOutsidePlaneText});
        EXPECT_EQ(Record()->Settings->GivenPointFlag, 0) << "no given point kept";
        EXPECT_EQ(Slots().DataPoint, &PlaceLineFirstPoint) << "the tool never saw it";
      }
    }
  }
  EXPECT_TRUE(Written().empty());
}

// A view zoomed out past the plane: a click at its corner lies beyond it, one at its middle not.
TEST_F(PointRange, AClickBeyondThePlaneInAZoomedOutViewIsRefused) {
  if (!Ready("click.dgn")) GTEST_SKIP() << "shared test data absent";
  for (auto& v : Record()->Views) {
    if (!v) continue;
    const double area[6] = {-4e9, -4e9, 0, 4e9, 4e9, 0};
    std::copy(area, area + 6, v->WindowArea);
    v->XScale = v->YScale = test::Canvas::kSize / 8e9;
  }
  ASSERT_EQ(StartPlaceLine(event_), 0);
  host_.Clear();
  event_.X = event_.LocateX = 0;
  event_.Y = event_.LocateY = 0;
  EXPECT_EQ(DispatchDataPointEvent(event_), kPointOutsidePlane);
  EXPECT_EQ(Errors(), std::vector<std::string>{kPointOutsidePlaneText});
  EXPECT_EQ(Slots().DataPoint, &PlaceLineFirstPoint);
  host_.Clear();
  event_.X = event_.LocateX = test::Canvas::kSize / 2;
  event_.Y = event_.LocateY = test::Canvas::kSize / 2;
  EXPECT_EQ(DispatchDataPointEvent(event_), 0);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_EQ(Slots().DataPoint, &PlaceLineEndPoint);
}

// A tentative point off the plane gives no readout and no snapped point to the host.
TEST_F(PointRange, TheSnapReadoutOfAPointOffThePlaneIsRefused) {
  if (!Ready("readout.dgn")) GTEST_SKIP() << "shared test data absent";
  for (const Point3d& t : {Point3d{5e9, 0, 0}, Point3d{0, -1e300, 0}}) {
    host_.Clear();
    Record()->Settings->TentativePoint = t;
    ShowSnapReadout(instance_);
    EXPECT_TRUE(host_.Texts("readout").empty());
    EXPECT_TRUE(host_.Texts("snapped").empty());
    EXPECT_EQ(Errors(), std::vector<std::string>{kPointOutsidePlaneText});
  }
  host_.Clear();
  Record()->Settings->TentativePoint = {2147483647.0, 0, 0};
  ShowSnapReadout(instance_);
  EXPECT_EQ(host_.Texts("readout").size(), 1u);
}

}  // namespace
}  // namespace krt
