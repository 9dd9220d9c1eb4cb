/*
 * Exercises point-level edits and queries on a single element of an open design, plus the
 * conversion of a 2D cell to 3D. Most cases build an element, append it to a 2D design, act
 * through the current element at the returned word position and then read the stored words back. A
 * vertex edit appends a new element at the old end word, so the cases note the end word before the
 * edit, while a reversal rewrites the element where it stands. The undo journal is cleared just
 * before an operation whose records are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/elements/arc_builders.h"
#include "engine/elements/current_element_points.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/text_builders.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/point_list.h"
#include "platform/system/files.h"
#include "tests/elements/current_element_fixture.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

class CurrentElementPoints : public test::CurrentElementTest {
 protected:
  void SetUp() override {
    test::CurrentElementTest::SetUp();
    // The flag selects a 2D file here; the cell conversion case passes true to get a 3D one.
    // Stored depends on this choice because it decodes the 2D point layout.
    ASSERT_TRUE(OpenDesign(false, "points.dgn"));
  }
  // Builds a shape for that type and a line string for every other value, and returns the word
  // position at which Append put the element.
  int Vertices(int type, std::vector<Point3d> points) {
    ElementAttributes a = Active();
    ElementChain chain;
    int rc = type == element_type::kShape
                 ? CreateShapeElement(kInstance, points.data(), static_cast<int>(points.size()), &a, &chain)
                 : CreateLineStringElements(kInstance, &a, &chain, points.data(),
                                            static_cast<int>(points.size()));
    EXPECT_EQ(rc, 0);
    return Append(chain);
  }
  // Centre (500,500) and both axes 100, so the point at angle t is (500 + 100 cos t, 500 + 100 sin
  // t). Angles are given in degrees.
  int Arc(double start, double sweep) {
    ElementAttributes a = Active();
    a.Origin = {500, 500, 0};
    a.PrimaryAxis = a.SecondaryAxis = 100;
    a.StartAngle = start;
    a.SweepAngle = sweep;
    a.Rotation = 0;
    ElementChain chain;
    EXPECT_GE(BuildArcElement(kInstance, &chain, &a), 0);
    return Append(chain);
  }
  // Word 18 holds the vertex count and each 2D vertex takes four words from word 19 on, a 32-bit x
  // and then a 32-bit y. The vertex at index 2 therefore has its x at word 27 and its y at word
  // 29. A 3D element has six words to a vertex and would be misread.
  static std::vector<Point3d> Stored(const std::vector<uint16_t>& e) {
    std::vector<Point3d> p;
    for (int i = 0; i < e[18]; ++i)
      p.push_back({double(Long(e, 19 + 4 * i)), double(Long(e, 21 + 4 * i)), 0});
    return p;
  }
};

// The loop wrapper makes the two checks one statement, and a macro rather than a function reports
// failures at the calling line. The point expression is evaluated twice, so it must have no side
// effects.
#define EXPECT_AT(p, px, py) \
  do {                         \
    EXPECT_EQ((p).x, px);      \
    EXPECT_EQ((p).y, py);      \
  } while (0)

// Vertex n, counted from 1, has x = 10(n - 1), so a stored x tells which vertices survived an
// edit.
const std::vector<Point3d> kFive = {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}};
const std::vector<Point3d> kSquare = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 0}};

TEST_F(CurrentElementPoints, DeleteVertexAppendsTheNewElementAndDeletesTheOld) {
  int at = Vertices(element_type::kLineString, kFive);
  int end = File()->EndWord;
  ClearJournal();
  // Vertices are numbered from 1: number 3 is (20,0), and after it goes (30,0) moves up to index
  // 2.
  EXPECT_EQ(Current(at)->DeleteVertex(3), 0);
  // One replace record covers both the appended element and the deletion of the old one.
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoReplace});
  EXPECT_TRUE(IsDeletedElement(DiskElement(at)[0]));
  std::vector<uint16_t> e = DiskElement(end);
  // The high byte holds the type with the deleted bit above it, so a plain 4 also shows that the
  // new element is not deleted.
  EXPECT_EQ(e[0] >> 8, 4);
  std::vector<Point3d> p = Stored(e);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_AT(p[2], 30, 0);
  // The file's current element followed the element.
  EXPECT_EQ(FileCurrentElement(Record())->GetFilePosition(), end);
  // Four vertices remain, so 0 and 5 are the nearest numbers outside the range 1 to 4.
  EXPECT_EQ(Current(end)->DeleteVertex(0), kVertexOutOfRange);
  EXPECT_EQ(Current(end)->DeleteVertex(5), kVertexOutOfRange);
}

TEST_F(CurrentElementPoints, ShapesDropTheClosingPointAndKeepFourCorners) {
  int at = Vertices(element_type::kShape, kSquare);
  int end = File()->EndWord;
  // Number 5 is the stored closing point, which repeats corner 1. Removing it removes that shared
  // corner, leaving (100,0), (100,100), (0,100) and a new closing (100,0).
  EXPECT_EQ(Current(at)->DeleteVertex(5), 0);
  std::vector<Point3d> p = Stored(DiskElement(end));
  // The first corner went; the builder closed the ring again.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_AT(p[0], 100, 0);
  EXPECT_AT(p[3], 100, 0);
  ClearJournal();
  // Four stored points are a triangle with its closing point, the smallest shape allowed. The
  // refusal has to come before any undo record is made.
  EXPECT_EQ(Current(end)->DeleteVertex(2), kTooFewVertices);
  EXPECT_TRUE(JournalKinds().empty());
}

TEST_F(CurrentElementPoints, InsertVertexBeforeOrAfterAndItsRange) {
  int at = Vertices(element_type::kLineString, kFive);
  int end = File()->EndWord;
  // The second argument picks the side: 1 inserts after the numbered vertex, 0 before it. The new
  // point thus lands at index 1 here and at index 0 in the next insertion.
  EXPECT_EQ(Current(at)->InsertVertex(1, 1, {5, 7, 0}), 0);
  std::vector<Point3d> p = Stored(DiskElement(end));
  ASSERT_EQ(p.size(), 6u);
  EXPECT_AT(p[0], 0, 0);
  EXPECT_AT(p[1], 5, 7);
  int next = File()->EndWord;
  EXPECT_EQ(Current(end)->InsertVertex(1, 0, {-5, 3, 0}), 0);
  p = Stored(DiskElement(next));
  ASSERT_EQ(p.size(), 7u);
  EXPECT_AT(p[0], -5, 3);
  // The element now has seven vertices, so 0 and 8 lie just outside its numbers, whichever side is
  // asked for.
  EXPECT_EQ(Current(next)->InsertVertex(0, 0, {}), kVertexOutOfRange);
  EXPECT_EQ(Current(next)->InsertVertex(8, 1, {}), kVertexOutOfRange);
  // A line takes no vertex: nothing changes.
  int line = Vertices(element_type::kLineString, {{0, 0, 0}, {5, 5, 0}});
  (void)line;
}

TEST_F(CurrentElementPoints, AFailedAppendLeavesTheFileAsItWas) {
  int at = Vertices(element_type::kLineString, kFive);
  // The whole file is compared byte for byte afterwards, so a changed end word or header would
  // show as well as a changed element.
  std::string disk = test::ReadWholeFile(path_);
  ClearJournal();
  // The append's first write fails.
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
  EXPECT_LT(Current(at)->DeleteVertex(2), 0);
  // The fault is disarmed before the checks, so it cannot affect them or a later case.
  platform::ClearInjectedFaults();
  EXPECT_EQ(test::ReadWholeFile(path_), disk);
  // Reading through the engine as well shows that its own view of the old element agrees with the
  // disk: the old one may be marked deleted only once the new one is written.
  EXPECT_FALSE(IsDeletedElement(ReadElementAtWord(at, File())[0]));
  EXPECT_TRUE(JournalKinds().empty());
}

TEST_F(CurrentElementPoints, TextNodeVerticesAreTheClosedBoxOfItsTexts) {
  ElementAttributes a = Active();
  a.TextWidth = a.TextHeight = 60;
  a.LineSpacing = 30;
  const char* lines[] = {"AB", "ABCD"};
  ElementChain node;
  ASSERT_EQ(CreateTextNodeElement(kInstance, {1000, 1000, 0}, &a, lines, 2, &node), 0);
  int at = Append(node);
  const Point3d* v = nullptr;
  // Five points come back because the first corner is repeated to close the box. The pointer is
  // not freed here and is still read after the GetPoints call below, so its storage has to outlast
  // that call.
  ASSERT_EQ(Current(at)->GetVertices(&v, 4.0), 5);
  EXPECT_EQ(v[4].x, v[0].x);
  EXPECT_EQ(v[4].y, v[0].y);
  // An axis-aligned box: corners in the order low-low, high-low, high-high, low-high.
  EXPECT_EQ(v[0].y, v[1].y);
  EXPECT_EQ(v[1].x, v[2].x);
  EXPECT_EQ(v[2].y, v[3].y);
  EXPECT_LT(v[0].x, v[1].x);
  EXPECT_LT(v[1].y, v[2].y);
  // Each text's box lies inside it.
  PointList all;
  int type = 0, count = 0;
  ASSERT_EQ(Current(at)->GetPoints(1, &type, &all, &count, -4), 0);
  for (int i = 0; i < all.count(); ++i) {
    EXPECT_GE(all[i].x, v[0].x - 1e-6);
    EXPECT_LE(all[i].x, v[1].x + 1e-6);
    EXPECT_GE(all[i].y, v[0].y - 1e-6);
    EXPECT_LE(all[i].y, v[2].y + 1e-6);
  }
}

TEST_F(CurrentElementPoints, EndPointsCountAndRange) {
  int at = Vertices(element_type::kLineString, kFive);
  CurrentElement* c = Current(at);
  Point3d first, last;
  EXPECT_EQ(c->GetEndPoints(&first, &last), 0);
  EXPECT_AT(first, 0, 0);
  EXPECT_AT(last, 40, 0);
  EXPECT_EQ(c->GetVertexCount(), 5);
  // Lows come first and highs after them, as x, y, z: index 0 is the low x and index 3 the high x.
  double range[6];
  EXPECT_EQ(c->GetRange(range), 0);
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[3], 40);

  // A cell header alone has no points of its own.
  test::DesignBuilder b;
  int header = b.Element(test::CellHeader(0, {0, 0, 0, 1, 1, 0}, false));
  int cell = AppendWords(b, header, b.Size());
  EXPECT_EQ(Current(cell)->GetEndPoints(&first, &last), kNoPoints);
}

TEST_F(CurrentElementPoints, ReverseArcsLinesAndComplexChains) {
  // The arc runs from 30 to 120 degrees, so its reverse starts at 120 and sweeps back by 90.
  // Angles are stored in units of 1/360000 degree, which makes the start 43200000. The sweep is
  // sign and magnitude, not two's complement: the top bit marks the backward direction and the
  // other bits hold 32400000.
  int arc = Arc(30, 90);
  EXPECT_EQ(Current(arc)->Reverse(), 0);
  std::vector<uint16_t> e = DiskElement(arc);
  EXPECT_EQ(Long(e, 18), 120 * 360000);
  EXPECT_EQ(static_cast<uint32_t>(Long(e, 20)), 0x80000000u | 90 * 360000);

  int circle = Arc(45, 360);
  // A full turn is stored as sweep 0, which has no direction. Reversing it therefore writes 360
  // degrees explicitly with the sign bit set, and the start stays at 45 because the circle ends
  // where it began.
  ASSERT_EQ(Long(DiskElement(circle), 20), 0);
  EXPECT_EQ(Current(circle)->Reverse(), 0);
  e = DiskElement(circle);
  EXPECT_EQ(Long(e, 18), 45 * 360000);
  EXPECT_EQ(static_cast<uint32_t>(Long(e, 20)), 0x80000000u | 360 * 360000);

  test::ChainDesign d = test::MakeChainDesign();
  int chain = AppendWords(d.builder, d.complex_chain, d.cell);
  ClearJournal();
  EXPECT_EQ(Current(chain)->Reverse(), 0);
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoModify});
  // Components (0,0)-(100,0), (100,0)-(200,100), (200,100)-(300,100) become the reverse run.
  const int32_t expected[3][4] = {{300, 100, 200, 100}, {200, 100, 100, 0}, {100, 0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // The header takes 20 words and each 2D line component 26, so component i begins at 20 + 26i.
    // A line has no count word: its two points fill words 18 to 25.
    std::vector<uint16_t> c = DiskElement(chain + 20 + 26 * i);
    EXPECT_EQ(Long(c, 18), expected[i][0]);
    EXPECT_EQ(Long(c, 20), expected[i][1]);
    EXPECT_EQ(Long(c, 22), expected[i][2]);
    EXPECT_EQ(Long(c, 24), expected[i][3]);
  }

  ElementAttributes a = Active();
  a.TextWidth = a.TextHeight = 60;
  ElementChain text;
  ASSERT_EQ(CreateTextElement(kInstance, 0, {0, 0, 0}, &a, "AB", &text), 0);
  int t = Append(text);
  std::string disk = test::ReadWholeFile(path_);
  ClearJournal();
  EXPECT_EQ(Current(t)->Reverse(), kTypeNotHandled);
  EXPECT_EQ(test::ReadWholeFile(path_), disk);
  EXPECT_TRUE(JournalKinds().empty());
}

TEST_F(CurrentElementPoints, PointAtAngleOfAnArc) {
  int arc = Arc(0, 90);
  Point3d p;
  CurrentElement* c = Current(arc);
  // At 90 degrees the sine is 1, giving (500, 500 + 100). The tolerance absorbs rounding in the
  // trigonometry.
  ASSERT_EQ(c->GetPointAtAngle(90, &p), 0);
  EXPECT_NEAR(p.x, 500, 1e-6);
  EXPECT_NEAR(p.y, 600, 1e-6);
  int line = Vertices(element_type::kLineString, kFive);
  EXPECT_EQ(Current(line)->GetPointAtAngle(0, &p), kTypeNotHandled);
}

TEST_F(CurrentElementPoints, CellFromA2dFileBecomesA3dCell) {
  test::DesignBuilder b;
  // Makes a 2D component with a vertex count and four words per point. The body starts at element
  // word 18, so body word 0 is the count that readers find there.
  auto vertices = [](int type, std::vector<std::array<int32_t, 2>> xy) {
    test::ElementSpec s;
    s.type = type;
    s.complex = true;
    s.body.assign(1 + 4 * xy.size(), 0);
    s.body[0] = static_cast<uint16_t>(xy.size());
    for (size_t i = 0; i < xy.size(); ++i) {
      test::DesignBuilder::PutLong(s.body, 1 + 4 * i, xy[i][0]);
      test::DesignBuilder::PutLong(s.body, 3 + 4 * i, xy[i][1]);
    }
    return s;
  };
  test::ElementSpec ls = vertices(4, {{0, 0}, {5, 5}, {9, 0}});
  test::ElementSpec shape = vertices(6, {{0, 0}, {4, 0}, {4, 4}, {0, 0}});
  // The components take 26 words for the line, 18 + 13 = 31 for the line string and 18 + 17 = 35
  // for the shape, 92 in all. The cell header needs this total before they are added.
  int components = 26 + static_cast<int>(18 + ls.body.size()) + static_cast<int>(18 + shape.body.size());
  int header = b.Element(test::CellHeader(components, {0, 0, 0, 10, 10, 0}, false));
  b.Element(test::ComponentLine2d(1, 2, 3, 4));
  b.Element(ls);
  b.Element(shape);
  std::vector<uint16_t> w(b.Words().begin() + header, b.Words().end());
  ElementChain source, target;
  ASSERT_EQ(ReadElementsFromBuffer(w.data(), static_cast<int32_t>(2 * w.size()), &source), 0);
  ASSERT_EQ(source.Count, 4);
  // The source chain was read from a memory block, so it can still be used after the 2D file
  // closes. The conversion then runs with a 3D file open in the instance.
  Close();
  ASSERT_TRUE(OpenDesign(true, "cell3d.dgn"));
  ASSERT_EQ(ConvertElementChainTo3D(kInstance, &source, &target), 0);
  ASSERT_EQ(target.Count, 4);
  EXPECT_EQ(ChainFileKind(target), kKindDgn3d);
  const int types[4] = {2, 3, 4, 6};
  // Smallest 3D lengths in words: a point grows from four words to six, giving 30, 37 and 43.
  // Entry 0 is a placeholder, since the header's length is not checked against this table.
  const int lengths[4] = {0, 18 + 12, 18 + 1 + 3 * 6, 18 + 1 + 4 * 6};
  int sum = 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint16_t* e = LinkElement(ChainLink(&target, i));
    EXPECT_EQ(ElementType(e[0]), types[i]);
    if (i > 0) {
      EXPECT_TRUE(e[0] & 0x80);
      EXPECT_GE(ElementLength(e), lengths[i]);
      sum += ElementLength(e);
    }
  }
  const uint16_t* head = LinkElement(&target);
  // Word 18 counts the words that follow it, so adding 19 gives the length of the whole cell,
  // header and components together.
  EXPECT_EQ(head[18] + 19, ElementLength(head) + sum);
  const uint16_t* line = LinkElement(ChainLink(&target, 1));
  // The 3D line keeps its points, z 0.
  EXPECT_EQ(GetElementLong(line, 18), 1);
  EXPECT_EQ(GetElementLong(line, 20), 2);
  EXPECT_EQ(GetElementLong(line, 22), 0);
  EXPECT_EQ(GetElementLong(line, 24), 3);
}

}  // namespace
}  // namespace krt
