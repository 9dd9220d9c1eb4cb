/*
 * Checks how design elements are turned into lists of points. Small builders lay out an element's
 * words in memory, StrokeElement2d or StrokeElement3d appends its points to the fixture's list,
 * and the tests compare counts and coordinates. StrokeComplexElement instead starts from a word
 * position in an opened design file and walks the components there. Since stroking appends, a test
 * that strokes again clears the list first unless it wants the sum. The last suite runs over whole
 * sample files and holds the points against each element's stored range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/trig_tables.h"
#include "tests/geometry/stroke_fixtures.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

using test::MakeElement;
using test::PutDouble;
using test::PutLong;

class Stroking : public test::EngineTest {
 protected:
  // The 16 is no upper limit: one test below collects 36001 points in this list.
  PointList points{16};
};

// Words 18 to 35 hold the two semi-axes, the rotation and the centre. Doubles take four words and
// the angle two, which makes the body of 18.
std::vector<uint16_t> Ellipse2d(double a, double b, double rotation, double x, double y) {
  auto e = MakeElement(15, 18);
  PutDouble(e, 18, a);
  PutDouble(e, 22, b);
  PutLong(e, 26, EncodeAngle(rotation));
  PutDouble(e, 28, x);
  PutDouble(e, 32, y);
  return e;
}

// The 2D and 3D forms share words 18 to 29. After them the 3D form has a quaternion of eight words
// and a three-part centre, hence ten words more; its z sits at word 46. The centre's x and y stay
// 0, so points can be compared with plain cosines and sines.
std::vector<uint16_t> Arc(bool three_d, double start, double sweep, double radius) {
  auto e = MakeElement(16, three_d ? 32 : 22);
  PutLong(e, 18, EncodeAngle(start));
  PutLong(e, 20, EncodeSweep(sweep));
  PutDouble(e, 22, radius);
  PutDouble(e, 26, radius);
  if (three_d) {
    test::PutIdentityQuaternion(e, 30);
    PutDouble(e, 46, 500);
  }
  return e;
}

// Passes the path in a writable buffer and takes result codes up to kOpenNew as success. The check
// does not stop the test, so callers must assert that the returned record is not null.
FileBlock* OpenDesign(const std::string& path) {
  char name[kMaxPath];
  std::snprintf(name, sizeof name, "%s", path.c_str());
  FileBlock* r = nullptr;
  EXPECT_LE(OpenFileAndGetRecord(1, name, kFileModeReadOnly, 0, 1, &r), kOpenNew);
  return r;
}

TEST_F(Stroking, EllipseTakesDefaultAndFineSteps) {
  auto e = Ellipse2d(100, 50, 0, 1000, 2000);
  StrokeElement2d(0, e.data(), &points, 0, 0);
  ASSERT_EQ(points.count(), 91);  // 0, 4, ..., 356 and 360
  EXPECT_DOUBLE_EQ(points[0].x, 1100);
  EXPECT_DOUBLE_EQ(points[90].x, 1100);
  EXPECT_NEAR(points[90].y, 2000, 1e-9);
  // The second point lies at the default step of 4 degrees; only the y semi-axis of 50 enters its
  // height above the centre.
  EXPECT_NEAR(points[1].y, 2000 + 50 * std::sin(4 / kDegreesPerRadian), 1e-9);

  points.Clear();
  StrokeElement2d(0, e.data(), &points, 1, 0);
  // Fine stroking steps by a quarter of a degree: 360 * 4 = 1440 steps and the closing point.
  ASSERT_EQ(points.count(), 1441);
  // Exact trigonometry: a quarter of a degree is not a table entry.
  EXPECT_NEAR(points[1].y, 2000 + 50 * std::sin(0.25 / kDegreesPerRadian), 1e-9);
}

TEST_F(Stroking, RotationSeveralTurnsOutIsFoldedIntoOneTurn) {
  // Rotations of 750 and -690 degrees once indexed past the sine table or gave no point.
  for (double rotation : {750.0, -690.0}) {
    PointList folded(16), plain(16);
    auto e = Ellipse2d(100, 50, rotation, 0, 0);
    // 750 - 720 and -690 + 720 both leave 30, so the plain ellipse at 30 degrees is the yardstick.
    auto reference = Ellipse2d(100, 50, 30, 0, 0);
    StrokeElement2d(0, e.data(), &folded, 0, 0);
    StrokeElement2d(0, reference.data(), &plain, 0, 0);
    ASSERT_EQ(folded.count(), plain.count()) << rotation;
    for (int i = 0; i < plain.count(); ++i) {
      EXPECT_NEAR(folded[i].x, plain[i].x, 1e-6) << rotation << " at " << i;
      EXPECT_NEAR(folded[i].y, plain[i].y, 1e-6) << rotation << " at " << i;
    }
  }
}

// One arc and the steps expected of it. A step_angle of 0 means the caller asks for no step of its
// own, and a sweep of 0 is what the file stores for a full circle.
struct ArcCase {
  const char* name;
  bool three_d;
  int resolution;
  double step_angle;
  double sweep;
  int count;
  double second;  // angle of the second point; steps of 1.1 degrees and more use whole degrees
};

class StrokingArcs : public Stroking, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(StrokingArcs, StepsFollowResolutionAndCallerStep) {
  const ArcCase& c = GetParam();
  // The resolution is a setting held outside the call, not an argument, so it has to be in place
  // before the arc is stroked.
  SetStrokeResolution(c.resolution);
  auto e = Arc(c.three_d, 0, c.sweep, 100);
  if (c.three_d)
    StrokeElement3d(0, e.data(), &points, 0, c.step_angle);
  else
    StrokeElement2d(0, e.data(), &points, 0, c.step_angle);
  ASSERT_EQ(points.count(), c.count);
  double second = c.second / kDegreesPerRadian;
  EXPECT_NEAR(points[1].x, 100 * std::cos(second), 1e-6);
  EXPECT_NEAR(points[1].y, 100 * std::sin(second), 1e-6);
  double end = (c.sweep == 0 ? 360 : c.sweep) / kDegreesPerRadian;
  // The last point must sit on the true end angle, with a tighter tolerance than the second,
  // because whole-degree steps need not land on it: 90 is not a multiple of 4.
  EXPECT_NEAR(points[c.count - 1].x, 100 * std::cos(end), 1e-9);
  EXPECT_NEAR(points[c.count - 1].y, 100 * std::sin(end), 1e-9);
  EXPECT_EQ(points[0].z, c.three_d ? 500 : 0);
}

// A positive resolution is a number of steps: 20 over 90 degrees gives 21 points 4.5 degrees
// apart, and the second is taken at the whole degree 4. A resolution of -4 asks for 4-degree
// steps: 90 / 4 = 22.5 is cut to 22 steps, so 23 points. The caller's 2 degrees give 45 steps and
// 46 points in 3D, while 2D keeps to the resolution. The smallest step, 0.01 degree, gives 9000
// steps and 9001 points.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrokingArcs,
    ::testing::Values(
        ArcCase{"Resolution20", false, 20, 0, 90, 21, 4},
        ArcCase{"ResolutionMinus4", false, -4, 0, 90, 23, 4},
        ArcCase{"CallerStepWinsIn3d", true, 20, 2, 90, 46, 2},
        ArcCase{"CallerStepYieldsIn2d", false, 20, 2, 90, 21, 4},
        ArcCase{"StoredZeroSweepIsFullCircle", false, 20, 0, 0, 21, 18},
        ArcCase{"NegativeSweepStepsBackwards", false, -4, 0, -90, 23, -4},
        // At resolution 0 a negative sweep once took a positive step and came out a chord.
        ArcCase{"ResolutionZeroNegativeSweep", false, 0, 0, -90, 23, -4},
        // A huge resolution is held to the smallest step instead of millions of points.
        ArcCase{"HugeResolutionBounded", false, INT_MAX, 0, 90, 9001, 0.01}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Stroking, TinyCallerStepIsBoundedAndEnds) {
  auto e = MakeElement(15, 28);
  PutDouble(e, 18, 10);
  PutDouble(e, 22, 10);
  test::PutIdentityQuaternion(e, 26);
  StrokeElement3d(0, e.data(), &points, 0, 1e-12);
  // The step is raised to 0.01 degree, so a full turn takes 36000 steps and the closing point.
  EXPECT_EQ(points.count(), 36001);
}

TEST_F(Stroking, VertexCountsAreBoundedByTheElement) {
  struct Case {
    int16_t count;
    int stored;  // vertices present in the element
    int expected;
  };
  for (const Case& c : {Case{0, 3, 0}, Case{-3, 3, 0}, Case{3, 3, 3}, Case{50, 2, 2},
                        Case{0x7FFF, 0, 0}}) {
    for (bool three_d : {false, true}) {
      // A vertex is two longs in 2D and three in 3D, each of two words; the vertices start at word
      // 19, after the count.
      int per = three_d ? 6 : 4;
      auto e = MakeElement(4, 1 + per * c.stored);
      e[18] = static_cast<uint16_t>(c.count);
      for (int i = 0; i < c.stored; ++i) PutLong(e, 19 + per * i, 10 * (i + 1));
      points.Clear();
      if (three_d)
        StrokeElement3d(0, e.data(), &points, 0, 0);
      else
        StrokeElement2d(0, e.data(), &points, 0, 0);
      ASSERT_EQ(points.count(), c.expected) << c.count << (three_d ? " 3D" : " 2D");
      if (c.expected > 0) {
        // Vertex i has x = 10 * (i + 1), so this shows that the last point is the last vertex
        // wanted and not a stray read.
        EXPECT_EQ(points[c.expected - 1].x, 10 * c.expected);
      }
    }
  }
}

TEST_F(Stroking, ShortElementsAppendNothing) {
  // Each type cut to its header alone: no field is read past the element's words.
  for (int type : {2, 3, 7, 15, 16, 17, 23}) {
    auto e = MakeElement(type, 0);
    StrokeElement2d(0, e.data(), &points, 0, 0);
    StrokeElement3d(0, e.data(), &points, 0, 0);
  }
  EXPECT_EQ(points.count(), 10);  // only the range rectangles of type 23, which need no body
}

TEST_F(Stroking, CellHeaderOriginAndSecondPoint) {
  auto cell2d = MakeElement(2, 28);
  PutLong(cell2d, 42, 100);
  PutLong(cell2d, 44, -200);
  StrokeElement2d(0, cell2d.data(), &points, 0, 0);
  ASSERT_EQ(points.count(), 2);
  EXPECT_EQ(points[0].x, 100);
  EXPECT_EQ(points[0].y, -200);
  EXPECT_EQ(points[1].x, 101);
  EXPECT_EQ(points[1].y, -199);

  points.Clear();
  auto cell3d = MakeElement(2, 44);
  PutLong(cell3d, 56, 100);
  PutLong(cell3d, 58, 200);
  PutLong(cell3d, 60, 300);
  StrokeElement3d(0, cell3d.data(), &points, 0, 0);
  ASSERT_EQ(points.count(), 2);
  EXPECT_EQ(points[0].z, 300);
  // The 3D form moves the second point by a millionth in x alone, where the 2D form moves it by 1
  // in both x and y.
  EXPECT_DOUBLE_EQ(points[1].x, 100.000001);
  EXPECT_EQ(points[1].y, 200);
}

TEST_F(Stroking, RangeRectangleByFormAndType) {
  auto e = MakeElement(18, 2);
  // Low x, y, z and then high x, y, z, as 32-bit values from word 2 on. The rectangle is drawn at
  // the low z, so the 50 must not appear in a point.
  const int32_t range[6] = {-10, -20, 5, 30, 40, 50};
  for (int i = 0; i < 6; ++i) SetElementRangeValue(e.data(), 2 + 2 * i, range[i]);
  StrokeElement2d(0, e.data(), &points, 0, 0);
  EXPECT_EQ(points.count(), 0);  // a type drawn elsewhere in 2D
  StrokeElement3d(0, e.data(), &points, 0, 0);
  ASSERT_EQ(points.count(), 5);
  const double expected[5][2] = {{-10, -20}, {30, -20}, {30, 40}, {-10, 40}, {-10, -20}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(points[i].x, expected[i][0]);
    EXPECT_EQ(points[i].y, expected[i][1]);
    EXPECT_EQ(points[i].z, 5);
  }
}

TEST_F(Stroking, CurveVerticesByResolution) {
  auto e = MakeElement(11, 1 + 4 * 7);
  e[18] = 7;
  // Each x equals its vertex number, so a first point with x = 2 proves that vertices 0 and 1 were
  // skipped.
  for (int i = 0; i < 7; ++i) PutLong(e, 19 + 4 * i, i);
  SetStrokeResolution(-1);
  StrokeElement2d(0, e.data(), &points, 0, 0);
  EXPECT_EQ(points.count(), 7);
  points.Clear();
  SetStrokeResolution(0);
  StrokeElement2d(0, e.data(), &points, 0, 0);
  ASSERT_EQ(points.count(), 3);  // the two shaping vertices at each end left out
  EXPECT_EQ(points[0].x, 2);
}

TEST_F(Stroking, ComplexElementWalk) {
  test::ChainDesign d = test::MakeChainDesign();
  FileBlock* r = OpenDesign(d.builder.WriteTo("chains.dgn"));
  ASSERT_NE(r, nullptr);
  // The result counts the components stroked and not the header: three lines, two points each.
  EXPECT_EQ(StrokeComplexElement(0, r, d.complex_chain, &points), 3);
  EXPECT_EQ(points.count(), 6);  // the header adds none, each line two
  points.Clear();
  EXPECT_EQ(StrokeComplexElement(0, r, d.line, &points), 1);
  EXPECT_EQ(points.count(), 2);
  EXPECT_EQ(StrokeComplexElement(0, r, d.deleted, &points), 0);
  // A position past the end gives an error code, unlike the deleted element above, which counts as
  // 0 components.
  EXPECT_EQ(StrokeComplexElement(0, r, d.end + 100, &points), kNoElementAtPosition);
}

TEST_F(Stroking, ComplexWalkRejectsOverlongElement) {
  test::DesignBuilder b;
  test::ElementSpec overlong;
  overlong.type = 3;
  overlong.body.assign(800, 0);
  // With the two leading words this makes 769 words. The body of 800 is really in the file, so it
  // is the length that is refused and not a file that ends early.
  overlong.words_to_follow = 767;
  int at = b.Element(overlong);
  b.EndWord();
  FileBlock* r = OpenDesign(b.WriteTo("overlong.dgn"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(StrokeComplexElement(0, r, at, &points), kElementLength);
}

// Every element of the sample designs strokes cleanly, and the vertices and curve points of
// linear elements, arcs and ellipses stay inside the range the file stores for them.
class StrokingSamples : public Stroking, public ::testing::WithParamInterface<const char*> {};

TEST_P(StrokingSamples, PointsStayInsideStoredRange) {
  KRT_REQUIRE_TESTDATA(path, std::string("dgn-v7/") + GetParam());
  FileBlock* r = OpenDesign(path);
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(IsDgnKind(r->Kind));
  bool three_d = r->Kind == kKindDgn3d;
  int checked = 0;
  int position = 0;
  for (;;) {
    int status = 0;
    const uint16_t* e = ReadElementAtWord(position, r, &status);
    if (!e || status == kReadEndWord) break;
    int type = ElementType(e[0]);
    points.Clear();
    // Types 12 and 14 are stroked by position because their components are separate elements in
    // the file. The loop still steps through those components afterwards, so each is also stroked
    // and measured alone.
    if (type == 12 || type == 14)
      StrokeComplexElement(0, r, position, &points);
    else if (three_d)
      StrokeElement3d(0, e, &points, 0, 0);
    else
      StrokeElement2d(0, e, &points, 0, 0);
    // Other types are stroked too but not measured.
    bool ranged = type == 3 || type == 4 || type == 6 || type == 15 || type == 16;
    if (ranged && !IsDeletedElement(e[0])) {
      double range[6];
      DecodeRangeBlock(range, e);
      // One UOR of rounding; arcs also get 1/2000 of their size, as one arc of samp15 stores
      // a range that misses its own end point by 6 UOR on a span of 18,655.
      double slack = 1;
      // For the arc named above this allows 1 + 0.0005 * 18655, about 10.3, which covers its miss
      // of 6.
      if (type == 16) slack += 0.0005 * std::max(range[3] - range[0], range[4] - range[1]);
      double worst = 0;
      for (int i = 0; i < points.count(); ++i) {
        const Point3d& p = points[i];
        // Each term is the distance by which a point passes one side, negative while inside, so
        // worst stays 0 when the points all fit. Entries 0 to 2 are the lows and 3 to 5 the highs.
        worst = std::max({worst, range[0] - p.x, range[1] - p.y, p.x - range[3], p.y - range[4]});
        if (three_d) worst = std::max({worst, range[2] - p.z, p.z - range[5]});
      }
      EXPECT_LE(worst, slack) << "type " << type << " at word " << position;
      ++checked;
    }
    // The second word counts the words after the first two, hence the 2.
    position += e[1] + 2;
  }
  // Guards against a pass in which the walk ended before it had measured anything.
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, StrokingSamples,
                         ::testing::Values("samp15.dgn", "samp27.dgn", "canada.dgn", "out.dgn"),
                         [](const auto& info) {
                           std::string n = info.param;
                           // Test names may not contain a dot, so the extension is cut off.
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
}  // namespace krt
