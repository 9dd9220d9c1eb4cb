// Partial Delete: the piece between two points of a line string or line goes, the two pieces
// left are written into the element's file with one record of kind 5.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/locate_pass.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/extend_tools.h"
#include "engine/tools/redline_files.h"
#include "tests/tools/edit_tools_fixture.h"

namespace krt {
namespace {

using test::kDesignLineEnd;
using test::kDesignLineStart;
using test::kSmallTestLine;

// Each test identifies with its first data point, accepts with its second, and then compares what
// is on disk.
class PartialDelete : public test::EditToolsTest {
 protected:
  // The line string (0,0)-(100,0)-(100,100), both views over it at two units a pixel.
  bool ReadyWithString(const std::string& name) {
    if (!Ready(name)) return false;
    string_ = AddVertices({{0, 0, 0}, {100, 0, 0}, {100, 100, 0}});
    ShowArea(-50, -50, 150, 150);
    // The string is added before this point because the undo check in ExpectPieces must come back
    // to a file that already holds it.
    Settle();
    return true;
  }
  // The cut at the first point identifies, the one at the second accepts.
  void Cut(const Point3d& first, const Point3d& second) {
    StartPartialDelete(event_);
    Send(first);
    MoveTo(second);
    Send(second);
  }
  // The file is read first and the cut undone last, so this can run only once per cut. `one` is
  // the piece that keeps the element's first vertex and `two` the piece that keeps its last,
  // whichever cut was given first. A failing ASSERT leaves only this helper, and the test body
  // goes on.
  void ExpectPieces(int32_t original, int type, const std::vector<Point3d>& one,
                    const std::vector<Point3d>& two, double tolerance) {
    const std::vector<test::DiskElement> added = Appended();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].type, type);
    EXPECT_EQ(added[1].type, type);
    ExpectVertices(added[0].vertices, one, tolerance, "the first piece");
    ExpectVertices(added[1].vertices, two, tolerance, "the second piece");
    // The original stays in the file marked deleted while the pieces are appended, so the single
    // journal record has to reverse three changes at once.
    EXPECT_TRUE(At(original).deleted);
    EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoReplaceByTwo});
    EXPECT_EQ(DoneCodes(), std::vector<int>{kPartialDeleteDone});
    UndoLastChange(instance_);
    EXPECT_TRUE(DiskBytes(path_) == settled_) << "one undo gives the bytes back";
  }
  int32_t string_ = 0;
};

TEST_F(PartialDelete, TheLineStringLosesThePieceBetweenTheCuts) {
  if (!ReadyWithString("pieces.dgn")) GTEST_SKIP() << "shared test data absent";
  StartPartialDelete(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Partial Delete"});
  EXPECT_EQ(Prompts().back(), "Identify Element");
  EXPECT_EQ(Record()->CurrentCommand, kPartialDeleteDone);
  EXPECT_EQ(Record()->Pending.Id, 32837);
  EXPECT_EQ(Record()->Pending.Kind, 2);
  EXPECT_EQ(Record()->Pending.Mode, 2);
  Send({50, 0, 0});
  MoveTo({100, 50, 0});
  Send({100, 50, 0});
  // The corner (100,0) lies between the cuts and goes with the removed piece. Each remainder has
  // just two vertices but stays type 4, the type of the string, and does not become a line of type
  // 3.
  ExpectPieces(string_, 4, {{0, 0, 0}, {50, 0, 0}}, {{100, 50, 0}, {100, 100, 0}}, 0);
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement) << "the tool always starts again";
}

TEST_F(PartialDelete, TheSecondPointBeforeTheFirstRemovesTheSamePiece) {
  if (!ReadyWithString("reversed.dgn")) GTEST_SKIP() << "shared test data absent";
  Cut({100, 50, 0}, {50, 0, 0});
  ExpectPieces(string_, 4, {{0, 0, 0}, {50, 0, 0}}, {{100, 50, 0}, {100, 100, 0}}, 0);
}

// Without a motion before it the accepting point still decides where the second cut is.
TEST_F(PartialDelete, TheDesignsLineLeavesTwoLines) {
  if (!Ready("line.dgn")) GTEST_SKIP() << "shared test data absent";
  Settle();
  const auto along = [](double t) {
    return Point3d{kDesignLineStart.x + t * (kDesignLineEnd.x - kDesignLineStart.x),
                   kDesignLineStart.y + t * (kDesignLineEnd.y - kDesignLineStart.y), 0};
  };
  StartPartialDelete(event_);
  Send(along(0.75));
  Send(along(0.25));
  // The cuts came in as 0.75 and then 0.25, yet the first piece still runs from the start to 0.25.
  // The tolerance of one unit is there because the quarter points need not fall on whole units.
  ExpectPieces(kSmallTestLine, 3, {kDesignLineStart, along(0.25)}, {along(0.75), kDesignLineEnd}, 1.0);
}

TEST_F(PartialDelete, WhileARedlineIsOpenTheMastersLineIsNotCut) {
  if (!Ready("gate.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  const std::string redline = test::ScratchDir() + "/partial-gate.rdl";
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, redline.c_str()), 0);
  // With the master included in the search, the first point can find its line, so the refusal is
  // left to the accepting point.
  Record()->EditLocateMode = kLocateInMaster | kLocateInRedline;
  const std::vector<uint8_t> master = DiskBytes(path_), red = DiskBytes(redline);
  StartPartialDelete(event_);
  Send(kDesignLineEnd);
  // Cleared between the two points, so the one message expected below can only come from the
  // accept.
  host_.Clear();
  Send(kDesignLineStart);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Element is not in the file being written"});
  EXPECT_EQ(DiskBytes(path_), master);
  EXPECT_EQ(DiskBytes(redline), red) << "the pieces go nowhere";
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  EXPECT_TRUE(DoneCodes().empty());
}

}  // namespace
}  // namespace krt
