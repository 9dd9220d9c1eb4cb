#include "engine/geometry/hatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"
#include "tests/elements/builder_fixture.h"

namespace krt {
namespace {

const std::vector<Point3d> kSquare = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 0}};

TEST(Hatching, PointInPolygonWithEdgeTellsVertexEdgeInsideAndOutside) {
  // The same square with every vertex repeated: its zero-length edges change nothing.
  std::vector<Point3d> repeated;
  for (const Point3d& p : kSquare) repeated.insert(repeated.end(), {p, p});
  struct Case {
    int32_t x, y;
    int expected;
  } cases[] = {
      {0, 0, kOnPolygonBoundary},     {100, 100, kOnPolygonBoundary}, {50, 0, kOnPolygonBoundary},
      {100, 40, kOnPolygonBoundary},  {50, 100, kOnPolygonBoundary},  {50, 50, kInsidePolygon},
      {1, 99, kInsidePolygon},        {150, 50, kOutsidePolygon},     {-1, 50, kOutsidePolygon},
      {50, 101, kOutsidePolygon},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointInPolygonWithEdge(5, c.x, c.y, kSquare.data()), c.expected) << c.x << "," << c.y;
    EXPECT_EQ(PointInPolygonWithEdge(10, c.x, c.y, repeated.data()), c.expected)
        << "repeated " << c.x << "," << c.y;
  }
  // Without the repeated first point the closing edge is no edge: its points count as inside.
  EXPECT_EQ(PointInPolygonWithEdge(4, 0, 50, kSquare.data()), kInsidePolygon);
  EXPECT_EQ(PointInPolygonWithEdge(0, 0, 0, kSquare.data()), kOutsidePolygon);
}

TEST(Hatching, CrossingNumberFormsUseTheHalfOpenRule) {
  std::vector<PlanePoint2d> square2d;
  for (const Point3d& p : kSquare) square2d.push_back({p.x, p.y});
  struct Case {
    double x, y;
    int inside;
  } cases[] = {{50, 50, 1}, {50, 0, 1}, {0, 50, 1}, {50, 100, 0}, {100, 50, 0}, {150, 50, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(PointInPolygonInt(5, static_cast<int32_t>(c.x), static_cast<int32_t>(c.y), kSquare.data()),
              c.inside)
        << c.x << "," << c.y;
    EXPECT_EQ(PointInPolygonXY(5, c.x, c.y, square2d.data()), c.inside) << c.x << "," << c.y;
  }
  EXPECT_EQ(PointInPolygonXY(5, 99.5, 0.5, square2d.data()), 1);
}

TEST(Hatching, SegmentThroughVerticesCrossesEachOnce) {
  const std::vector<Point3d> diamond = {{0, -10, 0}, {10, 0, 0}, {0, 10, 0}, {-10, 0, 0}, {0, -10, 0}};
  std::vector<CrossingRecord> c;
  SegmentPolygonCrossings({-20, 0, 0}, {20, 0, 0}, diamond.data(), 5, &c);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].x, 10);
  EXPECT_EQ(c[1].x, -10);
  // Through the first vertex, which the first and the closing edge share.
  SegmentPolygonCrossings({0, -20, 0}, {0, 20, 0}, diamond.data(), 5, &c);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].y, -10);
  EXPECT_EQ(c[1].y, 10);
  // Along an edge: parallel edges are not crossed, the ones it meets are.
  SegmentPolygonCrossings({-50, 0, 0}, {150, 0, 0}, kSquare.data(), 5, &c);
  EXPECT_EQ(c.size(), 2u);
  SegmentPolygonCrossings({200, 0, 0}, {300, 50, 0}, kSquare.data(), 5, &c);
  EXPECT_TRUE(c.empty());
}

TEST(Hatching, PolylineRecordsVerticesAndCrossingsInOrder) {
  std::vector<ClipRecord> r;
  const Point3d into[2] = {{-50, 50, 0}, {50, 50, 0}};
  ClipPolylineToPolygon(into, 2, kSquare.data(), 5, &r);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].Code, kOutsidePolygon);
  EXPECT_EQ(r[0].x, -50);
  EXPECT_EQ(r[1].Code, kOnPolygonBoundary);
  EXPECT_EQ(r[1].x, 0);
  EXPECT_EQ(r[1].y, 50);
  EXPECT_EQ(r[2].Code, kInsidePolygon);
  EXPECT_EQ(r[2].x, 50);

  // Out, through, back in and out again: crossings ordered along each segment, and a vertex on
  // the boundary left out after the first.
  const Point3d zig[4] = {{150, 20, 0}, {-50, 20, 0}, {100, 80, 0}, {150, 80, 0}};
  ClipPolylineToPolygon(zig, 4, kSquare.data(), 5, &r);
  std::vector<std::pair<int, double>> got;
  for (const ClipRecord& c : r) got.push_back({c.Code, c.x});
  std::vector<std::pair<int, double>> want = {
      {-1, 150}, {0, 100}, {0, 0}, {-1, -50}, {0, 0}, {0, 100}, {-1, 150}};
  EXPECT_EQ(got, want);
}

TEST(Hatching, SortOrdersKeysKeepingRecordsWhole) {
  std::mt19937 random(7);
  std::vector<CrossingRecord> c;
  for (int i = 0; i < 500; ++i) {
    double key = static_cast<double>(random() % 50);  // many equal keys
    c.push_back({key, key * 2, key * 3});
  }
  SortCrossings(c.data(), static_cast<int>(c.size()));
  for (size_t i = 0; i < c.size(); ++i) {
    if (i) EXPECT_LE(c[i - 1].Key, c[i].Key);
    EXPECT_EQ(c[i].x, c[i].Key * 2);
    EXPECT_EQ(c[i].y, c[i].Key * 3);
  }
  // Already sorted and reversed input, the quicksort's worst cases, stay within its stack.
  std::vector<CrossingRecord> d(3000);
  for (size_t i = 0; i < d.size(); ++i) d[i].Key = static_cast<double>(d.size() - i);
  SortCrossings(d.data(), static_cast<int>(d.size()));
  EXPECT_TRUE(std::is_sorted(d.begin(), d.end(), [](auto& a, auto& b) { return a.Key < b.Key; }));
}

TEST(Hatching, SegmentPiecesInsideAConcavePolygon) {
  // A U open at the top: the line at y = 80 passes through both arms.
  const std::vector<Point3d> u = {{0, 0, 0},   {100, 0, 0},  {100, 100, 0}, {70, 100, 0}, {70, 30, 0},
                                  {30, 30, 0}, {30, 100, 0}, {0, 100, 0},   {0, 0, 0}};
  const Point3d across[2] = {{-10, 80, 0}, {110, 80, 0}};
  std::vector<Point3d> starts, ends;
  ClipSegmentToPolygon(across, u.data(), 9, &starts, &ends);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].x, 0);
  EXPECT_EQ(ends[0].x, 30);
  EXPECT_EQ(starts[1].x, 70);
  EXPECT_EQ(ends[1].x, 100);
  // From inside to outside: the inside part only.
  const Point3d out[2] = {{50, 10, 0}, {150, 10, 0}};
  ClipSegmentToPolygon(out, u.data(), 9, &starts, &ends);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].x, 50);
  EXPECT_EQ(ends[0].x, 100);
}

// Hatching into a read-write 2D design: the pieces come back as line elements.
class HatchPlacement : public test::BuilderTest {
 protected:
  void SetUp() override {
    BuilderTest::SetUp();
    AllocateUndoJournal("64");  // as a host does at start-up: the pieces are journalled
    ASSERT_TRUE(OpenDesign(false, "hatch.dgn"));
    Record()->Settings->ActiveHatchSpacing = 10;
    Record()->Settings->ActiveHatchAngle = 0;
    start_ = File()->EndWord;
  }
  FileBlock* File() { return Record()->AttachedFiles->File; }
  struct Piece {
    double x1, y1, x2, y2;
  };
  std::vector<Piece> Hatch(std::vector<Point3d> polygon, int mode = kHatchPlaceLines) {
    HatchShape(kInstance, polygon.data(), static_cast<int>(polygon.size()), mode);
    return Lines();
  }
  // The lines written since the test began.
  std::vector<Piece> Lines() {
    std::vector<Piece> lines;
    for (int32_t at = start_; at < File()->EndWord;) {
      const uint16_t* e = ReadElementAtWord(at, File());
      if (!e || e[0] == 0xFFFF) break;
      std::vector<uint16_t> w(e, e + e[1] + 2);
      EXPECT_EQ(w[0] >> 8, 3) << "a line element";
      lines.push_back({double(Long(w, 18)), double(Long(w, 20)), double(Long(w, 22)), double(Long(w, 24))});
      at += e[1] + 2;
    }
    return lines;
  }
  int32_t start_ = 0;
};

TEST_F(HatchPlacement, SquareAtAngleZeroGivesTenPiecesFromTheRight) {
  std::vector<Piece> lines = Hatch(kSquare);
  ASSERT_EQ(lines.size(), 10u);
  for (size_t i = 0; i < lines.size(); ++i) {
    double y = i < 9 ? 90.0 - 10.0 * static_cast<double>(i) : 0.0;
    EXPECT_EQ(lines[i].x1, 100) << i;
    EXPECT_EQ(lines[i].x2, 0) << i;
    EXPECT_EQ(lines[i].y1, y) << i;
    EXPECT_EQ(lines[i].y2, y) << i;
  }
  EXPECT_TRUE(host_.Texts("error").empty());
  // Every piece is journalled as a new element.
  const UndoJournal& journal = GetUndoJournal();
  int journalled = 0;
  for (int i = 0; i < journal.UndoCount; ++i)
    journalled += journal.Records[static_cast<size_t>(i)].Kind == kUndoNewElements;
  EXPECT_EQ(journalled, 10);
}

TEST_F(HatchPlacement, AngleOneEightyIsZeroAndTwoHundredIsReportedButHatched) {
  Record()->Settings->ActiveHatchAngle = 180;
  EXPECT_EQ(Hatch(kSquare).size(), 10u);
  EXPECT_TRUE(host_.Texts("error").empty());

  start_ = File()->EndWord;
  Record()->Settings->ActiveHatchAngle = 200;
  std::vector<Piece> lines = Hatch(kSquare);
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Hatch angle must be between 0 and 180"});
  ASSERT_FALSE(lines.empty());
  // The first line runs at 20 degrees through the top right corner, each next one a spacing
  // further down (ends stored in whole units).
  ASSERT_GE(lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Piece& p = lines[i];
    double dx = p.x2 - p.x1, dy = p.y2 - p.y1;
    EXPECT_NEAR(std::fmod(std::atan2(dy, dx) * 180 / M_PI + 360, 180), 20, 1.5) << i;
    double distance = std::fabs(dx * (100 - p.y1) - dy * (100 - p.x1)) / std::hypot(dx, dy);
    EXPECT_NEAR(distance, 10.0 * static_cast<double>(i), 0.75) << i;
  }
  EXPECT_EQ(lines[0].x2, 100);
  EXPECT_EQ(lines[0].y2, 100);
}

TEST_F(HatchPlacement, FlatPolygonAndZeroSpacingAreRefused) {
  EXPECT_TRUE(Hatch({{0, 5, 0}, {50, 5, 0}, {100, 5, 0}, {0, 5, 0}}).empty());
  EXPECT_EQ(host_.Texts("readout"), std::vector<std::string>{"Invalid Hatch Element"});
  Record()->Settings->ActiveHatchSpacing = 0;
  EXPECT_TRUE(Hatch(kSquare).empty());
  EXPECT_EQ(host_.Texts("error"), std::vector<std::string>{"Choose a nonzero hatch spacing"});
  Record()->Settings->ActiveHatchSpacing = -10;
  EXPECT_TRUE(Hatch(kSquare).empty());
  EXPECT_EQ(host_.Texts("error").size(), 2u);
}

TEST_F(HatchPlacement, DrawingOnlyWritesNothingAndLeavesPointsInViewCoordinates) {
  std::vector<Point3d> square = kSquare;
  HatchShape(kInstance, square.data(), 5, kHatchDrawOnly);
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  // An unrotated view: view coordinates are design coordinates.
  EXPECT_EQ(square[2].x, 100);
  EXPECT_EQ(square[2].y, 100);
}

}  // namespace
}  // namespace krt
