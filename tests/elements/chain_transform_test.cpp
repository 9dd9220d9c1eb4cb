/*
 * Checks that moving, scaling and turning a chain changes its coordinates, symbology and range
 * blocks together. MoveElementChain takes its offset from saved point 0 to the target and also
 * applies the pending scales and angle in the settings' ArrowTransform, so tests set both before a
 * move. ApplyChainTransform and the related calls take an explicit Transform instead. Small built
 * chains give results that can be worked out by hand, and cells and arcs of a test design show
 * that the same rules hold for stored data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_header.h"
#include "engine/elements/element_transforms.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/text_builders.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "tests/elements/builder_fixture.h"
#include "tests/support/test_files.h"

namespace krt::test {
namespace {

class ChainTransform : public BuilderTest {
 protected:
  // Sets the x, y and z scales and the angle in degrees that the next move picks up.
  void Pending(double scale, double angle) {
    Record()->Settings->ArrowTransform = {scale, scale, scale, angle};
  }
  // A converted cell header with two component lines of a 2D file.
  void Cell(ElementChain* c) {
    ElementAttributes r = Active();
    r.XScale = r.YScale = r.ZScale = 1;
    ElementChain* head = builder::StartChain(c, kKindDgn2d);
    ASSERT_EQ(BuildCellHeaderFromV8(kInstance, r, LinkElement(head)), 0);
    // The lines meet at (100, 0) and together span 0 to 100 in x and 0 to 50 in y.
    const Point3d ends[2][2] = {{{0, 0, 0}, {100, 0, 0}}, {{100, 0, 0}, {100, 50, 0}}};
    for (const auto& end : ends) {
      ElementChain* link = builder::NextLink(c);
      // Set around the build alone, so the line becomes a component and later elements do not.
      Engine().elements.PendingComplexBit = kComplexBit;
      ASSERT_EQ(BuildLine2d(kInstance, end[0], end[1], BufferWords(link), r), 0);
      Engine().elements.PendingComplexBit = 0;
      uint16_t* h = LinkElement(head);
      h[18] = static_cast<uint16_t>(h[18] + LinkElement(link)[1] + 2);
    }
  }
  // The two end points of a 2D line as x, y, x, y. In a cell, link 0 is the header and the lines
  // start at link 1.
  static std::array<int32_t, 4> LinePoints(const ElementChain& c, int link) {
    std::vector<uint16_t> w = Words(c, link);
    return {Long(w, 18), Long(w, 20), Long(w, 22), Long(w, 24)};
  }
};

TEST_F(ChainTransform, MovesFloorTheOffsetOfCellsAndConsumeThePendingValues) {
  ASSERT_TRUE(OpenDesign(false, "move.dgn"));
  // With the anchor at the origin, the target of a move is also its offset.
  SetSavedPoint(0, {0, 0, 0});
  Pending(1, 0);
  ElementChain cell;
  Cell(&cell);
  ASSERT_EQ(MoveElementChain(kInstance, &cell, {10.6, -3.2, 0}, kMoveFollow), 0);
  // The offset (10.6, -3.2) is floored to (10, -4) once for the whole cell, so its components keep
  // their distances from each other.
  EXPECT_EQ(LinePoints(cell, 1), (std::array<int32_t, 4>{10, -4, 110, -4}));
  EXPECT_EQ(LinePoints(cell, 2), (std::array<int32_t, 4>{110, -4, 110, 46}));
  std::vector<uint16_t> h = Words(cell);
  EXPECT_EQ(RangeValue(h, 2), 10);
  EXPECT_EQ(RangeValue(h, 4), -4);
  EXPECT_EQ(RangeValue(h, 8), 110);
  EXPECT_EQ(RangeValue(h, 10), 46);
  Point3d anchor;
  GetSavedPoint(0, &anchor);
  // The anchor follows to the exact target, not to the floored one.
  EXPECT_EQ(anchor.x, 10.6);

  // A single line moves by the exact offset, truncated when stored.
  SetSavedPoint(0, {0, 0, 0});
  ElementChain line;
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &line, {0, 0, 0}, {100, 0, 0}), 0);
  // Without this flag the pending 45 degrees must not turn the line.
  line.Flags &= static_cast<uint16_t>(~chain_flag::kApplyAngle);
  Pending(1, 45);
  ASSERT_EQ(MoveElementChain(kInstance, &line, {10.6, -3.2, 0}, kMoveFollow), 0);
  // Here 0 - 3.2 is cut towards zero to -3, where the cell above got -4.
  EXPECT_EQ(LinePoints(line, 0), (std::array<int32_t, 4>{10, -3, 110, -3}));
  // The move resets the pending values to neutral, including the angle it did not apply.
  EXPECT_EQ(Record()->Settings->ArrowTransform, (std::array<double, 4>{1, 1, 1, 0}));
}

TEST_F(ChainTransform, ScaleOnlyMoveKeepsCoordinatesAndTakesTheTargetAsAnchor) {
  ASSERT_TRUE(OpenDesign(false, "mode2.dgn"));
  SetSavedPoint(0, {5, 5, 0});
  ElementChain line;
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &line, {0, 0, 0}, {100, 0, 0}), 0);
  Pending(1, 0);
  ASSERT_EQ(MoveElementChain(kInstance, &line, {40, 40, 0}, kMoveScaleOnly), 0);
  // The target is 35 units from the anchor in x and y, yet nothing moves: this mode takes no
  // offset from it.
  EXPECT_EQ(LinePoints(line, 0), (std::array<int32_t, 4>{0, 0, 100, 0}));
  Point3d anchor;
  GetSavedPoint(0, &anchor);
  EXPECT_EQ(anchor.x, 40);
  EXPECT_EQ(anchor.y, 40);
  // The pending scales still act, about the target.
  Pending(2, 0);
  ASSERT_EQ(MoveElementChain(kInstance, &line, {0, 0, 0}, kMoveScaleOnly), 0);
  // Scaling about the target leaves (0, 0) in place and takes 100 to 200. About the earlier anchor
  // (40, 40), the start would have gone to (-40, -40).
  EXPECT_EQ(LinePoints(line, 0), (std::array<int32_t, 4>{0, 0, 200, 0}));
  // With the angle request, the pending angle turns it about the anchor in mode 1.
  SetSavedPoint(0, {0, 0, 0});
  Pending(1, 90);
  line.Flags |= chain_flag::kApplyAngle;
  ASSERT_EQ(MoveElementChain(kInstance, &line, {0, 0, 0}, kMoveKeepAnchor), 0);
  // The end (200, 0) turned by 90 degrees about the origin lands on (0, 200).
  EXPECT_EQ(LinePoints(line, 0), (std::array<int32_t, 4>{0, 0, 0, 200}));
}

TEST_F(ChainTransform, SymbologyRequestsAndIdentityRanges) {
  ASSERT_TRUE(OpenDesign(true, "requests.dgn"));
  ElementChain c;
  std::vector<Point3d> p = {{0, 0, 0}, {10, 20, 5}, {-30, 4, -7}};
  ASSERT_EQ(CreateComplexChainOrShape(kInstance, element_type::kChainHeader, nullptr, &c, p.data(), 3), 0);
  ElementChain* s = ChainLink(&c, 1);
  // Unlike the header's 3, 2, 1, so the test can see that the colour alone is replaced and each
  // element keeps its own weight and style.
  LinkElement(s)[17] = EncodeSymbology(9, 4, 2);
  // A wrong range block is rewritten from the vertices.
  for (int w = 2; w < 14; ++w) LinkElement(s)[w] = 0x1234;
  Record()->Settings->ActiveColor = 5;
  // Requested on the first link, it reaches the components as well.
  c.Flags |= chain_flag::kActiveColour;
  Transform t;
  // Even an identity transform has to recompute the ranges.
  InitTransform(&t);
  ASSERT_EQ(ApplyChainTransform(kInstance, &c, t), 0);
  std::vector<uint16_t> h = Words(c), line = Words(c, 1);
  EXPECT_EQ(h[17], EncodeSymbology(5, 2, 1));
  EXPECT_EQ(line[17], EncodeSymbology(5, 4, 2));
  // Lowest x, y and z, then the highest, as they follow from the three points.
  const int32_t range[6] = {-30, 0, -7, 10, 20, 5};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(RangeValue(line, 2 + 2 * i), range[i]) << i;
    EXPECT_EQ(RangeValue(h, 2 + 2 * i), range[i]) << i;
  }
}

TEST_F(ChainTransform, UnhandledElementsKeepTheirRange) {
  ASSERT_TRUE(OpenDesign(false, "kept.dgn"));
  ElementChain c;
  ElementChain* head = builder::StartChain(&c, kKindDgn2d);
  uint16_t* e = LinkElement(head);
  // A type the transformer has no handling for. It is passed over without an error, and its range
  // must not be shifted, since its contents do not move.
  e[0] = 33 << 8;
  e[1] = 30;
  const double range[6] = {1, 2, 0, 30, 40, 0};
  SetElementRange(e, range);
  std::vector<uint16_t> before = Words(c);
  SetSavedPoint(0, {0, 0, 0});
  Pending(1, 0);
  ASSERT_EQ(MoveElementChain(kInstance, &c, {100, 0, 0}, kMoveFollow), 0);
  EXPECT_EQ(Words(c), before);
  Transform t;
  InitTransform(&t);
  // The direct transform has to leave the element alone just as the move did.
  ASSERT_EQ(TransformElementChain(kInstance, kKindDgn2d, &c, t, nullptr), 0);
  EXPECT_EQ(Words(c), before);
}

TEST_F(ChainTransform, TransformByMatrixDerivesScalesAndAngle) {
  ASSERT_TRUE(OpenDesign(false, "matrix.dgn"));
  ElementChain text;
  ElementAttributes a = Active();
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &a, "AB", &text), 0);
  std::vector<uint16_t> before = Words(text);
  Transform t;
  InitTransform(&t);
  // A turn of 90 degrees with x scale 2, given only as a matrix.
  t.matrix[0][0] = 0, t.matrix[0][1] = -1, t.matrix[1][0] = 2, t.matrix[1][1] = 0;
  ASSERT_EQ(TransformElementChainForMaster(kInstance, &text, t, nullptr), 0);
  std::vector<uint16_t> after = Words(text);
  // A text stores its angle in units of 1/360000 degree.
  EXPECT_EQ(Long(after, 23), 90 * 360000);
  EXPECT_EQ(Long(after, 19), 2 * Long(before, 19));
  EXPECT_EQ(Long(after, 21), Long(before, 21));
}

TEST_F(ChainTransform, SetChainVertexRunsTheChainTransformerWithoutThePendingValues) {
  ASSERT_TRUE(OpenDesign(false, "vertex.dgn"));
  ElementChain line;
  ASSERT_EQ(CreateLineElement(kInstance, nullptr, &line, {0, 0, 0}, {10, 10, 0}), 0);
  // Values that would visibly distort the line if they were applied; they must also still be
  // pending afterwards.
  Pending(4, 30);
  ASSERT_EQ(SetChainVertex(kInstance, {-20, 30, 0}, 1, &line), 0);
  std::vector<uint16_t> w = Words(line);
  EXPECT_EQ(LinePoints(line, 0), (std::array<int32_t, 4>{0, 0, -20, 30}));
  // The range follows the moved vertex: lowest x is now -20 and highest y 30.
  EXPECT_EQ(RangeValue(w, 2), -20);
  EXPECT_EQ(RangeValue(w, 10), 30);
  EXPECT_EQ(Record()->Settings->ArrowTransform, (std::array<double, 4>{4, 4, 4, 30}));
  Point3d points[3];
  // OpenDesign cleared the data points, so these two were stored by the calls above; room for
  // three would show a surplus one.
  EXPECT_EQ(GetDataPoints(kInstance, points, 3), 2);
}

TEST_F(ChainTransform, TransposeAndMatrixRows) {
  RotationMatrix m, t;
  for (int i = 0; i < 9; ++i) m.m[i] = i;
  TransposeMatrix3(&t, m);
  // The nine values are numbered by row, so (1, 0) holds 3 and (0, 2) holds 2; each turns up at
  // the mirrored place.
  EXPECT_EQ(t.at(0, 1), 3);
  EXPECT_EQ(t.at(2, 0), 2);
  Transform x;
  InitTransform(&x);
  x.scales[0] = 2;
  x.angles[2] = 90;
  x.matrix[3][0] = 7;
  // Rebuilds the scale and rotation part from the scales and angles, and leaves the translation in
  // row 3 as it was.
  UpdateTransformMatrix(&x);
  EXPECT_NEAR(x.matrix[0][0], 0, 1e-12);
  EXPECT_NEAR(std::fabs(x.matrix[1][0]), 2, 1e-12);
  EXPECT_EQ(x.matrix[3][0], 7);
}


TEST_F(ChainTransform, RealCellsMoveByExactlyTheOffset) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp15.dgn");
  ASSERT_TRUE(OpenDesign(false, "real_master.dgn"));
  FileBlock* r = OpenRealDesign(path);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Kind, kKindDgn2d);
  int cells = 0;
  EachChain(r, [&](ElementChain& c) {
    // A header without components has nothing to compare.
    if (ElementType(LinkElement(&c)[0]) != 2 || c.Count < 2) return;
    ++cells;
    // The move works in place, so the old words have to be copied first.
    std::vector<std::vector<uint16_t>> before;
    for (int i = 0; i < c.Count; ++i) before.push_back(Words(c, i));
    SetSavedPoint(0, {0, 0, 0});
    Pending(1, 0);
    ASSERT_EQ(MoveElementChain(kInstance, &c, {1000, 0, 0}, kMoveFollow), 0);
    double components[6];
    InitRangeEmpty(components);
    for (int i = 1; i < c.Count; ++i) {
      std::vector<uint16_t> w = Words(c, i);
      const std::vector<uint16_t>& b = before[static_cast<size_t>(i)];
      double range[6];
      DecodeRangeBlock(range, w.data());
      // Merged before the type filter below, so the header's range is checked against components
      // of other types too.
      MergeRange(components, range);
      int type = ElementType(w[0]);
      // Lines, line strings, shapes and curves store plain vertices, which can be compared one by
      // one.
      if (type != 3 && type != 4 && type != 6 && type != 11) continue;
      for (int v : {2, 8}) EXPECT_EQ(RangeValue(w, v), RangeValue(b, v) + 1000);
      for (int v : {4, 10}) EXPECT_EQ(RangeValue(w, v), RangeValue(b, v));
      // A line has no vertex count and starts its points at word 18. The other types keep the
      // count in word 18 and start at 19. A 2D vertex takes four words.
      int first = type == 3 ? 18 : 19;
      int count = type == 3 ? 2 : b[18];
      for (int k = 0; k < count; ++k) {
        EXPECT_EQ(Long(w, first + 4 * k), Long(b, first + 4 * k) + 1000);
        EXPECT_EQ(Long(w, first + 4 * k + 2), Long(b, first + 4 * k + 2));
      }
    }
    std::vector<uint16_t> h = Words(c);
    double header[6];
    DecodeRangeBlock(header, h.data());
    // Indices 2 and 5 are the z bounds, left out for a 2D file.
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(header[i], components[i]) << i;
  });
  // Makes sure that the design really supplied cells to check.
  EXPECT_GT(cells, 5);
}

TEST_F(ChainTransform, RealArcsTurnAndTurnBack) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/samp15.dgn");
  ASSERT_TRUE(OpenDesign(false, "real_arcs.dgn"));
  FileBlock* r = OpenRealDesign(path);
  ASSERT_NE(r, nullptr);
  int arcs = 0;
  EachChain(r, [&](ElementChain& c) {
    ElementChain* link = &c;
    // Walks the links so that arcs inside cells and complex chains are found too.
    for (int i = 0; i < c.Count && link; ++i, link = link->Next) {
      if (ElementType(LinkElement(link)[0]) != 16) continue;
      ++arcs;
      ElementChain one;
      // Works on a copy of the arc alone, apart from the chain it belongs to.
      ASSERT_EQ(LoadElementIntoChain(LinkElement(link), &one), 0);
      SetChainFileKind(one, kKindDgn2d);
      ElementAttributes a;
      ASSERT_EQ(DecodeArc2d(LinkElement(&one), &a), 0);
      Point3d start, end;
      // End points are compared rather than stored angles, because the same arc can be described
      // with its axes exchanged and its angles shifted.
      EllipsePointForAngle(a.StartAngle, a, 1, &start);
      EllipsePointForAngle(a.StartAngle + a.SweepAngle, a, 1, &end);
      // A quarter turn and its reverse about the arc's own centre should bring it back to where it
      // was.
      for (double angle : {90.0, -90.0}) {
        Transform t;
        BuildScaleRotateTransform(1, 1, 1, angle, &t);
        t.fixed_point[0] = a.Origin.x;
        t.fixed_point[1] = a.Origin.y;
        ASSERT_EQ(ApplyChainTransform(kInstance, &one, t), 0);
      }
      ElementAttributes b;
      ASSERT_EQ(DecodeArc2d(LinkElement(&one), &b), 0);
      Point3d start2, end2;
      EllipsePointForAngle(b.StartAngle, b, 1, &start2);
      EllipsePointForAngle(b.StartAngle + b.SweepAngle, b, 1, &end2);
      // One unit of tolerance for what is lost when the arc is stored and decoded between the
      // turns.
      EXPECT_NEAR(start2.x, start.x, 1);
      EXPECT_NEAR(start2.y, start.y, 1);
      EXPECT_NEAR(end2.x, end.x, 1);
      EXPECT_NEAR(end2.y, end.y, 1);
      // An arc stored with its secondary axis the longer comes back with the axes in order.
      double a1 = std::max(a.PrimaryAxis, a.SecondaryAxis), a2 = std::min(a.PrimaryAxis, a.SecondaryAxis);
      // The tolerance is relative to the axis but never below 1e-6, so that very short axes do not
      // ask for more than the arithmetic gives.
      EXPECT_NEAR(std::max(b.PrimaryAxis, b.SecondaryAxis), a1, 1e-6 * std::max(1.0, a1));
      EXPECT_NEAR(std::min(b.PrimaryAxis, b.SecondaryAxis), a2, 1e-6 * std::max(1.0, a2));
    }
  });
  EXPECT_GT(arcs, 0);
}

}  // namespace
}  // namespace krt::test
