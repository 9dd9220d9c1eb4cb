#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_state.h"
#include "engine/display/element_renderer.h"
#include "engine/elements/element_chain.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "tests/display/render_fixture.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;

// The 3D switch draws into the unit window of the 2D fixture: design x, y to pixels, z kept.
class Draw3D : public test::RenderTest {
 protected:
  void SetUp() override {
    test::RenderTest::SetUp();
    DesignBuilder b;
    b.EndWord();
    Open(b, "draw3d.dgn");
  }
  void Draw(const std::vector<uint16_t>& w) {
    DisplayParams params;
    params.Flags = display_flag::kOwnColor;
    std::vector<uint16_t> words = w;
    record_->Renderer->DrawElement(words.data(), &params, kKindDgn3d, nullptr);
  }
  // An element of the type with its words from 18 on.
  static std::vector<uint16_t> Element(int type, std::vector<uint16_t> body, uint16_t properties = 0) {
    ElementSpec s;
    s.type = type;
    s.properties = properties;
    s.body = std::move(body);
    DesignBuilder b(true);
    const int at = b.Element(s);
    return {b.Words().begin() + at, b.Words().end()};
  }
  static std::vector<uint16_t> Points(const std::vector<std::array<int32_t, 3>>& points, bool counted) {
    std::vector<uint16_t> body(counted ? 1 : 0, 0);
    if (counted) body[0] = static_cast<uint16_t>(points.size());
    for (const auto& p : points) {
      const size_t at = body.size();
      body.resize(at + 6);
      for (int k = 0; k < 3; ++k) DesignBuilder::PutLong(body, at + 2 * k, p[k]);
    }
    return body;
  }
};

TEST_F(Draw3D, LinesAndLineStringsReadThreeCoordinatesAPoint) {
  Draw(Element(3, Points({{10, 50, 7}, {90, 50, -7}}, false)));
  EXPECT_EQ(canvas_.Row(50).size(), 80u);
  canvas_.Clear();
  Draw(Element(4, Points({{10, 20, 0}, {90, 20, 5}, {90, 80, 9}}, true)));
  EXPECT_EQ(canvas_.Row(80).size(), 81u) << "10 to 90, the corner carried into the next segment";
  EXPECT_FALSE(canvas_.Row(50).empty());
}

TEST_F(Draw3D, SurfaceAndSolidHeadersDrawNothing) {
  for (int type : {18, 19}) {
    Draw(Element(type, Points({{10, 50, 0}, {90, 50, 0}}, true)));
    EXPECT_TRUE(canvas_.Inked().empty()) << type;
  }
}

TEST_F(Draw3D, ATextNodeCrossIsDrawnInTheNodesPlaneWithTheSwitch) {
  // Words 18-46 of a 3D text node: height multiplier at 25-26, identity quaternion at 27-34,
  // origin at 35-40.
  std::vector<uint16_t> body(29, 0);
  DesignBuilder::PutLong(body, 25 - 18, 3334);   // length multiplier: 20 units
  DesignBuilder::PutLong(body, 27 - 18, 3334);   // height multiplier
  DesignBuilder::PutLong(body, 29 - 18, 2147483647);  // quaternion w = 1
  DesignBuilder::PutLong(body, 37 - 18, 50);     // origin x
  DesignBuilder::PutLong(body, 39 - 18, 50);     // origin y
  const std::vector<uint16_t> node = Element(7, body);
  Draw(node);
  EXPECT_TRUE(canvas_.Inked().empty()) << "text nodes need the view's switch";
  view_->Flags1 |= view_flag::kTextNodes;
  Draw(node);
  EXPECT_FALSE(canvas_.Row(50).empty());
}

TEST_F(Draw3D, ALineStringEndsItsPrimitiveEvenWithOnePointPending) {
  // A separator vertex leaves the last vertex alone in its primitive: it is flushed with the
  // element, and nothing of it joins the next element. (Design y 70 is pixel row 30.)
  Draw(Element(4, Points({{10, 30, 0}, {90, 30, 0}, {INT32_MIN, INT32_MIN, 0}, {50, 70, 0}}, true)));
  EXPECT_EQ(canvas_.Row(70).size(), 80u) << "10 to 90, the end pixel left out";
  EXPECT_EQ(Engine().display.device_points.Count, 0);
  Draw(Element(3, Points({{10, 60, 0}, {20, 60, 0}}, false)));
  EXPECT_EQ(canvas_.Row(40).size(), 10u);
  for (int row = 31; row < 40; ++row) EXPECT_TRUE(canvas_.Row(row).empty()) << "the pending point joined the next line";
}

// A 3D arc: words 18-21 start and sweep, 22-29 the axes, 30-37 the quaternion, 38-49 the origin.
std::vector<uint16_t> Arc3dBody(double start, double sweep, double radius) {
  std::vector<uint16_t> w(50, 0);
  SetElementLong(w.data(), 18, static_cast<int32_t>(start * kAngleUnitsPerDegree));
  // The sweep is stored as a sign and a magnitude.
  const auto magnitude = static_cast<uint32_t>(std::fabs(sweep) * kAngleUnitsPerDegree);
  SetElementLong(w.data(), 20, static_cast<int32_t>(sweep < 0 ? magnitude | 0x80000000u : magnitude));
  SetElementDouble(w.data(), 22, radius);
  SetElementDouble(w.data(), 26, radius);
  SetElementLong(w.data(), 30, 2147483647);  // quaternion w = 1: no turn
  SetElementDouble(w.data(), 38, 50);
  SetElementDouble(w.data(), 42, 50);
  return {w.begin() + 18, w.end()};
}

TEST_F(Draw3D, ArcsAreStrokedInTwoDegreeStepsAtEverySize) {
  // No small-size shortcut: a 90-degree sweep is 45 steps whether it is a pixel or forty wide,
  // a negative sweep turns the other way.
  struct Case {
    double sweep, radius;
    double end_x, end_y;
  };
  for (const Case& c : {Case{-90, 40, 50, 10}, Case{90, 40, 50, 90}, Case{-90, 0.5, 50, 49.5}}) {
    SCOPED_TRACE(testing::Message() << c.sweep << " degrees, radius " << c.radius);
    Draw(Element(16, Arc3dBody(0, c.sweep, c.radius)));
    const PointList* points = SharedPointList(0);
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->count(), 46);
    EXPECT_NEAR((*points)[0].x, 50 + c.radius, 1e-6);
    EXPECT_NEAR((*points)[45].x, c.end_x, 1e-6);
    EXPECT_NEAR((*points)[45].y, c.end_y, 1e-6);
  }
}

TEST_F(Draw3D, ATextsWidthIsWholeUnitsAndItsHeightIsNot) {
  // Words 19-20 the width and 21-22 the height (x 6/1000), 23-30 the quaternion, 31-36 the
  // origin, 37 the count, 38 on the characters.
  auto text = [](int32_t width, int32_t height) {
    std::vector<uint16_t> body(22, 0);
    body[0] = 0;  // font 0
    DesignBuilder::PutLong(body, 19 - 18, width);
    DesignBuilder::PutLong(body, 21 - 18, height);
    DesignBuilder::PutLong(body, 23 - 18, 2147483647);
    DesignBuilder::PutLong(body, 31 - 18, 10);
    DesignBuilder::PutLong(body, 33 - 18, 50);
    body[37 - 18] = 4;
    body[38 - 18] = 'H' | 'E' << 8;
    body[39 - 18] = 'L' | 'L' << 8;
    return Element(17, body);
  };
  // 3,333 and 3,499 make widths of 19.998 and 20.994 units: both draw 19 and 20 wide.
  auto ink = [&](int32_t width, int32_t height) {
    canvas_.Clear();
    Draw(text(width, height));
    return canvas_.Inked();
  };
  const auto narrow = ink(3333, 5000), wide = ink(3499, 5000);
  ASSERT_FALSE(narrow.empty());
  EXPECT_EQ(ink(3200, 5000), narrow) << "19.2 units draws as 19";
  EXPECT_NE(ink(3166, 5000), narrow) << "18.996 units draws as 18";
  EXPECT_NE(narrow, wide);
  // The height keeps its fraction: 30 and 30.99 units draw differently.
  EXPECT_NE(ink(3333, 5000), ink(3333, 5165));
}

// A writer's size multiplier past 2^31 (a 200-unit text at 80,000 units a design unit) is a
// size, not a negative one: the text runs right of and above its origin, not turned half round.
TEST_F(Draw3D, TextSizesPastTwoToTheThirtyFirstAreUnsigned) {
  constexpr int32_t kUnitsAcross = 100000000;  // the window: 1,000,000 units a pixel
  view_->WindowArea[3] = view_->WindowArea[4] = kUnitsAcross;
  view_->XScale = view_->YScale = 100.0 / kUnitsAcross;
  std::vector<uint16_t> body(22, 0);
  const auto size = static_cast<int32_t>(2666666667u);  // 16,000,000 units
  DesignBuilder::PutLong(body, 19 - 18, size);
  DesignBuilder::PutLong(body, 21 - 18, size);
  DesignBuilder::PutLong(body, 23 - 18, 2147483647);
  DesignBuilder::PutLong(body, 31 - 18, 10000000);  // pixel 10
  DesignBuilder::PutLong(body, 33 - 18, 50000000);  // row 50
  body[37 - 18] = 2;
  body[38 - 18] = 'H' | 'H' << 8;
  Draw(Element(17, body));
  const std::vector<test::Pixel> ink = canvas_.Inked();
  ASSERT_FALSE(ink.empty());
  for (const test::Pixel& p : ink) {
    EXPECT_GE(p.first, 10);
    EXPECT_LE(p.second, 50);
  }
}

TEST_F(Draw3D, OnlyByteRasterComponentsDraw) {
  for (int format : {9, 2}) {
    SCOPED_TRACE(format);
    canvas_.Clear();
    auto words = [&](const test::ElementSpec& s) {
      DesignBuilder one(true);
      const int at = one.Element(s);
      return std::vector<uint16_t>(one.Words().begin() + at, one.Words().end());
    };
    Draw(words(test::RasterHeader(format, 4, 2)));
    if (format == 9) {
      Draw(words(test::RasterRow(0, 0, 4, {1, 2, 1})));
      Draw(words(test::RasterRow(0, 1, 4, {4})));
      EXPECT_TRUE(canvas_.Inked().empty());
    } else {
      Draw(words(test::RasterRow(0, 0, 4, {0x0100, 0x0001})));
      Draw(words(test::RasterRow(0, 1, 4, {0, 0})));
      EXPECT_EQ(canvas_.Inked(), (std::vector<test::Pixel>{{1, 0}, {2, 0}}));
    }
  }
}

// A complex shape of a 3D file fills from its components, read from the file or from memory,
// and its components draw the outline.
TEST_F(Draw3D, AComplexShapeFillsFromItsThreeDimensionalComponents) {
  Close();
  DesignBuilder b(true);
  test::ElementSpec shape;
  shape.type = 14;
  shape.range = {20, 20, 0, 80, 80, 9};
  shape.body = {4 * 30 + 2, 4};
  shape.linkages = {0x1007, 0x0041, 0x0802, 0x0001, 3, 0, 0, 0};
  const int at = b.Element(shape);
  const std::array<std::array<int32_t, 3>, 4> corners = {{{20, 20, 0}, {80, 20, 3}, {80, 80, 6}, {20, 80, 9}}};
  for (size_t k = 0; k < 4; ++k) {
    test::ElementSpec line;
    line.type = 3;
    line.complex = true;
    line.body = Points({corners[k], corners[(k + 1) % 4]}, false);
    b.Element(line);
  }
  b.EndWord();
  ASSERT_NE(Open(b, "complex3d.dgn", kKindDgn3d), nullptr);
  ASSERT_EQ(record_->MasterKind, kKindDgn3d);
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_TRUE(canvas_.IsInked(50, 80)) << "the components draw the outline";
  EXPECT_FALSE(canvas_.IsInked(50, 50)) << "no fill while the view shows none";
  view_->Flags1 |= view_flag::kAreaFill;
  EXPECT_EQ(Scan(), kScanDone);
  EXPECT_TRUE(canvas_.IsInked(50, 50));
  canvas_.Clear();
  ASSERT_EQ(DrawChainAt(at, kKindDgn3d), 5);
  EXPECT_TRUE(canvas_.IsInked(50, 50));
  EXPECT_TRUE(canvas_.IsInked(21, 50));
  EXPECT_FALSE(canvas_.IsInked(10, 50));
}

}  // namespace
}  // namespace krt
