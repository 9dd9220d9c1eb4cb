#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_codes.h"
#include "engine/display/display_state.h"
#include "engine/display/element_drawing.h"
#include "engine/display/element_renderer.h"
#include "engine/display/element_symbology.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/text_decode.h"
#include "tests/display/render_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::DesignBuilder;
using test::ElementSpec;
using test::HorizontalLine;

// The words of one element as the design writer lays them out.
std::vector<uint16_t> Words(const ElementSpec& spec) {
  DesignBuilder b;
  const int at = b.Element(spec);
  return {b.Words().begin() + at, b.Words().end()};
}

class Draw2D : public test::RenderTest {
 protected:
  void SetUp() override {
    test::RenderTest::SetUp();
    DesignBuilder b;
    b.EndWord();
    Open(b, "draw.dgn");
  }
  // Draws the element as the scan would, with the element's own colour.
  DisplayParams Draw(const ElementSpec& spec) {
    std::vector<uint16_t> w = Words(spec);
    DisplayParams params;
    params.Flags = display_flag::kOwnColor;
    record_->Renderer->DrawElement(w.data(), &params, kKindDgn2d, nullptr);
    return params;
  }
  // Rows inked in column x.
  std::vector<int> Column(int x) const {
    std::vector<int> ys;
    for (int y = 0; y < test::Canvas::kSize; ++y)
      if (canvas_.IsInked(x, y)) ys.push_back(y);
    return ys;
  }
};

ElementSpec LineString(const std::vector<std::pair<int32_t, int32_t>>& vertices, int type = 4,
                       uint16_t count_override = 0) {
  ElementSpec s;
  s.type = type;
  s.body.assign(1 + 4 * vertices.size(), 0);
  s.body[0] = count_override ? count_override : static_cast<uint16_t>(vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    DesignBuilder::PutLong(s.body, 1 + 4 * i, vertices[i].first);
    DesignBuilder::PutLong(s.body, 3 + 4 * i, vertices[i].second);
  }
  return s;
}

TEST_F(Draw2D, PenWidthIsZeroWithTheWeightSwitchOffAndHalfTheWeightWithItOn) {
  ElementSpec line = HorizontalLine(10, 90, 50);
  line.weight = 6;
  Draw(line);
  EXPECT_EQ(Column(50), (std::vector<int>{50}));
  canvas_.Clear();
  view_->Flags1 |= view_flag::kWeights;
  Draw(line);
  EXPECT_EQ(Column(50).size(), 3u);
}

TEST_F(Draw2D, LevelSymbologyReplacesWhatItsSwitchesSay) {
  struct Case {
    int32_t switches;
    int colour, weight, style;
  };
  // Element: colour 3, weight 4, style 1. Level 2's entry: colour 9, weight 12, style 5.
  const Case cases[] = {
      {0, 3, 4, 5},
      {level_symbology::kKeepStyle, 3, 4, 1},
      {level_symbology::kKeepStyle | level_symbology::kColour, 9, 4, 1},
      {level_symbology::kKeepStyle | level_symbology::kWeight, 3, 12, 1},
      {level_symbology::kColour | level_symbology::kWeight, 9, 12, 5},
  };
  FileSettings settings;
  settings.LevelSymbology[1] = static_cast<uint16_t>(9 << 8 | 12 << 3 | 5);
  ElementSpec line = HorizontalLine(0, 10, 10, 2);
  line.colour = 3, line.weight = 4, line.style = 1;
  const std::vector<uint16_t> w = Words(line);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    settings.LevelSymbologySwitches = c.switches;
    DisplayParams params;
    params.Flags = display_flag::kOwnColor;
    ElementSymbology s = ResolveElementSymbology(w.data(), &params, view_flag::kLevelSymbology,
                                                 &settings);
    EXPECT_EQ(s.Colour, c.colour);
    EXPECT_EQ(s.Weight, c.weight);
    EXPECT_EQ(s.Style, c.style);
    EXPECT_EQ(params.ColorUsed, c.colour);
    EXPECT_EQ(params.ColorIndex, c.colour);
    // Off in the view, or for the call: the element's own.
    ElementSymbology own = ResolveElementSymbology(w.data(), &params, 0, &settings);
    EXPECT_EQ(own.Colour, 3);
    EXPECT_EQ(own.Style, 1);
    params.Flags |= display_flag::kLevelSymbologyOff;
    own = ResolveElementSymbology(w.data(), &params, view_flag::kLevelSymbology, &settings);
    EXPECT_EQ(own.Weight, 4);
  }
}

TEST_F(Draw2D, OverrideAndTextStyle) {
  ElementSpec text;
  text.type = 17;
  text.style = 3;
  text.colour = 7;
  text.body.assign(14, 0);
  DisplayParams params;
  params.Flags = display_flag::kSymbologyOverride;
  params.SymbologyWord = 40 << 8 | 2 << 3 | 4;
  const std::vector<uint16_t> w = Words(text);
  ElementSymbology s = ResolveElementSymbology(w.data(), &params, 0, nullptr);
  EXPECT_EQ(s.Colour, 40);
  EXPECT_EQ(s.Weight, 2);
  EXPECT_EQ(s.Style, 0) << "texts draw solid";
  EXPECT_EQ(params.ColorIndex, 40);
}

TEST_F(Draw2D, BlanksInsideEnterDataFieldsBecomeUnderscores) {
  // "A  B   C" with fields at characters 2-3 and 6-7, and a third descriptor cut off.
  const std::string chars = "A  B   C";
  ElementSpec text;
  text.type = 17;
  text.body.assign(12 + 4 + 4, 0);
  text.body[11] = static_cast<uint16_t>(chars.size() | 3 << 8);  // word 29: count, fields
  for (size_t i = 0; i < chars.size(); ++i)
    text.body[12 + i / 2] |= static_cast<uint16_t>(static_cast<uint8_t>(chars[i]) << 8 * (i % 2));
  // Descriptors at byte 68: (2, 2, 0), (6, 5, 0), then one whose bytes lie past the element.
  text.body[16] = 2 | 2 << 8;
  text.body[17] = 0 | 6 << 8;
  text.body[18] = 5 | 0 << 8;
  text.body[19] = 9;
  const std::vector<uint16_t> w = Words(text);
  char copy[16] = {};
  chars.copy(copy, chars.size());
  MarkEnterDataFields(2, w.data(), copy, static_cast<int>(chars.size()));
  EXPECT_EQ(std::string(copy), "A__B __C") << "the second field stops at the characters' end";
}

TEST_F(Draw2D, ClassSwitchesHidePatternConstructionAndLinearPatternedElements) {
  struct Case {
    int element_class;
    uint32_t flags;
    bool hidden;
  };
  const Case cases[] = {
      {0, 0, false},
      {1, 0, true},
      {1, view_flag::kPatterns, false},
      {5, 0, false},
      {5, view_flag::kPatterns, true},
      {2, 0, true},
      {2, view_flag::kConstruction, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.element_class << " " << c.flags);
    EXPECT_EQ(IsHiddenByClass(static_cast<uint16_t>(c.element_class), c.flags), c.hidden);
    canvas_.Clear();
    view_->Flags1 = c.flags;
    ElementSpec line = HorizontalLine(10, 20, 50);
    line.properties = static_cast<uint16_t>(c.element_class);
    Draw(line);
    EXPECT_EQ(canvas_.Row(50).empty(), c.hidden);
  }
}

TEST_F(Draw2D, ASeparatorVertexSplitsALineString) {
  const int32_t kSep = INT32_MIN;
  Draw(LineString({{10, 50}, {40, 50}, {kSep, kSep}, {60, 50}, {90, 50}}));
  std::vector<int> row = canvas_.Row(50);
  ASSERT_FALSE(row.empty());
  EXPECT_EQ(row.front(), 10);
  EXPECT_EQ(row.back(), 89);
  for (int x = 40; x < 60; ++x) EXPECT_FALSE(canvas_.IsInked(x, 50)) << x;
}

TEST_F(Draw2D, AVertexCountBeyondTheElementDrawsOnlyTheVerticesItHolds) {
  Draw(LineString({{10, 50}, {40, 50}}, 4, 5000));
  EXPECT_EQ(canvas_.Row(50).front(), 10);
  EXPECT_EQ(canvas_.Row(50).back(), 39);
  EXPECT_EQ(canvas_.Inked().size(), 30u);
}

TEST_F(Draw2D, APointStringWithDisjointPointsDrawsDots) {
  ElementSpec points = LineString({{10, 50}, {50, 50}, {90, 50}}, 22);
  points.properties = 0x8000;
  Draw(points);
  EXPECT_EQ(canvas_.Inked(), (std::vector<test::Pixel>{{10, 50}, {50, 50}, {90, 50}}));
  canvas_.Clear();
  points.properties = 0;
  Draw(points);
  EXPECT_EQ(canvas_.Row(50).size(), 80u);
}

ElementAttributes Arc(double start, double sweep, double radius) {
  ElementAttributes a;
  a.StartAngle = start;
  a.SweepAngle = sweep;
  a.PrimaryAxis = a.SecondaryAxis = radius;
  a.Origin = {50, 50, 0};
  return a;
}

TEST_F(Draw2D, ArcSegmentCounts) {
  double step = 0;
  // A full circle takes 90 segments at every size; a 20-degree arc at least 10.
  for (double radius : {0.5, 5.0, 40.0, 4000.0}) {
    SCOPED_TRACE(radius);
    EXPECT_EQ(ComputeArcSegmentCount(kInstance, Arc(0, 360, radius), &step), 90);
    EXPECT_DOUBLE_EQ(step, 4.0);
    EXPECT_GE(ComputeArcSegmentCount(kInstance, Arc(10, 20, radius), &step), 10);
  }
  // A quarter arc of radius 40: a bulge of 40 - 40 cos 45 = 11 pixels.
  EXPECT_EQ(ComputeArcSegmentCount(kInstance, Arc(0, 90, 40), &step), 45);
  EXPECT_EQ(ComputeArcSegmentCount(kInstance, Arc(0, -90, 40), &step), 45);
  EXPECT_DOUBLE_EQ(step, -2.0);
  // A flat arc whose bulge is under a pixel still takes four.
  EXPECT_EQ(ComputeArcSegmentCount(kInstance, Arc(0, 4, 10), &step), 4);
}

TEST_F(Draw2D, ArcPointsRunFromTheExactStartToTheExactEnd) {
  PointList points;
  StrokeArcForDisplay(kInstance, Arc(0, 90, 40), &points);
  ASSERT_EQ(points.count(), 46);
  EXPECT_DOUBLE_EQ(points[0].x, 90);
  EXPECT_DOUBLE_EQ(points[0].y, 50);
  EXPECT_NEAR(points[45].x, 50, 1e-9);
  EXPECT_NEAR(points[45].y, 90, 1e-9);
}

// A 2D ellipse (type 15) or arc (type 16) about (50, 50), axes along x and y.
ElementSpec Curve(int type, double primary, double secondary, double start = 0, double sweep = 0) {
  return test::CurveAt(type, primary, secondary, 50, 50, start, sweep);
}

TEST_F(Draw2D, SmallEllipsesAndArcsCollapseToOneSegment) {
  struct Case {
    const char* name;
    ElementSpec spec;
    std::vector<test::Pixel> inked;  // empty: drawn in full (more than a segment)
  };
  // Below 1.5 pixels an ellipse is the segment from its 0-degree to its 90-degree point; below
  // 2 pixels an arc the segment from its start to its end.
  const Case cases[] = {
      // (51.4, 50) to (50, 51.4): the pixels from (51, 50) up to, not including, (50, 48).
      {"ellipse of 1.4", Curve(15, 1.4, 1.4), {{50, 49}, {51, 50}}},
      {"ellipse of 1.6", Curve(15, 1.6, 1.6), {}},
      // (51.9, 50) to (48.1, 50): columns 51 down to 49.
      {"arc of 1.9", Curve(16, 1.9, 1.9, 0, 180), {{49, 50}, {50, 50}, {51, 50}}},
      {"arc of 2.1", Curve(16, 2.1, 2.1, 0, 180), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.Clear();
    Draw(c.spec);
    if (!c.inked.empty()) {
      EXPECT_EQ(canvas_.Inked(), c.inked);
    } else {
      EXPECT_GT(canvas_.Inked().size(), 2u);
    }
  }
}

TEST_F(Draw2D, HugeAxesFromTheFileDrawNothingUndefined) {
  // Values near the largest a file's double can hold go through every conversion clamped.
  for (int type : {15, 16}) {
    SCOPED_TRACE(type);
    Draw(Curve(type, 1e38, 1e38, 0, 90));
  }
  ElementSpec raster = test::RasterHeader(9, 4, 2);
  std::vector<uint16_t> w(18, 0);
  w.insert(w.end(), raster.body.begin(), raster.body.end());
  SetElementDouble(w.data(), 30, 1e38);
  raster.body.assign(w.begin() + 18, w.end());
  Draw(raster);
  Draw(test::RasterRow(0, 0, 4, {1, 2, 1}));
}

ElementSpec TextNode() {
  // Words 18-37 of a 2D text node: node number at word 20, sizes at 25-28, origin at 31-34.
  ElementSpec s;
  s.type = 7;
  s.body.assign(20, 0);
  s.body[2] = 12;                               // node number
  DesignBuilder::PutLong(s.body, 7, 3334);      // width multiplier: 20 units
  DesignBuilder::PutLong(s.body, 9, 3334);      // height multiplier
  DesignBuilder::PutLong(s.body, 13, 50);       // origin x
  DesignBuilder::PutLong(s.body, 15, 50);       // origin y
  return s;
}

TEST_F(Draw2D, ATextNodeDrawsItsCrossOnlyWithTheTextNodeSwitch) {
  Draw(TextNode());
  EXPECT_TRUE(canvas_.Inked().empty());
  view_->Flags1 |= view_flag::kTextNodes;
  Draw(TextNode());
  // Two strokes of half the height about the origin; the node's number hangs from the origin
  // to the right and down (justification 0, left top), so only the cross reaches left and up.
  ASSERT_FALSE(canvas_.Row(50).empty());
  ASSERT_FALSE(Column(50).empty());
  EXPECT_NEAR(canvas_.Row(50).front(), 40, 1);
  EXPECT_NEAR(Column(50).front(), 40, 1);
  for (int x = 0; x < 38; ++x)
    for (int y = 0; y < 38; ++y) EXPECT_FALSE(canvas_.IsInked(x, y)) << x << "," << y;
  int number = 0;
  for (int x = 52; x < test::Canvas::kSize; ++x)
    for (int y = 52; y < test::Canvas::kSize; ++y) number += canvas_.IsInked(x, y);
  EXPECT_GT(number, 0) << "12 is drawn";
}

TEST_F(Draw2D, RasterFormatsShowTheSamePixelsTheSameWayUp) {
  // Two rows of four pixels: the top row black in its middle, the bottom row white.
  for (int format : {9, 2}) {
    SCOPED_TRACE(format);
    canvas_.Clear();
    Draw(test::RasterHeader(format, 4, 2));
    if (format == 9) {
      Draw(test::RasterRow(0, 0, 4, {1, 2, 1}));
      Draw(test::RasterRow(0, 1, 4, {4}));
    } else {
      // Bytes 0, 1, 1, 0: white, black, black, white.
      Draw(test::RasterRow(0, 0, 4, {0x0100, 0x0001}));
      Draw(test::RasterRow(0, 1, 4, {0, 0}));
    }
    EXPECT_EQ(canvas_.Inked(), (std::vector<test::Pixel>{{1, 0}, {2, 0}}));
    EXPECT_TRUE(record_->Renderer->Raster().Pixels.empty()) << "freed once shown";
  }
}

TEST_F(Draw2D, RasterRowsFromTheFileStayInsideThePicture) {
  Draw(test::RasterHeader(9, 4, 2));
  // A row past the picture's last, a start past its right edge, runs far past the row's end.
  Draw(test::RasterRow(0, 7, 4, {0, 4}));
  Draw(test::RasterRow(9, 0, 4, {0, 4}));
  Draw(test::RasterRow(2, 0, 60000, {0, 60000}));
  const RasterPicture& p = record_->Renderer->Raster();
  ASSERT_EQ(p.Pixels.size(), 8u);
  EXPECT_EQ(p.RowsDone, 1);
  const std::vector<uint8_t> bottom_up = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(p.Pixels, bottom_up);
}

// A point on the outline of the first element of the type in a design file's words: a line's
// midpoint, an ellipse's 0-degree point, an arc's start, a shape's first vertex.
bool PointOnFirst(const std::vector<uint16_t>& w, int type, Point3d* point) {
  for (size_t p = 0; p + 1 < w.size() && w[p] != 0xFFFF; p += w[p + 1] + 2u) {
    if (((w[p] >> 8) & 0x7F) != type || (w[p] & 0x80) || p + w[p + 1] + 2 > w.size()) continue;
    const uint16_t* e = &w[p];
    ElementAttributes a;
    switch (type) {
      case 3:
        *point = {(GetElementLong(e, 18) + GetElementLong(e, 22)) / 2.0,
                  (GetElementLong(e, 20) + GetElementLong(e, 24)) / 2.0, 0};
        return true;
      case 6:
        *point = {double(GetElementLong(e, 19)), double(GetElementLong(e, 21)), 0};
        return true;
      case 15:
        if (DecodeEllipse2d(e, &a) != 0) return false;
        EllipsePointForAngle(0, a, 1, point);
        return true;
      case 16:
        if (DecodeArc2d(e, &a) != 0) return false;
        EllipsePointForAngle(a.StartAngle, a, 1, point);
        return true;
    }
  }
  return false;
}

TEST_F(Draw2D, ElementsOfFilesWrittenElsewhereDrawWhereTheirCoordinatesProject) {
  struct Case {
    const char* file;
    int type;
  };
  const Case cases[] = {{"smalltest.dgn", 3}, {"smalltest.dgn", 15}, {"smalltest.dgn", 6},
                        {"out.dgn", 3},       {"out.dgn", 16},       {"out.dgn", 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " type " << c.type);
    KRT_REQUIRE_TESTDATA(path, std::string("dgn-v7/") + c.file);
    const std::string bytes = test::ReadWholeFile(path);
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                       static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    Point3d at;
    ASSERT_TRUE(PointOnFirst(words, c.type, &at));
    Close();
    ASSERT_EQ(AllocateInstance(), kInstance);
    ASSERT_EQ(OpenInstance(kInstance, path.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr),
              kInstance);
    record_ = GetInstanceRecord(kInstance);
    record_->CurrentView = 0;
    record_->Settings->ColorTables[kDrawingColors][0] = {0, 0, 0};  // white on white otherwise
    view_ = record_->Views[0].get();
    ShowUnitWindow(view_);
    // The window centres the point at pixel (50, 50), one pixel a unit.
    view_->WindowArea[0] = at.x - 50, view_->WindowArea[1] = at.y - 50;
    view_->WindowArea[3] = at.x + 50, view_->WindowArea[4] = at.y + 50;
    canvas_.Clear();
    EXPECT_EQ(Scan(), kScanDone);
    bool near = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) near = near || canvas_.IsInked(50 + dx, 50 + dy);
    EXPECT_TRUE(near);
  }
}

}  // namespace
}  // namespace krt
