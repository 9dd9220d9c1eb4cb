/*
 * Exercises the locate search that finds the element under a cursor, from the hit test on a single
 * stroked outline up to a search started from a screen pixel. Tests that need a design build a
 * small file word by word, or read a sample one, open it read-only as instance 1 and run a pass
 * over its attached-file node. The reference to the last located element carries the state: each
 * pass resumes from it and writes the position and hit point back, so repeated calls step through
 * overlapping elements, and clearing it starts again. Other tests hand point lists straight to the
 * hit test, which needs no open file for flat cases. Tests that install their own host callbacks
 * put an empty host back before their captured locals go out of scope.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/core_state.h"
#include "engine/core/design_preparation.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/locate_hit.h"
#include "engine/core/locate_pass.h"
#include "engine/core/result_codes.h"
#include "engine/display/view_frame.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_attributes.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/text_decode.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/recording_host.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class LocatePass : public test::EngineTest {
 protected:
  // Expects the first allocation to give index 1, so it can be called once per test. The checks
  // here do not stop the test, and the record may come back null, so callers assert on the result
  // before using it. Turning on the whole level table keeps level filtering out of tests that are
  // not about it.
  InstanceRecord* Open(const std::string& path, int kind = kKindDgn2d) {
    EXPECT_EQ(AllocateInstance(), 1);
    EXPECT_EQ(OpenInstance(1, path.c_str(), kind, 0, kFileModeReadOnly, nullptr), 1);
    InstanceRecord* r = GetInstanceRecord(1);
    if (r) r->LevelDisplay.fill(1);
    return r;
  }
  // One locate in the master from where the last one stopped, as a repeated locate does.
  int Locate(InstanceRecord* r, Point3d cursor, int hits = 1, double tolerance = 2.0) {
    AttachedFileNode* node = r->AttachedFiles;
    // Seeds the reference at word 0 only while it has no node. A test can therefore set SnapMode
    // beforehand and keep it, or set Node, File and Position itself to start further on. To search
    // again from the top after a miss or a hit, assign {} to located_ first.
    if (!located_.Node) {
      located_.Node = node;
      located_.File = node->File;
      located_.Position = 0;
    }
    return LocateElementPass(r, &hits, cursor, tolerance, 0, r->LevelDisplay.data(), nullptr,
                             &located_, node);
  }
  // Kept between calls to Locate; this is what makes the second call continue after the first hit.
  LocatedElementRef located_;
};

// Two lines that both pass under (50, 0): a horizontal one and a diagonal one.
struct TwoLines {
  // Word positions of the two elements in the file, in the same unit as ElementPosition, so they
  // compare directly.
  int first = 0, second = 0;
  std::string path;
};

TwoLines MakeTwoLines(const std::string& name) {
  test::DesignBuilder b;
  TwoLines t;
  t.first = b.Line2d(0, 0, 100, 0);
  // This diagonal follows y = x - 50, so it crosses the horizontal line exactly at (50, 0).
  t.second = b.Line2d(0, -50, 100, 50);
  b.EndWord();
  t.path = b.WriteTo(name);
  return t;
}

TEST_F(LocatePass, RepeatedLocateTakesOverlappingLinesInFileOrderThenNone) {
  TwoLines t = MakeTwoLines("two.dgn");
  InstanceRecord* r = Open(t.path);
  ASSERT_NE(r, nullptr);
  // The cursor is 0.5 from the horizontal line but only about 0.35 (0.5 / √2) from the diagonal.
  // The horizontal one is still reported first, which shows that file order decides and not the
  // smallest distance.
  ASSERT_EQ(Locate(r, {50, 0.5, 0}), kLocateFound);
  EXPECT_EQ(located_.ElementPosition, t.first);
  EXPECT_EQ(located_.Type, 3);
  EXPECT_NEAR(located_.HitPoint[0], 50, 1e-9);
  EXPECT_NEAR(located_.HitPoint[1], 0, 1e-9);
  // Fetched once and read again after the later locates, so the test also relies on the file
  // keeping the same CurrentElement object while its position changes.
  CurrentElement* current = FileCurrentElement(r);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->GetFilePosition(), t.first) << "the hit is the file's current element";
  EXPECT_EQ(current->GetFileBlock(), r->AttachedFiles->File);
  ASSERT_EQ(Locate(r, {50, 0.5, 0}), kLocateFound);
  EXPECT_EQ(located_.ElementPosition, t.second);
  EXPECT_EQ(current->GetFilePosition(), t.second);
  EXPECT_EQ(Locate(r, {50, 0.5, 0}), kLocateEnded);
  EXPECT_EQ(located_.File, nullptr) << "a miss lets the next node start at its first word";
  EXPECT_EQ(current->CheckFor(), kNoValidCurrentElement) << "and leaves no current element";
}

TEST_F(LocatePass, RejectedCandidateAndHitCounterMoveToTheNextHit) {
  TwoLines t = MakeTwoLines("two.dgn");
  InstanceRecord* r = Open(t.path);
  ASSERT_NE(r, nullptr);
  {
    std::vector<int32_t> offered;
    EngineHost host;
    host.pre_locate = [&](int, int32_t* accept, int32_t) {
      offered.push_back(*accept);
      // Writing 0 turns down the first candidate. The same pass must then go on to the diagonal
      // line, so a single Locate call makes two offers.
      if (offered.size() == 1) *accept = 0;
    };
    InstallEngineHost(host);
    ASSERT_EQ(Locate(r, {50, 0.5, 0}), kLocateFound);
    EXPECT_EQ(located_.ElementPosition, t.second);
    EXPECT_EQ(offered, (std::vector<int32_t>{1, 1})) << "every candidate is offered with 1";
    // The callback refers to the local vector, so it has to be uninstalled before this block ends.
    InstallEngineHost(EngineHost{});
  }
  located_ = {};
  // With a hit count of 2 the pass skips the first line it hits and reports the second, without
  // any callback rejecting it.
  ASSERT_EQ(Locate(r, {50, 0.5, 0}, 2), kLocateFound);
  EXPECT_EQ(located_.ElementPosition, t.second);
}

TEST_F(LocatePass, FiltersKeepElementsFromTheWalk) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 100, 0, 5);
  test::ElementSpec locked;
  locked.body = {0, 0, 0, 0, 0, 100, 0, 0};
  // A line body holds x1, y1, x2, y2 as 32-bit values of two words each, so index 4 is x2 and the
  // line runs from (0, 0) to (100, 0).
  test::DesignBuilder::PutLong(locked.body, 0, 0);
  test::DesignBuilder::PutLong(locked.body, 4, 100);
  // This property bit marks the element as locked, which keeps it out of the walk until
  // LocateLockedSwitch is set.
  locked.properties = 0x100;
  locked.range = {0, 0, 0, 100, 0, 0};
  b.Element(locked);
  b.EndWord();
  InstanceRecord* r = Open(b.WriteTo("filtered.dgn"));
  ASSERT_NE(r, nullptr);
  r->LevelDisplay[5] = 0;
  EXPECT_EQ(Locate(r, {50, 0, 0}), kLocateEnded) << "level off, then a locked element";
  located_ = {};
  // Level 5 stays off, so the hit that follows can only be the locked line.
  r->LocateLockedSwitch = 1;
  EXPECT_EQ(Locate(r, {50, 0, 0}), kLocateFound);
  located_ = {};
  uint8_t no_lines[128] = {};
  int hits = 1;
  // Filled in by hand because the Locate helper has no way to pass a mask. The locked switch is
  // still on, so the lock is not what keeps the second line from being found.
  located_ = {r->AttachedFiles->File, 0, r->AttachedFiles};
  EXPECT_EQ(LocateElementPass(r, &hits, {50, 0, 0}, 2.0, 0, nullptr, no_lines, &located_,
                              r->AttachedFiles),
            kLocateEnded);
  // The file's locate criteria: both elements have colour 0.
  r->Settings->Criteria.Colors[0] = 0;
  located_ = {};
  EXPECT_EQ(Locate(r, {50, 0, 0}), kLocateEnded);
  r->Settings->Criteria.Colors[0] = 1;
  located_ = {};
  EXPECT_EQ(Locate(r, {50, 0, 0}), kLocateFound);
}

// A definition "BAR" of one line (0,0)-(10,0) and an instance of it at the origin and transform.
struct SharedCellDesign {
  explicit SharedCellDesign(std::array<int32_t, 2> origin, std::array<double, 4> matrix) {
    test::ElementSpec definition;
    definition.type = 34;
    definition.body.assign(72, 0);
    // Body indexes are file word numbers minus the 18 header words. Characters are packed two to a
    // word with the first in the low byte, so "BA" fills word 82 and "R" word 83.
    definition.body[82 - 18] = 'B' | 'A' << 8;
    definition.body[83 - 18] = 'R';
    b.Element(definition);
    test::ElementSpec line;
    line.type = 3;
    // Marks the line as a component of the definition written just before it, so the order of
    // these Element calls matters.
    line.complex = true;
    line.body.assign(8, 0);
    test::DesignBuilder::PutLong(line.body, 4, 10);
    component = b.Element(line);
    // Copying the definition gives the instance the same name words, which tie the two together.
    test::ElementSpec instance = definition;
    instance.type = 35;
    // Ten units each way from the origin covers the 10-unit component at any rotation, as long as
    // the matrix does not scale it up.
    instance.range = {origin[0] - 10, origin[1] - 10, 0, origin[0] + 10, origin[1] + 10, 0};
    for (int i = 0; i < 4; ++i) SetElementDouble(instance.body.data(), 38 - 18 + 4 * i, matrix[i]);
    // Sets one 16-bit word of each two-word coordinate and leaves the other at zero, so the origin
    // has to lie between 0 and 65535.
    for (int i = 0; i < 2; ++i) instance.body[74 - 18 + 2 * i] = static_cast<uint16_t>(origin[i]);
    b.Element(instance);
    b.EndWord();
  }
  test::DesignBuilder b;
  int component = 0;
};

TEST_F(LocatePass, SharedCellInstanceIsHitThroughItsDefinition) {
  // Turned a quarter at (50, 20): the component runs from (50, 20) to (50, 30).
  SharedCellDesign design({50, 20}, {0, -1, 1, 0});
  InstanceRecord* r = Open(design.b.WriteTo("shared.dgn"));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(PrepareActiveDesign(1), 0);
  // The cursor is 5 units from the turned component, beyond the tolerance of 2. It is also 5 units
  // from where an unturned one would lie, from (50, 20) to (60, 20).
  EXPECT_EQ(Locate(r, {55, 25, 0}), kLocateEnded);
  located_ = {};
  // Half a unit from the turned line but 5 from an unturned one, so a hit proves that the matrix
  // was applied. The position reported is that of the line inside the definition, not that of the
  // instance.
  ASSERT_EQ(Locate(r, {50.5, 25, 0}), kLocateFound);
  EXPECT_EQ(located_.ElementPosition, design.component);
}

TEST_F(LocatePass, OverlongElementIsReportedAsCorrupt) {
  test::DesignBuilder b;
  test::ElementSpec bad;
  bad.body.assign(751, 0);  // 769 words: the file's scan takes it, the pass does not
  b.Element(bad);
  b.EndWord();
  InstanceRecord* r = Open(b.WriteTo("corrupt.dgn"));
  ASSERT_NE(r, nullptr);
  // Corruption has its own result, separate from reaching the end of the file, and the message
  // also goes out through the host.
  EXPECT_EQ(Locate(r, {0, 0, 0}), kLocateCorrupt);
  EXPECT_EQ(host_.Texts("error"), (std::vector<std::string>{"Corrupt File"}));
}

TEST_F(LocatePass, FileWhoseEndCannotBeFoundIsNotWalked) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 100, 0);
  test::ElementSpec cut;
  cut.body.assign(8, 0);
  // The length word promises 402 words in all, while 26 are written.
  cut.words_to_follow = 400;  // runs past the end of the file, which has no end word
  b.Element(cut);
  InstanceRecord* r = Open(b.WriteTo("cut.dgn"));
  ASSERT_NE(r, nullptr);
  int offers = 0;
  EngineHost host;
  host.pre_locate = [&](int, int32_t*, int32_t) { ++offers; };
  InstallEngineHost(host);
  // The first line is intact and lies right under the cursor, so it would be offered if the walk
  // started at all.
  EXPECT_EQ(Locate(r, {50, 0, 0}), kLocateNoIndex);
  InstallEngineHost(EngineHost{});
  EXPECT_EQ(offers, 0) << "the line before the cut is not offered either";
}

TEST_F(LocatePass, ScratchBlockLivesFromTheFirstPassToTheReleaseCall) {
  TwoLines t = MakeTwoLines("two.dgn");
  InstanceRecord* r = Open(t.path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Engine().core.locate_scratch, nullptr);
  ASSERT_EQ(Locate(r, {50, 0.5, 0}), kLocateFound);
  EXPECT_NE(Engine().core.locate_scratch, nullptr);
  int hits = 1;
  // A null record makes this the release call. Its kLocateFound does not mean a hit, as there is
  // no reference to write one to.
  EXPECT_EQ(LocateElementPass(nullptr, &hits, {}, 2.0, 0, nullptr, nullptr, nullptr, nullptr),
            kLocateFound);
  EXPECT_EQ(Engine().core.locate_scratch, nullptr);
}

// Points are taken as given, so callers repeat the first point to close a box or shape.
PointList Points(std::initializer_list<Point3d> points) {
  PointList p(8);
  for (const Point3d& q : points) p.AppendPoint(q);
  return p;
}

TEST_F(LocatePass, TextIsHitOnlyInsideItsBox) {
  PointList box = Points({{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}, {0, 0, 0}});
  struct Case {
    Point3d cursor;
    int result;
  } cases[] = {
      {{5, 2, 0}, kElementHit},
      {{10.5, 2, 0}, kElementMissed},  // half a unit off the outline, well inside the tolerance
      {{5, -0.1, 0}, kElementMissed},
  };
  for (const Case& c : cases) {
    LocatedElementRef located;
    int hits = 1;
    // Type 17 is text, which is tested as an area: inside the box the hit point is the cursor
    // itself, hence the exact comparison below. A point 0.1 below the box misses although the
    // tolerance is 2.
    EXPECT_EQ(NearestPointOnElement(nullptr, &located, &box, 17, c.cursor, 2.0, &hits, nullptr),
              c.result)
        << c.cursor.x << "," << c.cursor.y;
    if (c.result == kElementHit) {
      EXPECT_EQ(located.HitPoint[0], c.cursor.x);
      EXPECT_EQ(located.HitPoint[1], c.cursor.y);
    }
  }
}

TEST_F(LocatePass, ToleranceIsFivePixelsButNeverBelowTwoUnits) {
  // The argument is already the size of five pixels in design units, so 7.5 comes back unchanged
  // and 0.5 is raised to 2. NaN must give the floor too; since comparisons with it are false, the
  // order in which the limit is tested matters.
  EXPECT_EQ(LocateTolerance(0.5), 2.0);
  EXPECT_EQ(LocateTolerance(7.5), 7.5);
  EXPECT_EQ(LocateTolerance(NAN), 2.0);
  PointList line = Points({{0, 0, 0}, {100, 0, 0}});
  for (double off : {1.9, 2.1}) {
    LocatedElementRef located;
    int hits = 1;
    EXPECT_EQ(NearestPointOnElement(nullptr, &located, &line, 3, {30, off, 0},
                                    LocateTolerance(0.5), &hits, nullptr),
              off < 2.0 ? kElementHit : kElementMissed);
  }
}

TEST_F(LocatePass, SnapModesReplaceTheHitPoint) {
  // An L of lengths 10 and 30: the midpoint along it lies on the second leg.
  PointList l = Points({{0, 0, 0}, {10, 0, 0}, {10, 30, 0}});
  // Mode 0 keeps the foot on the line, 1 takes the nearer end of the segment, 2 the nearer end of
  // the whole element and 3 its midpoint. Mode 2 measures along the element: (11, 12) is closer to
  // (0, 0) in a straight line, about 16.3 against 18.0, yet its foot is 22 of 40 along and gives
  // the last point. For mode 3, half of 40 is 20: 10 along the first leg and 10 up the second,
  // (10, 10).
  struct Case {
    int mode;
    Point3d cursor, expected;
  } cases[] = {
      {0, {4, 1, 0}, {4, 0, 0}},
      {1, {4, 1, 0}, {0, 0, 0}},     // nearer end of the segment
      {1, {6, 1, 0}, {10, 0, 0}},
      {2, {9, 1, 0}, {0, 0, 0}},     // 9 of 40 along: the first point
      {2, {11, 12, 0}, {10, 30, 0}}, // 22 of 40 along: the last point
      {3, {4, 1, 0}, {10, 10, 0}},
  };
  for (const Case& c : cases) {
    LocatedElementRef located;
    located.SnapMode = c.mode;
    int hits = 1;
    ASSERT_EQ(NearestPointOnElement(nullptr, &located, &l, 4, c.cursor, 2.0, &hits, nullptr),
              kElementHit);
    EXPECT_NEAR(located.HitPoint[0], c.expected.x, 1e-9) << "mode " << c.mode;
    EXPECT_NEAR(located.HitPoint[1], c.expected.y, 1e-9) << "mode " << c.mode;
  }
  PointList square = Points({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 0}});
  LocatedElementRef located;
  // Mode 4 gives the centre of the shape. The average of the five stored points would be (1.6,
  // 1.6), because the closing point repeats the first, so the expected (2, 2) needs a true
  // centroid.
  located.SnapMode = 4;
  int hits = 1;
  ASSERT_EQ(NearestPointOnElement(nullptr, &located, &square, 6, {4.5, 1, 0}, 2.0, &hits, nullptr),
            kElementHit);
  EXPECT_NEAR(located.HitPoint[0], 2, 1e-9);
  EXPECT_NEAR(located.HitPoint[1], 2, 1e-9);
}

TEST_F(LocatePass, CentreSnapOfATextIsItsOrigin) {
  test::DesignBuilder b;
  test::ElementSpec text;
  text.type = 17;
  // A range this wide keeps the text from being ruled out by its extent before its box is tested.
  text.range = {0, 0, 0, 100000, 100000, 0};
  text.body.assign(13, 0);
  text.body[0] = 3;                                // font 3, justification 0
  test::DesignBuilder::PutLong(text.body, 1, 1666);  // words 19-22: about 10 units a character
  test::DesignBuilder::PutLong(text.body, 3, 1666);
  test::DesignBuilder::PutLong(text.body, 7, 100);  // words 25-28: the origin
  test::DesignBuilder::PutLong(text.body, 9, 200);
  text.body[11] = 2;  // word 29: two characters
  text.body[12] = 'A' | 'B' << 8;
  int at = b.Element(text);
  b.EndWord();
  InstanceRecord* r = Open(b.WriteTo("text.dgn"));
  ASSERT_NE(r, nullptr);
  const uint16_t* e = ReadElementAtWord(at, r->AttachedFiles->File);
  ASSERT_NE(e, nullptr);
  // Word 1 of an element counts the words after the first two, so the whole element is e[1] + 2
  // words long.
  std::vector<uint16_t> copy(e, e + e[1] + 2);
  PointList box(16);
  StrokeElement2d(1, copy.data(), &box, 0, 0);
  ASSERT_GE(box.count(), 4);
  double cx = 0, cy = 0;
  // Takes the cursor from the middle of the stroked box, so it falls inside the text whatever the
  // font's character sizes are.
  ASSERT_EQ(PolygonCentroid2d(box.data(), box.count(), &cx, &cy), 0);
  Point3d origin;
  ASSERT_EQ(DecodeTextElement(1, 2, copy.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &origin, nullptr, nullptr),
            0);
  // Without a snap, a text hit returns the cursor. If the two points coincided, the test would
  // pass even with the snap broken.
  ASSERT_GT(std::hypot(cx - origin.x, cy - origin.y), 1.0) << "the cursor is not the origin";
  located_.SnapMode = 5;
  ASSERT_EQ(Locate(r, {cx, cy, 0}), kLocateFound);
  EXPECT_EQ(located_.ElementPosition, at);
  EXPECT_NEAR(located_.HitPoint[0], origin.x, 1e-9);
  EXPECT_NEAR(located_.HitPoint[1], origin.y, 1e-9);
}

// In a 3D file the hit test measures in the plane of the current view: seen from the front, a
// vertical line is a line on the screen, not the point it is from the top.
TEST_F(LocatePass, HitTestIn3dMeasuresInTheCurrentView) {
  test::DesignBuilder b(true);
  b.Line3d({0, 0, 0}, {0, 0, 100});
  b.EndWord();
  InstanceRecord* r = Open(b.WriteTo("tall.dgn"), kKindDgn3d);
  ASSERT_NE(r, nullptr);
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  ASSERT_NE(v, nullptr);
  // The rows are the view axes: view x is design x, view y is design z and view depth is minus
  // design y.
  v->Rotation = RotationMatrix{{1, 0, 0, 0, 0, 1, 0, -1, 0}};  // view y is design z
  RotationMatrix seen;
  GetViewRotation(1, &seen);
  // In an unrotated view this middle term would be 1, and the checks below would be measuring from
  // the top.
  ASSERT_EQ(seen.m[4], 0) << "the hit test must see the view's own rotation";
  PointList line = Points({{0, 0, 0}, {0, 0, 100}});
  LocatedElementRef located;
  located.File = r->AttachedFiles->File;
  located.Node = r->AttachedFiles;
  int hits = 1;
  // 30 units off in design y, which the front view does not show; 1 unit off on the screen.
  ASSERT_EQ(NearestPointOnElement(r, &located, &line, 3, {1, 30, 50}, 2.0, &hits, r->AttachedFiles),
            kElementHit);
  EXPECT_NEAR(located.HitPoint[0], 0, 1e-9);
  EXPECT_NEAR(located.HitPoint[1], 0, 1e-9);
  EXPECT_NEAR(located.HitPoint[2], 50, 1e-9) << "the foot is carried back into the design";
  // The count is passed by pointer and the hit above may have used it up, so it is set again.
  hits = 1;
  // The opposite case to the one above: seen from the top this cursor lies exactly on the line, so
  // a test that ignored the view would report a hit.
  EXPECT_EQ(NearestPointOnElement(r, &located, &line, 3, {0, 0, 110}, 2.0, &hits, r->AttachedFiles),
            kElementMissed)
      << "10 units above the top on the screen";
}

// Each line and arc of a file written elsewhere is found at the midpoint of its own stroke,
// components of complex elements included.
TEST_F(LocatePass, EveryLineAndArcIsFoundAtItsStrokedMidpoint) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/out.dgn");
  InstanceRecord* r = Open(path, kKindDgn3d);
  ASSERT_NE(r, nullptr);
  FileBlock* file = r->AttachedFiles->File;
  struct Target {
    int position;
    Point3d mid;
  };
  std::vector<Target> targets;
  // Length is in bytes and positions are in 16-bit words, hence the division by 2. The walk takes
  // elements one after another, so components are visited like any other element.
  for (int at = 0; at < file->Length / 2;) {
    int status = 0;
    const uint16_t* e = ReadElementAtWord(at, file, &status);
    if (!e || e[0] == kEndWord) break;
    int type = ElementType(e[0]);
    if (!IsDeletedElement(e[0]) && (type == 3 || type == 16)) {
      std::vector<uint16_t> copy(e, e + e[1] + 2);
      PointList p(64);
      StrokeElement3d(1, copy.data(), &p, 0, 0);
      double half = PolylineLength3d(p.data(), p.count()) / 2, walked = 0;
      for (int i = 1; i < p.count(); ++i) {
        double step = Distance3d(p[i - 1], p[i]);
        // Finds the segment where half the length is reached and interpolates in it. Requiring
        // step > 0 skips repeated points, which would otherwise divide by zero.
        if (walked + step >= half && step > 0) {
          double t = (half - walked) / step;
          targets.push_back({at, {p[i - 1].x + t * (p[i].x - p[i - 1].x),
                                  p[i - 1].y + t * (p[i].y - p[i - 1].y), 0}});
          break;
        }
        walked += step;
      }
    }
    at += e[1] + 2;
  }
  ASSERT_EQ(targets.size(), 2u) << "the file holds one line and one arc";
  for (const Target& t : targets) {
    located_ = {};
    bool found = false;
    // Other elements may lie under the same midpoint, so the locate is repeated until the wanted
    // position comes up. A miss ends the search early, and the limit of 50 stops it from running
    // on.
    for (int tries = 0; tries < 50 && !found; ++tries) {
      if (Locate(r, t.mid) != kLocateFound) break;
      found = located_.ElementPosition == t.position;
    }
    EXPECT_TRUE(found) << "element at word " << t.position;
  }
  // The centre snap of the arc gives its stored origin, not a point on its stroke.
  const Target& arc = targets[1];
  const uint16_t* e = ReadElementAtWord(arc.position, file);
  ASSERT_NE(e, nullptr);
  ElementAttributes a;
  ASSERT_EQ(DecodeArc(e, kKindDgn3d, &a), 0);
  located_ = {};
  located_.SnapMode = 5;
  located_.Node = r->AttachedFiles;
  located_.File = file;
  // Starts the walk at the arc itself, so nothing earlier in the file can be hit first. Node is
  // set as well, otherwise Locate would reset the position to 0.
  located_.Position = arc.position;
  ASSERT_EQ(Locate(r, arc.mid), kLocateFound);
  ASSERT_EQ(located_.ElementPosition, arc.position);
  EXPECT_NEAR(located_.HitPoint[0], a.Origin.x, 1e-6);
  EXPECT_NEAR(located_.HitPoint[1], a.Origin.y, 1e-6);
  EXPECT_GT(std::hypot(arc.mid.x - a.Origin.x, arc.mid.y - a.Origin.y), 1.0);
}

// A view of one design unit per pixel, or scale pixels per unit, whose top row is y = 100.
void SetView(InstanceRecord* r, double scale) {
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  // A failed assertion leaves this helper but not the test that called it.
  ASSERT_NE(v, nullptr);
  v->XScale = v->YScale = scale;
  v->WindowArea[0] = 0;
  // Pixel rows count downwards from this top edge, so design y is 100 - row / scale.
  v->WindowArea[4] = 100;
}

TEST_F(LocatePass, LocateNearestElementContinuesThenStartsOverAfterAMiss) {
  TwoLines t = MakeTwoLines("two.dgn");
  InstanceRecord* r = Open(t.path);
  ASSERT_NE(r, nullptr);
  SetView(r, 1.0);
  // Pixel (50, 100) maps to (50, 0), where both lines cross, so the miss comes from the locate
  // types and not from the cursor.
  EXPECT_EQ(LocateNearestElement(1, 1, 50, 100, 0), kLocateEnded) << "master not asked for";
  SetAllLocateTypes(1, kLocateInMaster);
  // This function keeps its reference in the instance settings, so the position is read from there
  // after each call. The third call misses, and the fourth begins at the first line again without
  // the test clearing anything.
  LocatedElementRef& located = r->Settings->LocatedElement;
  std::vector<int> found;
  for (int i = 0; i < 4; ++i) {
    found.push_back(LocateNearestElement(1, 1, 50, 100, 0) == kLocateFound
                        ? located.ElementPosition
                        : -1);
  }
  EXPECT_EQ(found, (std::vector<int>{t.first, t.second, -1, t.first}));
}

TEST_F(LocatePass, LocateToleranceFollowsTheViewScaleDownToTwoUnits) {
  test::DesignBuilder b;
  b.Line2d(0, 0, 100, 0);
  b.EndWord();
  InstanceRecord* r = Open(b.WriteTo("one.dgn"));
  ASSERT_NE(r, nullptr);
  SetAllLocateTypes(1, kLocateInMaster);
  struct Case {
    double scale;
    int pixel_y;
    int result;
  } cases[] = {
      {1.0, 96, kLocateFound},    // 4 units off, inside five pixels
      {1.0, 94, kLocateEnded},    // 6 units off
      {10.0, 981, kLocateFound},  // 1.9 units off: five pixels are 0.5, the floor is 2
      {10.0, 975, kLocateEnded},  // 2.5 units off
  };
  for (const Case& c : cases) {
    SetView(r, c.scale);
    // Without this reset, the case after a hit would continue behind the only line in the file and
    // miss whatever the tolerance was.
    r->Settings->LocatedElement = {};
    EXPECT_EQ(LocateNearestElement(1, 1, 20, c.pixel_y, 0), c.result)
        << "scale " << c.scale << " pixel row " << c.pixel_y;
  }
}

TEST_F(LocatePass, FenceModeWalksTheWholeFileWithoutOfferingAnything) {
  TwoLines t = MakeTwoLines("two.dgn");
  InstanceRecord* r = Open(t.path);
  ASSERT_NE(r, nullptr);
  int offers = 0;
  EngineHost host;
  host.pre_locate = [&](int, int32_t*, int32_t) { ++offers; };
  InstallEngineHost(host);
  located_ = {r->AttachedFiles->File, 0, r->AttachedFiles};
  int hits = 1;
  // The fifth argument, 1, selects fence mode. Both lines are under the cursor and would be hits
  // in a normal pass; here the walk passes them by and runs to the end of the file.
  EXPECT_EQ(LocateElementPass(r, &hits, {50, 0.5, 0}, 2.0, 1, nullptr, nullptr, &located_,
                              r->AttachedFiles),
            kLocateEnded);
  InstallEngineHost(EngineHost{});
  EXPECT_EQ(offers, 0);
  // TopPosition follows the walk itself, so it is filled in although no hit was reported.
  EXPECT_EQ(located_.TopPosition, t.second) << "the walk reached the last element";
}

}  // namespace
}  // namespace krt
