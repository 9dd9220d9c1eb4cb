#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "engine/display/display_state.h"
#include "engine/display/element_renderer.h"
#include "engine/geometry/field_codecs.h"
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

}  // namespace
}  // namespace krt
