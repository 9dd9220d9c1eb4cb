// Extend Element, Extend to Intersection and Extend to Element on the shared design and on lines
// of the test's own: where the ends go, what is written in place of what, and the journal.
#include "engine/tools/extend_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/locate_pass.h"
#include "engine/core/working_units.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/redline_files.h"
#include "platform/system/files.h"
#include "tests/tools/edit_tools_fixture.h"

namespace krt {
namespace {

using test::kDesignLineEnd;
using test::kDesignLineStart;
using test::kSmallTestLine;

// The point at a distance along the design's line from its end, outward for a positive one.
Point3d BeyondEnd(double d) {
  // The direction is divided by the length of the line, so d counts in design units. With a
  // direction of (30, 40) and d = 10 the point moves by (6, 8).
  const double dx = kDesignLineEnd.x - kDesignLineStart.x, dy = kDesignLineEnd.y - kDesignLineStart.y;
  const double length = std::hypot(dx, dy);
  return {kDesignLineEnd.x + d * dx / length, kDesignLineEnd.y + d * dy / length, 0};
}
Point3d BeyondStart(double d) {
  const double dx = kDesignLineEnd.x - kDesignLineStart.x, dy = kDesignLineEnd.y - kDesignLineStart.y;
  const double length = std::hypot(dx, dy);
  // The direction is the same as in BeyondEnd but subtracted, so a positive distance leads outward
  // at this end too.
  return {kDesignLineStart.x - d * dx / length, kDesignLineStart.y - d * dy / length, 0};
}

// Two lines of the test's own, picked one after the other.
struct CrossCase {
  // Each line has its two ends and the point it is picked at. The two lists are the vertices
  // expected after the accept, in the order they are stored.
  Point3d a0, a1, pick_a, b0, b1, pick_b;
  std::vector<Point3d> a_after, b_after;
};

// The level line stops 200 short of x = 27000 and the upright one 500 short of y = 59000. Both
// ends have to move to (27000, 59000).
const CrossCase kApart{{26000, 59000, 0}, {26800, 59000, 0}, {26400, 59000, 0},
                       {27000, 60500, 0}, {27000, 59500, 0}, {27000, 60000, 0},
                       {{26000, 59000, 0}, {27000, 59000, 0}}, {{27000, 60500, 0}, {27000, 59000, 0}}};
// Both lines run through (27000, 59000). The first is picked at x = 26400 and keeps its left part,
// the second at y = 60200 and keeps its upper part.
const CrossCase kCrossing{{26000, 59000, 0}, {28500, 59000, 0}, {26400, 59000, 0},
                          {27000, 57500, 0}, {27000, 60500, 0}, {27000, 60200, 0},
                          {{26000, 59000, 0}, {27000, 59000, 0}}, {{27000, 59000, 0}, {27000, 60500, 0}}};

// A test readies a copy of the design, adds its own lines and then calls Settle, so that what the
// tool writes can be told from what was there. The bytes kept at that moment are what an undo has
// to give back.
class ExtendIntersect : public test::EditToolsTest {
 protected:
  // The design's line extended: one line appended in its place, the old one marked deleted, one
  // record of kind 3 and code 1009; one undo gives the bytes back.
  void ExpectExtended(const std::vector<Point3d>& line, double tolerance = 1.0) {
    // The tolerance of one unit leaves room for an end that is computed and then stored as a whole
    // number.
    const std::vector<test::DiskElement> added = Appended();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].type, 3);
    ExpectVertices(added[0].vertices, line, tolerance, "the extended line");
    EXPECT_TRUE(At(kSmallTestLine).deleted);
    EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoReplace});
    EXPECT_EQ(DoneCodes(), std::vector<int>{kExtendDone});
    // The undo comes last, because the checks above need the file as the tool left it.
    UndoLastChange(instance_);
    EXPECT_TRUE(DiskBytes(path_) == settled_) << "one undo gives the bytes back";
  }
  // Extend to Intersection on the two lines: both change in one undo group.
  void RunExtendToIntersection(const CrossCase& c, const std::string& file) {
    // The skip returns from this helper alone, so a calling test must not do anything after it.
    if (!Ready(file)) GTEST_SKIP() << "shared test data absent";
    const int32_t a = AddLine(c.a0, c.a1), b = AddLine(c.b0, c.b1);
    // Settling after both lines are added makes them part of the starting state. Otherwise they
    // would count as appended by the tool.
    Settle();
    StartExtendToIntersection(event_);
    EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Extend to Intersection"});
    EXPECT_EQ(Record()->CurrentCommand, 14);
    Send(c.pick_a);
    EXPECT_EQ(Prompts().back(), "Identify Second Element");
    Send(c.pick_b);
    EXPECT_EQ(Prompts().back(), "Data to Accept Intersection");
    EXPECT_TRUE(Appended().empty()) << "nothing is written before the accept";
    // The accepting point lies away from both lines. It confirms the intersection, and the parts
    // to keep follow from the two picks.
    Send({25500, 57500, 0});
    const std::vector<test::DiskElement> added = Appended();
    ASSERT_EQ(added.size(), 2u);
    ExpectVertices(added[0].vertices, c.a_after, 0, "the first line");
    ExpectVertices(added[1].vertices, c.b_after, 0, "the second line");
    EXPECT_TRUE(At(a).deleted);
    EXPECT_TRUE(At(b).deleted);
    EXPECT_EQ(JournalKinds(), (std::vector<int>{kUndoReplace, kUndoReplace}));
    // Two replacements in a single group are what lets the one undo below bring back both lines.
    EXPECT_TRUE(JournalIsOneGroup());
    EXPECT_EQ(DoneCodes(), std::vector<int>{kExtendToIntersectionDone});
    // The prompts are listed in order, so the front one is what the tool asked for when it
    // started.
    EXPECT_EQ(Prompts().front(), "Identify First Element");
    UndoLastChange(instance_);
    EXPECT_TRUE(DiskBytes(path_) == settled_) << "one undo takes both back";
  }
};

TEST_F(ExtendIntersect, ATypedDistanceMovesTheEndPickedBeyondItsVertex) {
  if (!Ready("typed-end.dgn")) GTEST_SKIP() << "shared test data absent";
  Settle();
  // The test's distances rest on this factor, so the test ends here if the design has another one.
  ASSERT_EQ(ParseWorkingUnits(FileWorkingUnits(instance_), "5:0"), 50000) << "a master unit is 10000";
  DistanceField("5:0");
  StartExtendElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Extend Element"});
  EXPECT_EQ(Prompts().back(), "Identify Element");
  EXPECT_EQ(Record()->CurrentCommand, kExtendDone);
  EXPECT_EQ(Record()->Pending.Id, 1);
  EXPECT_EQ(Record()->Pending.Kind, 2);
  EXPECT_EQ(Record()->Pending.Mode, 2);
  EXPECT_EQ(Record()->ToolCursor, kCursorIdentify);
  // The pick is on the end vertex itself, so that is the end the tool moves.
  Send(kDesignLineEnd);
  // Wherever the accepting point lies, the typed distance decides.
  Send({27000, 58000, 0});
  ExpectExtended({kDesignLineStart, BeyondEnd(50000)});
  EXPECT_EQ(Slots().DataPoint, nullptr) << "repeat mode 0 ends the tool";
}

TEST_F(ExtendIntersect, APickInTheFirstHalfExtendsTheStart) {
  if (!Ready("typed-start.dgn")) GTEST_SKIP() << "shared test data absent";
  Settle();
  DistanceField("5:0");
  StartExtendElement(event_);
  // A quarter of the way along the line.
  Send({0.75 * kDesignLineStart.x + 0.25 * kDesignLineEnd.x, 0.75 * kDesignLineStart.y + 0.25 * kDesignLineEnd.y, 0});
  Send({27000, 58000, 0});
  // The start moves but stays the first vertex, so the direction of the line is kept.
  ExpectExtended({BeyondStart(50000), kDesignLineEnd});
}

TEST_F(ExtendIntersect, WithoutATypedDistanceTheFieldShowsHowFarTheEndMoves) {
  if (!Ready("shown.dgn")) GTEST_SKIP() << "shared test data absent";
  const int32_t line = AddLine({26000, 59000, 0}, {28000, 59000, 0});
  Settle();
  // Leaves the field without a typed distance, so the cursor decides where the end goes.
  DistanceField(nullptr);
  StartExtendElement(event_);
  Send({28000, 59000, 0});
  // The field shows the way from the old end at 28000 to the cursor's foot, divided by 10000. A
  // cursor at 38000 gives 1.0000. One at (27500, 59400) has its foot 500 inside the line and gives
  // -0.0500, whatever its height above it.
  const struct {
    Point3d cursor;
    const char* shown;
  } moves[] = {
      // The design's readout word asks for master units with four decimals.
      {{38000, 59000, 0}, "1.0000"},   // a master unit beyond the end
      {{27500, 59400, 0}, "-0.0500"},  // back inside the segment: negative
      {{30000, 59000, 0}, "0.2000"},
  };
  for (const auto& m : moves) {
    MoveTo(m.cursor);
    EXPECT_EQ(DistanceText(), m.shown);
  }
  // Off the line the end stays on it: the cursor's foot.
  Send({30000, 59300, 0});
  const std::vector<test::DiskElement> added = Appended();
  ASSERT_EQ(added.size(), 1u);
  // The cursor was 300 above the line, yet y stays 59000 exactly, so the tolerance is 0.
  ExpectVertices(added[0].vertices, {{26000, 59000, 0}, {30000, 59000, 0}}, 0, "the extended line");
  EXPECT_TRUE(At(line).deleted);
  EXPECT_EQ(DoneCodes(), std::vector<int>{kExtendDone});
}

// The acceptance's key-ins: the line extended through the point given after its end.
TEST_F(ExtendIntersect, TheCursorsFootOnTheLineIsTheNewEnd) {
  if (!Ready("foot.dgn")) GTEST_SKIP() << "shared test data absent";
  Settle();
  StartExtendElement(event_);
  Send({25242, 60709, 0});
  // This point lies so near the line's own direction that its foot is the same point within the
  // one unit allowed.
  Send({24922, 64200, 0});
  ExpectExtended({kDesignLineStart, {24922, 64200, 0}});
}

TEST_F(ExtendIntersect, AFailedAppendLeavesTheOldElementWhereItWas) {
  if (!Ready("failed.dgn")) GTEST_SKIP() << "shared test data absent";
  Settle();
  StartExtendElement(event_);
  Send(kDesignLineEnd);
  // The first write after this call fails. As the new line is written before the old one is marked
  // deleted, a failure here must leave the old line alone.
  platform::FailNthCall(platform::FaultKind::kWrite, 1);
  Send(BeyondEnd(10000));
  // The fault is taken away before the file is read back, so that it cannot disturb the checks.
  platform::ClearInjectedFaults();
  EXPECT_TRUE(DiskBytes(path_) == settled_) << "nothing written, nothing deleted";
  EXPECT_FALSE(At(kSmallTestLine).deleted);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  EXPECT_TRUE(DoneCodes().empty());
  // The tool goes back to asking for an element instead of ending, so the user can try again.
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement) << "the tool starts again";
}

TEST_F(ExtendIntersect, WhileARedlineIsOpenTheMastersLineIsRefused) {
  if (!Ready("gate.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  const std::string redline = test::ScratchDir() + "/extend-gate.rdl";
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, redline.c_str()), 0);
  // With both files searched, the master's line can still be picked while changes go to the
  // redline file. The refusal then has to come from the tool and not from a failed pick.
  Record()->EditLocateMode = kLocateInMaster | kLocateInRedline;
  // Both files are read after the redline is open, so what opening it wrote does not count as a
  // change.
  const std::vector<uint8_t> master = DiskBytes(path_), red = DiskBytes(redline);
  StartExtendElement(event_);
  Send(kDesignLineEnd);
  // Clears the messages of the start and the pick, so those left below come from the accept.
  host_.Clear();
  Send(BeyondEnd(10000));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Element is not in the file being written"});
  EXPECT_EQ(DiskBytes(path_), master);
  EXPECT_EQ(DiskBytes(redline), red) << "nothing goes to the redline file either";
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  EXPECT_TRUE(DoneCodes().empty());
}


TEST_F(ExtendIntersect, LinesThatStopShortAreBothExtendedToTheirIntersection) {
  RunExtendToIntersection(kApart, "apart.dgn");
}
TEST_F(ExtendIntersect, CrossingLinesAreCutAtTheirIntersectionEachKeepingThePartPicked) {
  RunExtendToIntersection(kCrossing, "crossing.dgn");
}

TEST_F(ExtendIntersect, ExtendToElementLeavesTheSecondElementAsItWas) {
  if (!Ready("to-element.dgn")) GTEST_SKIP() << "shared test data absent";
  const CrossCase& c = kApart;
  const int32_t a = AddLine(c.a0, c.a1), b = AddLine(c.b0, c.b1);
  Settle();
  StartExtendToElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Extend to Element"});
  EXPECT_EQ(Record()->CurrentCommand, 15);
  Send(c.pick_a);
  Send(c.pick_b);
  Send({25500, 57500, 0});
  const std::vector<test::DiskElement> added = Appended();
  ASSERT_EQ(added.size(), 1u);
  ExpectVertices(added[0].vertices, c.a_after, 0, "the first line");
  EXPECT_TRUE(At(a).deleted);
  // The second line just gives the place where the first one ends. It must be neither deleted nor
  // rewritten, and the journal has one entry where Extend to Intersection has two.
  EXPECT_FALSE(At(b).deleted);
  ExpectVertices(At(b).vertices, {c.b0, c.b1}, 0, "the second line");
  EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoReplace});
  EXPECT_EQ(DoneCodes(), std::vector<int>{kExtendToElementDone});
  UndoLastChange(instance_);
  EXPECT_TRUE(DiskBytes(path_) == settled_);
}

TEST_F(ExtendIntersect, AParallelSecondElementGivesNothingAndTheToolWaitsForAnother) {
  if (!Ready("parallel.dgn")) GTEST_SKIP() << "shared test data absent";
  const CrossCase& c = kApart;
  AddLine(c.a0, c.a1);
  AddLine(c.b0, c.b1);
  // This line runs 600 above the first one and parallel to it, so the two have no intersection.
  AddLine({26000, 59600, 0}, {26800, 59600, 0});
  Settle();
  StartExtendToIntersection(event_);
  Send(c.pick_a);
  Send({26400, 59600, 0});
  // The first element stays picked. The tool asks again for the second one alone, and the pick of
  // the upright line further down completes the pair.
  EXPECT_EQ(Prompts().back(), "Identify Second Element");
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement);
  Send({26400, 59600, 0});
  EXPECT_EQ(Prompts().back(), "Identify Second Element") << "the parallel line again gives nothing";
  EXPECT_TRUE(Appended().empty());
  Send(c.pick_b);
  EXPECT_EQ(Prompts().back(), "Data to Accept Intersection");
  Send({25500, 57500, 0});
  const std::vector<test::DiskElement> added = Appended();
  // The result is the same as without the failed picks, so the parallel line left nothing behind
  // in the tool's state.
  ASSERT_EQ(added.size(), 2u);
  ExpectVertices(added[0].vertices, c.a_after, 0, "the first line");
  ExpectVertices(added[1].vertices, c.b_after, 0, "the second line");
  EXPECT_EQ(DoneCodes(), std::vector<int>{kExtendToIntersectionDone});
}

}  // namespace
}  // namespace krt
