#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/not_built.h"
#include "engine/core/result_codes.h"
#include "engine/display/device_points.h"
#include "engine/display/display_state.h"
#include "engine/display/view_record.h"
#include "engine/geometry/multi_line.h"
#include "engine/geometry/point_list.h"
#include "tests/display/render_fixture.h"
#include "tests/support/primitive_trace.h"

namespace krt {
namespace {

using test::TracedPrimitive;

struct Profile {
  int32_t offset;
  uint16_t symbology = 0, flags = 0;
};

void PutLowFirst(std::vector<uint16_t>& e, int word, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  e[word] = static_cast<uint16_t>(v & 0xFFFF);
  e[word + 1] = static_cast<uint16_t>(v >> 16);
}

// A multi-line element: its profiles, its points, and the cap flags of both ends.
std::vector<uint16_t> MultiLineWords(const std::vector<Profile>& profiles,
                                const std::vector<std::pair<int32_t, int32_t>>& points,
                                uint16_t start_cap = 0, uint16_t end_cap = 0) {
  const int first_point = 54 + 4 * static_cast<int>(profiles.size());
  std::vector<uint16_t> e(static_cast<size_t>(first_point) + 8 * points.size(), 0);
  e[0] = 36 << 8 | 1;
  e[1] = static_cast<uint16_t>(e.size() - 2);
  e[27] = static_cast<uint16_t>(profiles.size() << 8);
  e[28] = static_cast<uint16_t>(points.size());
  e[37] = start_cap;
  e[39] = end_cap;
  for (size_t p = 0; p < profiles.size(); ++p) {
    const int at = 54 + 4 * static_cast<int>(p);
    PutLowFirst(e, at, profiles[p].offset);
    e[at + 2] = profiles[p].symbology;
    e[at + 3] = profiles[p].flags;
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const int at = first_point + 8 * static_cast<int>(i);
    PutLowFirst(e, at, points[i].first);
    PutLowFirst(e, at + 2, points[i].second);
  }
  return e;
}

class MultiLine : public test::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    test::DesignBuilder b;
    b.EndWord();
    ASSERT_NE(Open(b, "multi_line.dgn"), nullptr);
    Engine().display.CurrentElementColor = 0;
    Engine().display.current_weight = 0;
    record_->Settings->ColorTables[kDrawingColors][5] = {0x11, 0x22, 0x33};
  }
  // The primitives the element draws, loaded and stroked with style 0.
  std::vector<TracedPrimitive> Draw(const std::vector<uint16_t>& e) {
    krt::MultiLineElement m(kInstance);
    test::PrimitiveTrace trace;
    if (m.Load(kKindDgn2d, {e.data(), static_cast<int>(e.size())}, nullptr) == 0)
      m.Stroke(record_, {e.data(), static_cast<int>(e.size())}, 0);
    return trace.Log();
  }
};

TEST_F(MultiLine, ValuesAreStoredLowWordFirst) {
  auto e = MultiLineWords({{0}}, {{0, 0}, {5, 5}});
  e[58] = 1, e[59] = 2;  // x of the first point
  krt::MultiLineElement m(kInstance);
  ASSERT_EQ(m.Load(kKindDgn2d, {e.data(), static_cast<int>(e.size())}, nullptr), 0);
  PointList points;
  m.GetPoints(&points);
  ASSERT_EQ(points.count(), 2);
  EXPECT_EQ(points[0].x, 131073);
}

TEST_F(MultiLine, ProfilesAndCapLines) {
  EXPECT_TRUE(Draw(MultiLineWords({{-5}, {0}, {5}}, {{10, 50}})).empty()) << "one point draws nothing";
  const auto plain = Draw(MultiLineWords({{-5}, {0}, {5}}, {{10, 50}, {90, 50}}));
  ASSERT_EQ(plain.size(), 3u);
  // A positive offset lies to the left of the way the line runs; pixel rows count down.
  EXPECT_EQ(plain[0], (TracedPrimitive{'P', 2, 10, 55, 90, 55, 0, 0}));
  EXPECT_EQ(plain[1], (TracedPrimitive{'P', 2, 10, 50, 90, 50, 0, 0}));
  EXPECT_EQ(plain[2], (TracedPrimitive{'P', 2, 10, 45, 90, 45, 0, 0}));
  const auto capped = Draw(MultiLineWords({{-5}, {0}, {5}}, {{10, 50}, {90, 50}}, 0x20, 0x20));
  ASSERT_EQ(capped.size(), 5u);
  // From the inner line (offset -5) to the outer one.
  EXPECT_EQ(capped[3], (TracedPrimitive{'P', 2, 10, 55, 10, 45, 0, 0}));
  EXPECT_EQ(capped[4], (TracedPrimitive{'P', 2, 90, 55, 90, 45, 0, 0}));
}

TEST_F(MultiLine, FirstOfEqualOffsetsIsTheInnerLine) {
  auto e = MultiLineWords({{3}, {-5}, {-5}, {3}}, {{10, 50}, {90, 50}});
  krt::MultiLineElement m(kInstance);
  ASSERT_EQ(m.Load(kKindDgn2d, {e.data(), static_cast<int>(e.size())}, nullptr), 0);
  EXPECT_EQ(m.InnerProfile(), 1);
  EXPECT_EQ(m.OuterProfile(), 0);
}

TEST_F(MultiLine, CountsOutOfRangeLeaveItUndrawn) {
  auto too_many = MultiLineWords({{0}}, {{10, 50}, {90, 50}});
  too_many[27] = 32 << 8;
  EXPECT_TRUE(Draw(too_many).empty());
  auto points = MultiLineWords({{0}}, {{10, 50}, {90, 50}});
  points[28] = 102;
  EXPECT_TRUE(Draw(points).empty());
  // A count beyond the element's words reads only the points it holds.
  points[28] = 101;
  EXPECT_EQ(Draw(points).size(), 1u);
  auto short_element = MultiLineWords({{0}, {1}, {2}}, {});
  short_element.resize(56);
  krt::MultiLineElement m(kInstance);
  EXPECT_EQ(m.Load(kKindDgn2d, {short_element.data(), 56}, nullptr), kMultiLineNotLoaded);
}

TEST_F(MultiLine, RepeatedPointsDrawOnceButStayInTheNewerForm) {
  auto e = MultiLineWords({{0}}, {{10, 50}, {10, 50}, {90, 50}, {90, 50}});
  krt::MultiLineElement m(kInstance);
  ASSERT_EQ(m.Load(kKindDgn2d, {e.data(), static_cast<int>(e.size())}, nullptr), 0);
  EXPECT_EQ(m.PointCount(), 2);
  V8MultiLine v;
  v.ProfileField = 1 << 8;
  v.PointCount = 4;
  v.Points[0] = v.Points[1] = {10, 50, 0};
  v.Points[2] = v.Points[3] = {90, 50, 0};
  ASSERT_EQ(m.LoadV8(v), 0);
  EXPECT_EQ(m.PointCount(), 4);
  // A record of the newer files is read by its design and handed over through LoadV8, never
  // decoded as the older form's words.
  EXPECT_EQ(m.Load(kKindV8_2d, {e.data(), static_cast<int>(e.size())}, nullptr), kMultiLineNotLoaded);
}

TEST_F(MultiLine, ProfileSymbologyWhereItsFlagsSay) {
  // Colour 5, weight 3, style 2 in the symbology word.
  const uint16_t symbology = 5 << 8 | 3 << 3 | 2;
  view_->Flags1 |= view_flag::kWeights;
  DisplayParams five;
  five.ColorIndex = 5;
  const uint32_t colour5 = ResolvePenColor(record_, &five, platform::R2_COPYPEN);
  const int width3 = GetWeightPixels(kInstance, 3);
  ASSERT_NE(colour5, 0u);
  ASSERT_NE(width3, 0);
  struct Case {
    uint16_t flags;
    uint32_t colour;
    int width;
  };
  for (const Case& c : {Case{0x7, colour5, width3}, Case{0x4, colour5, 0}, Case{0x2, 0, width3},
                        Case{0x0, 0, 0}}) {
    const auto drawn = Draw(MultiLineWords({{2, symbology, c.flags}}, {{20, 50}, {60, 50}}));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0], (TracedPrimitive{'P', 2, 20, 48, 60, 48, c.colour, c.width})) << c.flags;
  }
  EXPECT_EQ(Engine().display.current_weight, 0) << "the element's weight is put back";
}

TEST_F(MultiLine, ArcCapsAreHalfCircles) {
  // A centre line running up; the inner line (offset -20) lies to its right.
  const auto drawn = Draw(MultiLineWords({{-20}, {20}}, {{50, 30}, {50, 70}}, 0x10, 0x10));
  ASSERT_EQ(drawn.size(), 4u);
  // The start cap begins at the outer line's first point and bulges down; the end cap begins
  // at the inner line's last point and bulges up.
  EXPECT_EQ(drawn[2].points, 31);
  EXPECT_EQ(drawn[2].first_x, 30);
  EXPECT_EQ(drawn[2].first_y, 70);
  EXPECT_EQ(drawn[2].last_y, 70);
  EXPECT_NEAR(drawn[2].last_x, 70, 1);
  EXPECT_EQ(drawn[3].points, 31);
  EXPECT_EQ(drawn[3].first_x, 70);
  EXPECT_EQ(drawn[3].first_y, 30);
  EXPECT_NEAR(drawn[3].last_x, 30, 1);
}

}  // namespace
}  // namespace krt
