// Copy Parallel: an offset copy of a line or a rectangle on the cursor's side, at its distance
// or a typed one, with the construction line drawn in colour 0 and line style 1.
#include "engine/tools/copy_parallel.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/tools/command_starts.h"
#include "tests/tools/edit_tools_fixture.h"

namespace krt {
namespace {

// A line drawn left to right through the middle of the views, picked at its middle: pixel
// (50, 50); a pixel is 40 units.
constexpr Point3d kLeft{26000, 59000, 0}, kRight{28000, 59000, 0}, kPick{27000, 59000, 0};
// The colours the test's elements and the construction line are drawn in.
constexpr int kElementColour = 3;
constexpr std::array<uint8_t, 3> kConstructionRgb{0, 0, 255};

class CopyParallel : public test::EditToolsTest {
 protected:
  bool ReadyWithLine(const std::string& name) {
    if (!Ready(name)) return false;
    FileSettings* s = Record()->Settings;
    s->ActiveColor = kElementColour;
    s->ActiveStyle = 0;
    s->ColorTables[kDrawingColors][kElementColour] = {0, 0, 0};
    s->ColorTables[kDrawingColors][kConstructionColour] = kConstructionRgb;
    line_ = AddLine(kLeft, kRight);
    Settle();
    return true;
  }
  // The copy is the only element written, with one record of kind 1 and code 11; the line
  // stays as it was.
  void ExpectCopy(int type, const std::vector<Point3d>& copy) {
    const std::vector<test::DiskElement> added = Appended();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].type, type);
    ExpectVertices(added[0].vertices, copy, 0, "the copy");
    EXPECT_FALSE(At(line_).deleted);
    EXPECT_EQ(JournalKinds(), std::vector<int>{kUndoNewElements});
    EXPECT_EQ(DoneCodes(), std::vector<int>{kCopyParallelDone});
  }
  int32_t line_ = 0;
};

TEST_F(CopyParallel, TheCopyLiesOnTheCursorsSideAtItsDistanceAndMovingAcrossFlipsIt) {
  if (!ReadyWithLine("sides.dgn")) GTEST_SKIP() << "shared test data absent";
  StartCopyParallel(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Copy Parallel"});
  EXPECT_EQ(Prompts().back(), "Identify Element");
  EXPECT_EQ(Record()->CurrentCommand, 11);
  EXPECT_EQ(Record()->Pending.Id, 1);
  EXPECT_EQ(Record()->Pending.Kind, 2);
  EXPECT_EQ(Record()->Pending.Mode, 0);
  Send(kPick);
  MoveTo({27300, 59700, 0});  // left of the line's direction
  MoveTo({26700, 58600, 0});  // across it
  Send({26700, 58600, 0});
  ExpectCopy(3, {{26000, 58600, 0}, {28000, 58600, 0}});
  UndoLastChange(instance_);
  EXPECT_TRUE(DiskBytes(path_) == settled_);

  Engine().tools.PlaceRepeatMode = 0;
  host_.Clear();
  StartCopyParallel(event_);
  Send(kPick);
  Send({27300, 59700, 0});
  ExpectCopy(3, {{26000, 59700, 0}, {28000, 59700, 0}});
}

TEST_F(CopyParallel, ATypedDistanceSetsTheOffsetOnTheCursorsSide) {
  if (!ReadyWithLine("typed.dgn")) GTEST_SKIP() << "shared test data absent";
  DistanceField("2:0");
  StartCopyParallel(event_);
  Send(kPick);
  Send({27300, 59300, 0});
  ExpectCopy(3, {{26000, 79000, 0}, {28000, 79000, 0}});
}

TEST_F(CopyParallel, AnOffsetRectangleKeepsFourMitredCornersTheFirstVertexsIncluded) {
  if (!Ready("rectangle.dgn")) GTEST_SKIP() << "shared test data absent";
  line_ = AddVertices({{26000, 58000, 0}, {28000, 58000, 0}, {28000, 60000, 0}, {26000, 60000, 0}}, true);
  Settle();
  StartCopyParallel(event_);
  Send({27000, 58000, 0});
  Send({27000, 58500, 0});  // inside, 500 from the edge picked
  ExpectCopy(6, {{27500, 58500, 0}, {27500, 59500, 0}, {26500, 59500, 0}, {26500, 58500, 0}, {27500, 58500, 0}});
}

// The construction line runs from the pick straight to the copy, in colour 0 and dotted: the
// view's window shows it in exclusive-or over white.
TEST_F(CopyParallel, TheConstructionLineIsDrawnInColourZeroAndLineStyleOne) {
  if (!ReadyWithLine("construction.dgn")) GTEST_SKIP() << "shared test data absent";
  StartCopyParallel(event_);
  Send(kPick);
  MoveTo({27000, 59700, 0});  // the copy at row 32.5, the construction line on column 50
  const platform::ColorRef xored = platform::RgbColor(255 ^ kConstructionRgb[0], 255 ^ kConstructionRgb[1],
                                                      255 ^ kConstructionRgb[2]);
  // A dot in the pen's colour, the gaps in the background colour through the same
  // exclusive-or; the pattern repeats every seven pixels.
  int dots = 0, gaps = 0;
  for (int y = 35; y <= 49; ++y) {
    const platform::ColorRef at = windows_[0].At(50, y) & 0xFFFFFF;
    if (at == xored) ++dots;
    else if (at == platform::RgbColor(0, 0, 0)) ++gaps;
    else ADD_FAILURE() << "row " << y << " has " << std::hex << at;
    if (at == xored) EXPECT_EQ(at, windows_[0].At(50, y + 7) & 0xFFFFFF) << "row " << y;
  }
  EXPECT_GE(dots, 2) << "the construction line is drawn";
  EXPECT_GE(gaps, 8) << "and dotted";
  for (int y = 35; y <= 49; ++y) {
    EXPECT_FALSE(windows_[0].IsInked(45, y)) << "nothing beside it, row " << y;
    EXPECT_FALSE(windows_[0].IsInked(55, y)) << "nothing beside it, row " << y;
  }
  EXPECT_TRUE(Appended().empty()) << "the dynamics write nothing";
}

}  // namespace
}  // namespace krt
