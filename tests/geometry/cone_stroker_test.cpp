#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/display_list.h"
#include "engine/display/view_record.h"
#include "engine/geometry/cone_stroker.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "tests/geometry/stroke_fixtures.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

// A cone along z: first rim of radius r1 about (0, 0, 0), second of r2 about (0, 0, 100).
std::vector<uint16_t> Cone(double r1, double r2) {
  auto e = test::MakeElement(23, 41);
  test::PutIdentityQuaternion(e, 19);
  test::PutDouble(e, 51, 100);
  test::PutDouble(e, 39, r1);
  test::PutDouble(e, 55, r2);
  return e;
}

class ConeStroker : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CreateSharedPointLists();
    InstanceRecord* r = GetInstanceRecord(0);
    ASSERT_NE(r, nullptr);
    if (!r->Views[0]) r->Views[0] = std::make_unique<ViewRecord>(0, 0);
    r->CurrentView = 0;
    view_ = r->Views[0].get();
    view_->XScale = 1;  // one pixel per design unit: radii read as pixels
    // The view records what it is given, so every drawn segment can be counted.
    view_->Display = &recorded_;
    view_->DisplayListState = 1;
  }
  void TearDown() override {
    view_->Display = nullptr;
    view_->DisplayListState = 0;
    EngineTest::TearDown();
  }
  int SegmentsDrawn() const { return recorded_.LineCount(); }
  PointList& First() { return *SharedPointList(0); }

  ViewRecord* view_ = nullptr;
  DisplayList recorded_;
};

TEST_F(ConeStroker, RimStepFollowsRadiusOnScreen) {
  struct Case {
    double radius;
    int points;
    double second;  // degrees of the second point
  };
  for (const Case& c : {Case{200, 181, 2}, Case{4, 9, 45}, Case{0, 9, 45}, Case{-10, 181, 2}}) {
    krt::ConeStroker cone(0);
    auto e = Cone(c.radius, 1);
    ASSERT_EQ(cone.Load(e.data(), nullptr), 0);
    cone.StrokeRim(c.radius, {10, 20, 30});
    ASSERT_EQ(First().count(), c.points) << c.radius;
    const Point3d& p = First()[1];
    EXPECT_NEAR(p.x, 10 + c.radius * std::cos(c.second / kDegreesPerRadian), 1e-9);
    EXPECT_NEAR(p.y, 20 + c.radius * std::sin(c.second / kDegreesPerRadian), 1e-9);
    EXPECT_EQ(p.z, 30);
    EXPECT_EQ(First()[0].x, First()[c.points - 1].x);  // closed
  }
}

TEST_F(ConeStroker, RulingsJoinTheRims) {
  krt::ConeStroker cone(0);
  auto e = Cone(10, 50);
  ASSERT_EQ(cone.Load(e.data(), nullptr), 0);
  cone.DrawRulings();
  EXPECT_EQ(SegmentsDrawn(), 10);  // 0, 40, ..., 360: the last on top of the first

  recorded_ = DisplayList();
  auto pointed = Cone(0, 50);  // a point as first rim takes the largest ruling step
  ASSERT_EQ(cone.Load(pointed.data(), nullptr), 0);
  cone.DrawRulings();
  EXPECT_EQ(SegmentsDrawn(), 5);
}

TEST_F(ConeStroker, DrawAndRange) {
  krt::ConeStroker cone(0);
  auto e = Cone(200, 4);
  ASSERT_EQ(cone.Load(e.data(), nullptr), 0);
  cone.Draw();
  EXPECT_EQ(SegmentsDrawn(), 180 + 8 + 91);

  recorded_ = DisplayList();
  double range[6];
  cone.ComputeRange(range);
  EXPECT_EQ(SegmentsDrawn(), 0);
  EXPECT_NEAR(range[0], -200, 1e-9);
  EXPECT_NEAR(range[1], -200, 1e-6);
  EXPECT_NEAR(range[2], 0, 1e-9);
  EXPECT_NEAR(range[3], 200, 1e-9);
  EXPECT_NEAR(range[4], 200, 1e-6);
  EXPECT_NEAR(range[5], 100, 1e-9);

  cone.Draw();  // drawing again after a range
  EXPECT_EQ(SegmentsDrawn(), 180 + 8 + 91);
}

TEST_F(ConeStroker, ShortElementIsRefused) {
  krt::ConeStroker cone(0);
  auto e = test::MakeElement(23, 20);
  EXPECT_EQ(cone.Load(e.data(), nullptr), kElementLength);
  double range[6];
  cone.ComputeRange(range);
  EXPECT_GT(range[0], range[3]);  // empty: nothing was stroked
  EXPECT_EQ(cone.HitTest(nullptr, {}, 5, nullptr, nullptr), 1);
}

}  // namespace
}  // namespace krt
