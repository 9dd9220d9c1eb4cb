/*
 * Builds lines, line strings, shapes, curves and fences in an open design and compares the
 * resulting element words with known layouts. Points reach a builder either as arguments or
 * through the instance's data points, and the elements come back in a chain or, for the block
 * fence, in the instance record. A design has to be opened first, because its kind decides whether
 * elements are built in 2D or 3D. The refusal tests also check that a failed build leaves the
 * chain empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/line_builders.h"
#include "engine/tools/tool_services.h"
#include "tests/elements/builder_fixture.h"

namespace krt {
namespace {

class LineBuilders : public test::BuilderTest {};

TEST_F(LineBuilders, TwoDimensionalLineHasEveryWordExact) {
  ASSERT_TRUE(OpenDesign(false, "line2d.dgn"));
  ElementChain chain;
  // The odd fractions show how coordinates become integers: they are cut towards zero, so 1000.9
  // is stored as 1000 and -2.5 as -2.
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &chain, {0, 0, 0}, {1000.9, -2.5, 0}), 0);
  ASSERT_EQ(chain.Count, 1);
  EXPECT_EQ(ChainFileKind(chain), kKindDgn2d);
  // Range values are stored high word first with the top bit flipped, so that they sort as
  // unsigned numbers: -2 is 0xFFFFFFFE and appears as 0x7FFF, 0xFFFE. The end points in the last
  // row have no flipped bit. Word 1 is 24 because it leaves out the first two of the 26 words.
  const std::vector<uint16_t> expected = {
      0x0301, 24,                                               // type 3 level 1, words to follow
      0x8000, 0x0000, 0x7FFF, 0xFFFE, 0x0000, 0x0000,           // low x 0, y -2, z
      0x8000, 0x03E8, 0x8000, 0x0000, 0xFFFF, 0xFFFF,           // high x 1000, y 0, z
      0, 10, 0x0200, 0x0311,                                    // group, index, properties, symbology
      0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x03E8, 0xFFFF, 0xFFFE};
  EXPECT_EQ(Words(chain), expected);
  // The word behind the last element must be the end marker 0xFFFF, which is where a reader of the
  // buffer stops.
  EXPECT_EQ(WordAfter(chain), 0xFFFF);
}

TEST_F(LineBuilders, ThreeDimensionalLineCarriesItsDepth) {
  ASSERT_TRUE(OpenDesign(true, "line3d.dgn"));
  ElementChain chain;
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &chain, {1, 2, -3.7}, {10, 20, 30}), 0);
  std::vector<uint16_t> e = Words(chain);
  ASSERT_EQ(e.size(), 30u);
  EXPECT_EQ(ChainFileKind(chain), kKindDgn3d);
  EXPECT_EQ(e[1], 28);
  // Word 15 is the distance from word 16 to the end of the geometry: 16 + 14 = 30, the size of the
  // element.
  EXPECT_EQ(e[15], 14);
  // Each point takes six words here. The first starts at 18 with z at 22, the second at 24 with z
  // at 28. The depth is cut towards zero as well, -3.7 to -3.
  EXPECT_EQ(Long(e, 22), -3);
  EXPECT_EQ(Long(e, 28), 30);
  EXPECT_EQ(RangeValue(e, 6), -3);
  EXPECT_EQ(RangeValue(e, 12), 30);
  EXPECT_EQ(WordAfter(chain), 0xFFFF);
}

TEST_F(LineBuilders, LineStringsSplitAtOneHundredAndOneVertices) {
  ASSERT_TRUE(OpenDesign(false, "strings.dgn"));
  struct Case {
    int points;
    std::vector<int> vertices;
  };
  // Neighbouring elements share a vertex, so the counts add up to more than the points given: 101
  // + 101 + 50 is 252 for 250 points. With 102 points the second element holds the shared vertex
  // and one more. A single point still makes an element.
  for (const Case& k : {Case{250, {101, 101, 50}}, Case{102, {101, 2}}, Case{101, {101}},
                        Case{1, {1}}}) {
    SCOPED_TRACE(k.points);
    std::vector<Point3d> p;
    // x grows by 10 with each point, so the x of a vertex tells which point it came from.
    for (int i = 0; i < k.points; ++i) p.push_back({i * 10.0, (i % 7) * 3.0, 0});
    ElementChain chain;
    ASSERT_EQ(CreateLineStringElements(kInstance, nullptr, &chain, p.data(), k.points), 0);
    ASSERT_EQ(chain.Count, static_cast<int>(k.vertices.size()));
    int first = 0;
    for (int n = 0; n < chain.Count; ++n) {
      std::vector<uint16_t> e = Words(chain, n);
      EXPECT_EQ(e[0] >> 8, element_type::kLineString);
      EXPECT_EQ(e[18], k.vertices[static_cast<size_t>(n)]);
      // A line string takes 19 words before its vertices and four for each one. Word 1 leaves out
      // the first two words, which gives 4n + 17.
      EXPECT_EQ(e[1], 4 * e[18] + 17);
      EXPECT_EQ(e[15], 4 * e[18] + 3);
      // Each element starts at the last point of the one before.
      EXPECT_EQ(Long(e, 19), static_cast<int32_t>(p[static_cast<size_t>(first)].x));
      int last = first + e[18] - 1;
      EXPECT_EQ(Long(e, 19 + 4 * (e[18] - 1)), static_cast<int32_t>(p[static_cast<size_t>(last)].x));
      // The next element begins at this same index and not at the one after it. For 250 points
      // first runs 0, 100, 200, and the last element ends at 249.
      first = last;
    }
  }
}

TEST_F(LineBuilders, ShapesCloseOnTheirFirstPointEvenWhenAlreadyClosed) {
  ASSERT_TRUE(OpenDesign(false, "shapes.dgn"));
  const Point3d open[3] = {{0, 0, 0}, {100, 0, 0}, {50, 80, 0}};
  const Point3d closed[4] = {{0, 0, 0}, {100, 0, 0}, {50, 80, 0}, {0, 0, 0}};
  struct Case {
    const Point3d* points;
    int count, vertices;
  };
  // The closing vertex is added without a look at the last point: three open points give 4
  // vertices, and the four that are already closed give 5. Two points get no closing vertex.
  for (Case k : {Case{open, 3, 4}, Case{closed, 4, 5}, Case{open, 2, 2}}) {
    SCOPED_TRACE(k.count);
    ElementChain chain;
    ASSERT_EQ(CreateShapeElement(kInstance, k.points, k.count, nullptr, &chain), 0);
    std::vector<uint16_t> e = Words(chain);
    EXPECT_EQ(e[0] >> 8, element_type::kShape);
    ASSERT_EQ(e[18], k.vertices);
    // Vertices start at word 19 and take four words each, so the last of 4 starts at word 31.
    int last = 19 + 4 * (k.vertices - 1);
    if (k.count > 2) {
      EXPECT_EQ(Long(e, last), Long(e, 19));
      EXPECT_EQ(Long(e, last + 2), Long(e, 21));
    }
    EXPECT_EQ(RangeValue(e, 8), 100);
    // The two-point case uses just (0,0) and (100,0), so its range has no height.
    EXPECT_EQ(RangeValue(e, 10), k.count == 2 ? 0 : 80);
  }
}

TEST_F(LineBuilders, CurvesAddTwoShapingVerticesAtEachEndOutsideTheRange) {
  ASSERT_TRUE(OpenDesign(false, "curves.dgn"));
  const Point3d p[5] = {{0, 0, 0}, {100, 50, 0}, {200, 0, 0}, {300, 60, 0}, {400, 10, 0}};
  ElementChain chain;
  ASSERT_EQ(CreateCurveElement(kInstance, nullptr, &chain, p, 5), 0);
  std::vector<uint16_t> e = Words(chain);
  EXPECT_EQ(e[0] >> 8, element_type::kCurve);
  // Five points plus two shaping vertices at each end make 9.
  ASSERT_EQ(e[18], 9);
  EXPECT_EQ(e[1], 4 * 9 + 17);
  // The given points follow the two leading shaping vertices, so point i is vertex i + 2 and point
  // 0 starts at word 27.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Long(e, 19 + 4 * (i + 2)), static_cast<int32_t>(p[i].x));
    EXPECT_EQ(Long(e, 21 + 4 * (i + 2)), static_cast<int32_t>(p[i].y));
  }
  // The shaping vertices lie beyond the first and last points ...
  EXPECT_LT(Long(e, 19), 0);
  EXPECT_GT(Long(e, 19 + 4 * 8), 400);
  // ... and the range covers the points given only.
  EXPECT_EQ(RangeValue(e, 2), 0);
  EXPECT_EQ(RangeValue(e, 4), 0);
  EXPECT_EQ(RangeValue(e, 8), 400);
  EXPECT_EQ(RangeValue(e, 10), 60);

  // Two points are too few for a curve, and the builder makes a plain line of them.
  ElementChain line;
  ASSERT_EQ(CreateCurveElement(kInstance, nullptr, &line, p, 2), 0);
  EXPECT_EQ(Words(line)[0] >> 8, element_type::kLine);
}

TEST_F(LineBuilders, DegenerateCurveEndsBuildNothing) {
  ASSERT_TRUE(OpenDesign(false, "badcurve.dgn"));
  Point3d n, f;
  // The end points are worked out from three neighbouring points. Any two neighbours that coincide
  // leave no direction to continue in, so each such pair is refused.
  EXPECT_EQ(CurveEndPoints({0, 0, 0}, {0, 0, 0}, {5, 5, 0}, &n, &f), kCurveEndDegenerate);
  EXPECT_EQ(CurveEndPoints({0, 0, 0}, {5, 5, 0}, {5, 5, 0}, &n, &f), kCurveEndDegenerate);
  EXPECT_EQ(CurveEndPoints({1, 1, 0}, {1, 1, 0}, {1, 1, 0}, &n, &f), kCurveEndDegenerate);
  EXPECT_EQ(CurveEndPoints({0, 0, 0}, {10, 0, 0}, {20, 0, 0}, &n, &f), 0);
  // Evenly spaced: h spans P0 to P2, and the points lie 0.8 h and 1.8 h beyond P2.
  EXPECT_DOUBLE_EQ(n.x, 36);
  // Here h is 20, so the near point is 20 + 16 = 36 and the far one 20 + 36 = 56.
  EXPECT_DOUBLE_EQ(f.x, 56);

  const Point3d coincide[4] = {{0, 0, 0}, {0, 0, 0}, {50, 20, 0}, {90, 0, 0}};
  // A NaN compares unequal to everything, itself included, so a test for equal points alone would
  // let it through into the element.
  const Point3d bad[3] = {{0, 0, 0}, {std::nan(""), 1, 0}, {5, 5, 0}};
  for (const Point3d* p : {coincide, bad}) {
    ElementChain chain;
    // The two arrays differ in length; the pointer comparison picks the count that belongs to
    // each.
    EXPECT_EQ(CreateCurveElement(kInstance, nullptr, &chain, p, p == bad ? 3 : 4),
              kDegenerateGeometry);
    EXPECT_EQ(chain.Count, 0);
  }
}

TEST_F(LineBuilders, FencesTakeColourThreeOnABrightBackgroundOnly) {
  ASSERT_TRUE(OpenDesign(false, "fences.dgn"));
  // Entry 255 of the drawing colours is taken as the background. The reference lets each case
  // change it directly in the open file's settings.
  auto& background = Record()->Settings->ColorTables[kDrawingColors][255];
  struct Case {
    std::array<uint8_t, 3> rgb;
    int block_colour;
  };
  // White gives colour 3 and black gives 0. The third background is light but still counts as not
  // bright.
  for (Case k : {Case{{255, 255, 255}, 3}, Case{{0, 0, 0}, 0}, Case{{221, 221, 220}, 0}}) {
    SCOPED_TRACE(k.rgb[2]);
    background = k.rgb;
    Points({{0, 0, 0}, {100, 50, 0}});
    ASSERT_EQ(CreateBlockFence(kInstance), 0);
    // The block fence is kept in the instance record, while the circle and shape fences below go
    // into a chain of the caller's.
    std::vector<uint16_t> block = Words(*Record()->FenceChain);
    // The colour sits in the high byte of word 17, so colour 3 reads as 0x0300 and the zero low
    // byte covers weight and style.
    EXPECT_EQ(block[17], k.block_colour << 8) << "colour, weight 0, style 0";
    EXPECT_EQ(block[18], 5);

    ElementChain circle;
    ASSERT_EQ(CreateCircleFenceElement(kInstance, &circle), 0);
    // The circle fence keeps colour 0 on all three backgrounds.
    EXPECT_EQ(Words(circle)[17], 0);

    Points({{0, 0, 0}, {100, 0, 0}, {50, 80, 0}});
    ElementChain shape;
    ASSERT_EQ(CreateShapeFenceElement(kInstance, &shape), 0);
    EXPECT_EQ(Words(shape)[17], k.block_colour << 8);
  }
  // Only an open polygon gets the closing vertex.
  struct Closing {
    std::vector<Point3d> points;
    int vertices;
  };
  // This differs from CreateShapeElement, which adds a vertex even to a closed polygon: four
  // closed points stay at 4 here and become 5 there.
  for (const Closing& k : {Closing{{{0, 0, 0}, {100, 0, 0}, {50, 80, 0}}, 4},
                           Closing{{{0, 0, 0}, {100, 0, 0}, {50, 80, 0}, {0, 0, 0}}, 4}}) {
    // Points are added to those already there, so the list has to be emptied for each case.
    ClearDataPoints(kInstance);
    for (const Point3d& p : k.points) AddDataPoint(kInstance, p);
    ElementChain shape;
    ASSERT_EQ(CreateShapeFenceElement(kInstance, &shape), 0);
    EXPECT_EQ(Words(shape)[18], k.vertices);
  }
}

TEST_F(LineBuilders, TheWriteGateRefusesAReadOnlyDesignWithItsMessage) {
  ASSERT_TRUE(OpenDesign(false, "gate.dgn"));
  // The mode is changed after opening, so the builder must look at it on each call and refuse
  // before it fills the chain.
  Record()->WriteNode->OpenMode = kFileModeReadOnly;
  ElementChain chain;
  EXPECT_EQ(CreateLineElement(kInstance, nullptr, &chain, {0, 0, 0}, {1, 1, 0}),
            kRedlineNoWriteFile);
  EXPECT_EQ(chain.Count, 0);
  EXPECT_EQ(host_.Texts("message"), std::vector<std::string>{"Redlining disabled in this file"});
}

TEST_F(LineBuilders, DataPointBuildersTakeAtMostOneHundredAndOnePoints) {
  ASSERT_TRUE(OpenDesign(false, "datapoints.dgn"));
  ClearDataPoints(kInstance);
  for (int i = 0; i < 150; ++i) AddDataPoint(kInstance, {i * 1.0, 0, 0});
  // Without a buffer the call just returns the number of points held. All 150 are kept; the limit
  // applies in the builders.
  EXPECT_EQ(GetDataPoints(kInstance, nullptr, 0), 150);
  ElementChain strings, shape;
  ASSERT_EQ(CreateLineStringFromDataPoints(kInstance, nullptr, &strings), 0);
  // The points past the first 101 are left out instead of going into a second element, as
  // CreateLineStringElements would do with them.
  EXPECT_EQ(strings.Count, 1);
  EXPECT_EQ(Words(strings)[18], 101);
  ASSERT_EQ(CreateShapeFromDataPoints(kInstance, nullptr, &shape), 0);
  // The shape takes the same 101 points and adds its closing vertex, which makes 102.
  EXPECT_EQ(Words(shape)[18], 102);
  DropLastDataPoint(kInstance);
  Point3d last;
  ASSERT_EQ(GetDataPoints(kInstance, nullptr, 0), 149);
  std::vector<Point3d> all(149);
  // A limit of 0 with a buffer copies every point, so the buffer is sized from the count first.
  GetDataPoints(kInstance, all.data(), 0);
  last = all.back();
  EXPECT_EQ(last.x, 148);
  // Dropping the last point does not move the cursor point back: the list now ends at x = 148, but
  // the cursor stays at 149.
  EXPECT_EQ(GetInstanceRecord(kInstance)->CursorPoint[0], 149) << "the added point is the cursor point";
}

TEST_F(LineBuilders, AGivenRecordComesBackUnchanged) {
  ASSERT_TRUE(OpenDesign(false, "record.dgn"));
  ElementAttributes a;
  a.Level = 7;
  a.Colour = 9;
  a.Fill = 1;
  const ElementAttributes before = a;
  const Point3d p[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  ElementChain chain;
  ASSERT_EQ(CreateShapeElement(kInstance, p, 3, &a, &chain), 0);
  EXPECT_EQ(std::memcmp(&a, &before, sizeof a), 0);
  // The high byte holds type 6, the low byte level 7, so the level did come from the record passed
  // in.
  EXPECT_EQ(Words(chain)[0], 0x0607);
}

// Drawings and V8 designs build through their own documents: without one (a design is open
// here) nothing is built and nothing is claimed.
TEST_F(LineBuilders, DocumentKindsAreRefusedWithoutTheirDocuments) {
  ASSERT_TRUE(OpenDesign(false, "documents.dgn"));
  const Point3d p[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  for (int kind : {kKindDwg, kKindV8_2d, kKindV8_3d}) {
    SCOPED_TRACE(kind);
    // Only the kind in the record is changed and the 2D design stays open, so a builder that
    // ignored the kind would succeed here.
    Record()->ActiveKind = kind;
    // The two families fail with different codes: a drawing reports that it has no document, the
    // V8 kinds that the service is not built.
    const int refused = kind == kKindDwg ? kNoDocument : kServiceNotBuilt;
    ElementChain chain;
    EXPECT_EQ(CreateLineElement(kInstance, nullptr, &chain, p[0], p[1]), refused);
    EXPECT_EQ(chain.Count, 0);
    EXPECT_EQ(CreateShapeElement(kInstance, p, 3, nullptr, &chain), refused);
    EXPECT_EQ(chain.Count, 0);
    EXPECT_EQ(CreateCurveElement(kInstance, nullptr, &chain, p, 3), refused);
    EXPECT_EQ(chain.Count, 0);
  }
}

}  // namespace
}  // namespace krt
