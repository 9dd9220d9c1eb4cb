/*
 * Drives the vertex tools and the complex chain tool with clicks, moves and resets given in
 * pixels, then reads back what they wrote to disk. A start function fills the instance's tool
 * slots; the fixture's input then runs through these slots until a reset, or for the chain an
 * accept with nothing further found, writes the result. Prompts, messages and errors are taken
 * from the recorded host calls, so tests clear that record at the point from which they want to
 * count. The repeat mode decides whether a tool starts again, and it has to be set before the tool
 * is started.
 */
#include "engine/tools/linestring_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/file_settings.h"
#include "engine/display/view_record.h"
#include "engine/tools/place_line.h"
#include "engine/tools/placement_services.h"
#include "tests/tools/disk_elements.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

using test::kSmallTestEnd;
using test::XY;

class LineStringPlacement : public test::PlacementTest {
 protected:
  // For the complex tools: lines far from the shared design's elements.
  bool Ready(const std::string& name) {
    if (!OpenViews(name)) return false;
    // The views must be open before they can be moved to the empty area, and the lines a test
    // places there are then the ones its clicks can find.
    ShowEmptyArea();
    Engine().tools.PlaceRepeatMode = 0;
    return true;
  }
  // Gives the design point that belongs to a pixel of the empty area. A line from At(20, 50) to
  // At(80, 50) is therefore hit by Click(50, 50), and tests can use one set of numbers for placing
  // and for clicking.
  static Point3d At(int x, int y) { return EmptyAt(x, y); }
  void PlaceLine(Point3d a, Point3d b) { EXPECT_EQ(PlaceLineByPoints(instance_, a, b), 0); }
  std::vector<std::string> Errors() { return host_.Texts("error"); }
};

// What one tool is expected to do with the same three points. An empty list of completion codes
// means that the tool must report none, not that the check is left out.
struct ToolCase {
  const char* name;
  ToolHandler start;
  int pending_id;
  std::vector<int> done;
  int type;
  size_t vertices;
};

// The test parameter is an index into this table, so the values of the suite below must cover its
// rows: a row added here without a further value is not run. With three points the curve stores 3
// + 4 = 7 vertices and the line strings 3.
const ToolCase kTools[] = {
    {"Place Linestring", StartPlaceLinestring, 1, {4}, 4, 3},
    {"Place Curve", StartPlaceCurve, 32821, {111}, 11, 3 + 4},  // a curve stores two more at each end
    {"Place Stream Line String", StartPlaceStreamLinestring, 32806, {}, 4, 3},
};

class EachVertexTool : public LineStringPlacement, public ::testing::WithParamInterface<int> {};

TEST_P(EachVertexTool, TakesPointsUntilAReset) {
  const ToolCase& t = kTools[GetParam()];
  SCOPED_TRACE(t.name);
  if (!OpenViews("vertex-" + std::to_string(GetParam()) + ".dgn")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 0;
  // Drops what opening the design told the host, so the prompt list compared below starts with the
  // tool's own first prompt.
  host_.Clear();
  ASSERT_EQ(t.start(event_), 0);
  ExpectStarted(t.name, t.pending_id, kPendingOpenEnded);
  // The stream takes its vertices from the moves, the others from the clicks.
  const bool stream = t.start == StartPlaceStreamLinestring;
  Click(10, 10);
  // Each point is reached by a move in both cases, and the stream gets no click after its first,
  // so its second and third vertices can come only from the moves.
  for (const auto& [x, y] : {std::pair{50, 80}, std::pair{90, 20}}) {
    Move(x, y);
    if (!stream) Click(x, y);
  }
  Reset();
  // A clicking tool prompts once at the start and once after each of the three clicks, which makes
  // four. The stream prompts at the start and after its single click, and stays silent while the
  // cursor moves.
  const std::vector<std::string> prompts =
      stream ? std::vector<std::string>{"Give Data Point", "Give Next Data Point"}
             : std::vector<std::string>{"Give Data Point", "Give Next Data Point", "Give Next Data Point",
                                        "Give Next Data Point"};
  EXPECT_EQ(Prompts(), prompts);
  EXPECT_EQ(DoneCodes(), t.done);
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].type, t.type);
  EXPECT_EQ(written[0].vertices.size(), t.vertices);
  EXPECT_EQ(Slots().DataPoint, nullptr) << "repeat mode 0 ends the tool";
}

INSTANTIATE_TEST_SUITE_P(LineStringPlacement, EachVertexTool, ::testing::Values(0, 1, 2));

// One vertex is no line string other readers take: nothing is written and nothing reported
// done; the stream, which reports no completion anyway, says it placed nothing.
class OnePointVertexTool : public LineStringPlacement, public ::testing::WithParamInterface<bool> {};

TEST_P(OnePointVertexTool, AResetAfterOnePointWritesNothingAndCompletesNothing) {
  const bool stream = GetParam();
  if (!OpenViews(stream ? "one-stream.dgn" : "one-point.dgn")) GTEST_SKIP() << "shared test data absent";
  // With repeat mode 1 the tool has to come back even though nothing was placed, which the slot
  // check at the end relies on.
  Engine().tools.PlaceRepeatMode = 1;
  ASSERT_EQ((stream ? StartPlaceStreamLinestring : StartPlaceLinestring)(event_), 0);
  Click(10, 10);
  // The reset slot is checked before the reset, to show that the first click was taken and that
  // the reset really runs the finishing step.
  EXPECT_EQ(Slots().Reset, stream ? &StreamFinish : &LinestringFinish);
  host_.Clear();
  Reset();
  EXPECT_TRUE(Written().empty()) << "no line string of one vertex";
  EXPECT_TRUE(DoneCodes().empty());
  std::vector<std::string> errors;
  // A blank error text only clears the display, so it is left out and just real failures are
  // compared.
  for (const std::string& e : Errors())
    if (e != " ") errors.push_back(e);
  EXPECT_EQ(errors, stream ? std::vector<std::string>{"Create Failed"} : std::vector<std::string>{});
  EXPECT_EQ(Slots().DataPoint, stream ? &StreamPoint : &LinestringPoint) << "repeat mode starts again";
}

INSTANTIATE_TEST_SUITE_P(LineStringPlacement, OnePointVertexTool, ::testing::Bool());

TEST_F(LineStringPlacement, ManyPointsBecomeLineStringsSharingTheirEnds) {
  if (!OpenViews("many.dgn")) GTEST_SKIP() << "shared test data absent";
  std::vector<Point3d> points;
  // The x value grows by 16 and the y value alternates between 57000 and 57500, so neighbouring
  // points differ and a piece that starts one point too early or too late is noticed.
  for (int i = 0; i < 250; ++i) points.push_back({25000.0 + 16 * i, 57000.0 + (i % 2) * 500, 0});
  ASSERT_EQ(PlaceLinestringByPoints(instance_, 250, points.data()), 0);
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 3u);
  // An element takes at most 101 vertices here, and the next one starts with the last vertex of
  // the one before. The pieces begin at points 0, 100 and 200 and the last ends at 200 + 50 - 1 =
  // 249. Together they hold 252 vertices, the 250 points plus two shared ones.
  const size_t sizes[3] = {101, 101, 50};
  const size_t firsts[3] = {0, 100, 200};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(written[k].type, 4);
    ASSERT_EQ(written[k].vertices.size(), sizes[k]) << k;
    EXPECT_EQ(XY(written[k].vertices.front()), XY(points[firsts[k]])) << k;
    EXPECT_EQ(XY(written[k].vertices.back()), XY(points[firsts[k] + sizes[k] - 1])) << k;
  }
}

TEST_F(LineStringPlacement, ALongStreamIsOneComplexChainAndShortMovesAddNoVertex) {
  if (!OpenViews("stream.dgn")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 0;
  Record()->Settings->ActiveStreamDelta = 50;  // a pixel is 40 units
  ASSERT_EQ(StartPlaceStreamLinestring(event_), 0);
  Click(0, 0);
  Move(1, 0);
  EXPECT_EQ(GetDataPointCount(), 1) << "40 units is below the delta";
  // This position is 80 units from the last vertex but only 40 from the last cursor position. It
  // is taken because the distance is measured from the vertex; measured from move to move, a slow
  // cursor would never add one.
  Move(2, 0);
  EXPECT_EQ(GetDataPointCount(), 2);
  // Again 40 units, now from the vertex just added, so this direction adds nothing either.
  Move(2, 1);
  EXPECT_EQ(GetDataPointCount(), 2);
  // Along a zigzag of two-pixel steps to 150 vertices.
  for (int i = 2; GetDataPointCount() < 150; ++i) Move((2 * i) % 100, 2 * ((2 * i) / 100) + (i % 2) * 40);
  Reset();
  const std::vector<test::DiskElement> written = Written();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written[0].type, 12);
  size_t vertices = 0;
  // Element 0 is the header of the chain and holds no counted vertices, so the sum starts with the
  // components behind it.
  for (size_t k = 1; k < written.size(); ++k) {
    EXPECT_EQ(written[k].type, 4) << k;
    EXPECT_TRUE(written[k].component) << k;
    vertices += written[k].vertices.size();
  }
  EXPECT_GE(written.size(), 3u) << "150 vertices need two line strings";
  // Without the header there are size - 1 components and size - 2 joints between them, and each
  // joint's vertex is stored twice. Two components make three elements and 150 + 1 = 151 vertices.
  EXPECT_EQ(vertices, 150 + (written.size() - 2)) << "consecutive components share a vertex";
  EXPECT_TRUE(DoneCodes().empty()) << "a stream reports no completion";
}

// ---- Create Complex Chain --------------------------------------------------------------------


TEST_F(LineStringPlacement, TwoLinesMeetingAtTheirStartsMakeAChainWithTheSecondReversed) {
  if (!Ready("chain.dgn")) GTEST_SKIP() << "shared test data absent";
  // Both lines start at (20, 50) and run away from it, so they can be joined head to tail only if
  // one is turned. The chain keeps the first as drawn and stores the second from (20, 10) to (20,
  // 50).
  PlaceLine(At(20, 50), At(80, 50));
  PlaceLine(At(20, 50), At(20, 10));
  host_.Clear();
  ASSERT_EQ(StartCreateComplexChain(event_), 0);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Create Complex Chain"});
  EXPECT_EQ(Prompts().back(), "Identify First Element");
  Click(50, 50);  // identifies the first line
  Click(20, 30);  // accepts it and identifies the second
  Click(60, 80);  // accepts the second; nothing here: the chain is written
  EXPECT_EQ(host_.Texts("message").back(), "Created Successfully");
  std::vector<test::DiskElement> all = Written();
  // Five elements: the two original lines, now deleted, then the chain header and its two
  // components, in file order.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_TRUE(all[0].deleted && all[1].deleted) << "the components' lines are deleted";
  EXPECT_EQ(all[2].type, 12);
  EXPECT_EQ(all[3].type, 3);
  EXPECT_EQ(XY(all[3].vertices[0]), XY(At(20, 50)));
  EXPECT_EQ(all[4].type, 3);
  EXPECT_EQ(XY(all[4].vertices[0]), XY(At(20, 10))) << "the second line runs backwards";
  EXPECT_EQ(XY(all[4].vertices[1]), XY(At(20, 50)));
  EXPECT_EQ(Slots().Accept, &AddComplexComponent) << "the tool starts again";

  UndoLastChange(instance_);
  all = Written();
  // The number of elements after the undo is left open: the chain may be gone from the file or
  // still lie there marked as deleted, and the loop below accepts both.
  ASSERT_GE(all.size(), 2u);
  EXPECT_FALSE(all[0].deleted || all[1].deleted) << "one undo brings the lines back";
  for (size_t k = 2; k < all.size(); ++k) EXPECT_TRUE(all[k].deleted) << "and takes the chain away";
}

TEST_F(LineStringPlacement, EndsTwoUnitsApartDoNotConnect) {
  if (!Ready("apart.dgn")) GTEST_SKIP() << "shared test data absent";
  PlaceLine(At(20, 50), At(50, 50));
  const Point3d end = At(50, 50);
  // The gap is added to the design coordinates of the first line's end, so it is 2 units whatever
  // a pixel covers. The clicks land well inside the lines, which means that the failure comes from
  // the ends and not from a missed element.
  PlaceLine({end.x + 2.0, end.y, 0}, At(52, 10));
  ASSERT_EQ(StartCreateComplexChain(event_), 0);
  Click(35, 50);
  Click(51, 30);
  Click(90, 90);
  EXPECT_EQ(Errors().back(), "End points do not connect");
  for (const test::DiskElement& e : Written()) EXPECT_FALSE(e.deleted) << "nothing written or deleted";
  EXPECT_EQ(Written().size(), 2u);
}

TEST_F(LineStringPlacement, TheSameLineTwiceIsTakenOnce) {
  if (!Ready("twice.dgn")) GTEST_SKIP() << "shared test data absent";
  PlaceLine(At(20, 50), At(80, 50));
  ASSERT_EQ(StartCreateComplexChain(event_), 0);
  Click(50, 50);  // identify
  Click(50, 50);  // accept, and identify it again
  Click(50, 50);  // accept it again: not taken twice, identify again
  Click(60, 90);  // accept, nothing found: written
  const std::vector<test::DiskElement> all = Written();
  // The deleted line, the chain header and one component. Had the second accept been taken as
  // well, a fourth element would follow.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].type, 12);
  EXPECT_EQ(all[2].type, 3) << "one component";
}

TEST_F(LineStringPlacement, AResetInsteadOfTheAcceptAndThe101stComponentFail) {
  if (!Ready("failed.dgn")) GTEST_SKIP() << "shared test data absent";
  PlaceLine(At(20, 50), At(80, 50));
  ASSERT_EQ(StartCreateComplexChain(event_), 0);
  Click(50, 50);
  // The line is identified but not yet accepted, so no component has been collected and there is
  // nothing to build a chain from.
  Reset();
  EXPECT_EQ(Errors().back(), "Create Failed");
  EXPECT_EQ(Written().size(), 1u) << "nothing written";
  EXPECT_EQ(Slots().Accept, &AddComplexComponent);

  host_.Clear();
  Click(50, 50);
  // The list is filled only after the identifying click, so the next click is the accept that
  // would add number 101. That click has to fail without writing a chain of the hundred blank
  // entries.
  Engine().tools.ComplexTool.Components.resize(kMaxComplexComponents);
  Click(50, 50);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Create Failed"}) << "a hundred components at most";
  EXPECT_EQ(Written().size(), 1u);
}

}  // namespace
}  // namespace krt
