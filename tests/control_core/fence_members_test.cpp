// The fence, snap-lock and selection members over a small design: lines inside, outside and
// across a square fence of side 100 at the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_state.h"
#include "engine/elements/selection_set.h"
#include "tests/control_core/control_fixture.h"
#include "tests/control_core/design_elements.h"

namespace krt::control {
namespace {

using platform::Variant;

// Each test starts with an embedded control and a newly written design open for writing. Tests
// that need a second untouched design call WriteDesign again, which gives the same four lines and
// refreshes path_ and at_.
class FenceMembers : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    site_.roots = {test::ScratchDir()};
    c_ = Embed();
    WriteDesign();
  }

  // The design written afresh and opened for writing.
  void WriteDesign() {
    // On a second call the control still has the previous design open, so it is closed before the
    // same file name is written again.
    if (IsOpen(c_)) Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
    test::DesignBuilder b;
    b.WorkingUnits(1, 1, "mu", "su");
    at_.inside = b.Line2d(10, 10, 40, 40);
    // Line2d returns the element's position in words. The control's members count in bytes, so
    // tests compare against half a byte position or pass twice the value kept here.
    at_.inside2 = b.Line2d(60, 20, 90, 80);
    at_.across = b.Line2d(50, 50, 150, 50);
    at_.outside = b.Line2d(200, 200, 300, 300);
    b.EndWord();
    path_ = b.WriteTo("fence.dgn");
    Open(c_, path_, kVerbOpenForWrite);
    ASSERT_TRUE(IsOpen(c_));
  }

  // A result that holds no I4 becomes -99999, a value no test expects, so a missing or differently
  // typed result fails the comparison instead of passing as 0.
  int32_t Call(const char* member, std::vector<Variant> args = {}) {
    return c_->InvokeByName(member, platform::DISPATCH_METHOD, args).value.i4().value_or(-99999);
  }
  double Vertex(int32_t n, int32_t xyz) {
    return Get(c_, "FenceVertice", {Variant::I4(n), Variant::I4(xyz)}).value.r8().value_or(-99999);
  }
  // Five x, y pairs whose last repeats the first, so the outline arrives already closed. The point
  // count is a separate argument and must be 5, not the ten numbers.
  static Variant Square() { return Values({0, 0, 100, 0, 100, 100, 0, 100, 0, 0}); }
  InstanceRecord* Record() { return GetInstanceRecord(c_->instance_index()); }

  // The start points of the lines the design holds on disk, in file order.
  std::vector<std::array<int32_t, 2>> LinesOnDisk() {
    // Closing first means the file is read as the control leaves it. The design is then reopened
    // for writing, and tests that go on to another fence operation place the fence again after
    // this call.
    Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
    std::vector<std::array<int32_t, 2>> out;
    // Type 3 is the line. Its start x begins at word 18 and its start y at word 20, two words
    // each.
    for (const FileElement& e : OfType(ReadDesign(path_), 3)) out.push_back({e.Long(18), e.Long(20)});
    Open(c_, path_, kVerbOpenForWrite);
    EXPECT_TRUE(IsOpen(c_));
    return out;
  }

  std::string path_;
  KrtcustomCtrl* c_ = nullptr;
  struct {
    int inside = 0, inside2 = 0, across = 0, outside = 0;
  } at_;
};

TEST_F(FenceMembers, TheFenceIsPlacedByPointsAndQueried) {
  // Without a fence the members answer differently: 0 for not active, -1 for the vertex count, -2
  // for the point test and 0.0 for a coordinate. The -2 keeps "no fence" apart from -1, which
  // means outside.
  EXPECT_EQ(Call("FenceIsActive"), 0);
  EXPECT_EQ(Call("FenceGetNumberofVertices"), -1);
  EXPECT_EQ(Call("FenceInOrOut", {Values({5, 5})}), -2);
  EXPECT_EQ(Vertex(0, 0), 0.0);

  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  EXPECT_EQ(Call("FenceIsActive"), 1);
  EXPECT_EQ(Call("FenceGetNumberofVertices"), 5);
  const double expected[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  for (int v = 0; v < 5; ++v) {
    EXPECT_EQ(Vertex(v, 0), expected[v][0]) << v;
    EXPECT_EQ(Vertex(v, 1), expected[v][1]) << v;
  }
  EXPECT_EQ(Vertex(2, 5), 0.0) << "xyz 5 names no coordinate";
  EXPECT_EQ(Vertex(5, 0), 0.0) << "past the last vertex";
  // The result is 1 inside, -1 outside and 0 on the outline itself: (100, 50) lies on the right
  // side and (0, 0) is a corner.
  const struct {
    double x, y;
    int32_t expected;
  } cases[] = {{50, 50, 1}, {150, 50, -1}, {-1, -1, -1}, {100, 50, 0}, {0, 0, 0}};
  for (const auto& t : cases) EXPECT_EQ(Call("FenceInOrOut", {Values({t.x, t.y})}), t.expected) << t.x;

  // An open outline is closed: four corners give five vertices.
  ASSERT_EQ(Call("FenceByUors", {Values({0, 0, 10, 0, 10, 10, 0, 10}), Variant::I4(4)}), 0);
  EXPECT_EQ(Call("FenceGetNumberofVertices"), 5);

  EXPECT_EQ(Call("FenceRemove"), 0);
  EXPECT_EQ(Call("FenceIsActive"), 0);
}

TEST_F(FenceMembers, MoreThan102PointsAreRefusedBeforeAnythingChanges) {
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  // 103 points, one more than the limit, with y alternating between 0 and 1. The square placed
  // before must survive the refusal, which its third vertex at x = 100 shows.
  std::vector<double> many;
  for (int i = 0; i < 103; ++i) many.insert(many.end(), {static_cast<double>(i), static_cast<double>(i % 2)});
  EXPECT_EQ(Call("FenceByUors", {Values(many), Variant::I4(103)}), -110);
  EXPECT_EQ(Call("FenceIsActive"), 1);
  EXPECT_EQ(Vertex(2, 0), 100.0) << "the old fence stands";
}

TEST_F(FenceMembers, DeletingTheContentsTakesExactlyTheElementsInside) {
  // The lines a TYPE scan walks, in file order.
  auto scanned = [&] {
    std::vector<int32_t> positions;
    // Every scan sets its criteria and starts over, so the second call to this lambda sees the
    // file as the deletion left it. The byte positions are halved to match the word positions in
    // at_.
    EXPECT_EQ(Call("LocateSetSearchCriteria", {Variant::Str("TYPE=3")}), 0);
    Call("LocateInitScan");
    while (Call("LocateNextElement") == 0) positions.push_back(Call("LocateGetFilePos") / 2);
    return positions;
  };
  EXPECT_EQ(scanned(), (std::vector<int32_t>{at_.inside, at_.inside2, at_.across, at_.outside}));
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  EXPECT_EQ(Call("FenceDeleteContents"), 0);
  // The crossing line starts inside at (50, 50) but ends at (150, 50), so the default lock leaves
  // it. Both remaining lines are still found at their old positions: deleting does not shift what
  // follows.
  EXPECT_EQ(scanned(), (std::vector<int32_t>{at_.across, at_.outside}));
  EXPECT_EQ(LinesOnDisk(), (std::vector<std::array<int32_t, 2>>{{50, 50}, {200, 200}}));
}

TEST_F(FenceMembers, OverlapAndOutsideLocksSelectByTheirRule) {
  // Lock 1 also takes the crossing line, so just the outer line is left. Lock 2 takes what lies
  // wholly outside, so the crossing line stays with the two inner ones.
  const struct {
    int32_t lock;
    std::vector<std::array<int32_t, 2>> left;
  } cases[] = {{1, {{200, 200}}}, {2, {{10, 10}, {60, 20}, {50, 50}}}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.lock);
    WriteDesign();
    Put(c_, "FenceLock", Variant::I4(t.lock));
    // The settings hold the lock one higher than the property: lock 1 is kept as 2, and lock 2 as
    // 3.
    EXPECT_EQ(Record()->Settings->FenceLock, t.lock + 1);
    ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
    EXPECT_EQ(Call("FenceDeleteContents"), 0);
    EXPECT_EQ(LinesOnDisk(), t.left);
  }
}

TEST_F(FenceMembers, CopyAndMoveTakeTheElementsInsideByTheDisplacement) {
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  // The displacement is the second point minus the first, here (1000, 0). The line at (60, 20)
  // gains a copy at (1060, 20), and the copies follow the existing lines in the file.
  EXPECT_EQ(Call("FenceCopyContents", {Values({0, 0}), Values({1000, 0})}), 0);
  EXPECT_EQ(LinesOnDisk(), (std::vector<std::array<int32_t, 2>>{
                               {10, 10}, {60, 20}, {50, 50}, {200, 200}, {1010, 10}, {1060, 20}}));
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  // Moved lines keep their place in the file order: (10, 10) becomes (10, 510) and is still first.
  // The copies at x = 1010 and 1060 lie beyond the square and stay put.
  EXPECT_EQ(Call("FenceMoveContents", {Values({0, 0}), Values({0, 500})}), 0);
  EXPECT_EQ(LinesOnDisk(), (std::vector<std::array<int32_t, 2>>{
                               {10, 510}, {60, 520}, {50, 50}, {200, 200}, {1010, 10}, {1060, 20}}));
}

TEST_F(FenceMembers, ScaleAndRotateWorkAboutTheBaseAndMayKeepTheOriginal) {
  Put(c_, "ActiveXScale", Variant::R8(2));
  Put(c_, "ActiveYScale", Variant::R8(2));
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  // The base (10, 10) stays fixed, so that line's start does not move, while (60, 20) goes to 10 +
  // 2 * 50 = 110 and 10 + 2 * 10 = 30. The final 0 replaces the originals. Sorting makes the check
  // independent of file order.
  EXPECT_EQ(Call("FenceScaleContents", {Values({10, 10}), Variant::I4(0)}), 0);
  std::vector<std::array<int32_t, 2>> lines = LinesOnDisk();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::array<int32_t, 2>>{{10, 10}, {50, 50}, {110, 30}, {200, 200}}));

  WriteDesign();
  Put(c_, "ActiveAngle", Variant::R8(90));
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  // A quarter turn about the origin sends (x, y) to (-y, x), so (60, 20) becomes (-20, 60). The
  // final 1 keeps the originals, which gives six lines.
  EXPECT_EQ(Call("FenceRotateContents", {Values({0, 0}), Variant::I4(1)}), 0);
  lines = LinesOnDisk();
  std::sort(lines.begin(), lines.end());
  // Turned copies beside the originals; the turn is exact to a unit.
  const std::vector<std::array<int32_t, 2>> expected{{-20, 60}, {-10, 10}, {10, 10}, {50, 50}, {60, 20}, {200, 200}};
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NEAR(lines[i][0], expected[i][0], 1) << i;
    EXPECT_NEAR(lines[i][1], expected[i][1], 1) << i;
  }
}

TEST_F(FenceMembers, TheFencePropertyStoresItsRangeAndPerformsUnderTheLock) {
  Put(c_, "Fence", Variant::I2(7));
  EXPECT_EQ(Get(c_, "Fence").value.i2(), 7);
  Put(c_, "Fence", Variant::I2(14));
  EXPECT_EQ(Get(c_, "Fence").value.i2(), 7) << "14 is not stored";
  Put(c_, "Fence", Variant::I2(-1));
  EXPECT_EQ(Get(c_, "Fence").value.i2(), 7);
  EXPECT_EQ(LinesOnDisk().size(), 4u) << "storing does nothing else";

  // Without a fence and with lock 0 nothing runs: the host hears why.
  Put(c_, "FenceOperation", Variant::I4(1));
  // Earlier events are dropped so that the error found below can come only from the next write to
  // Fence.
  EventsOf(c_).clear();
  Put(c_, "Fence", Variant::I2(4));
  const std::vector<FiredEvent> errors = EventsOf(c_, kKrtError);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().text, "No Fence Active");
  EXPECT_EQ(LinesOnDisk().size(), 4u);

  // Moving starts the interactive fence move, which waits for its points.
  Put(c_, "FenceLock", Variant::I4(4));
  Put(c_, "FenceOperation", Variant::I4(2));
  const platform::InvokeResult move = Put(c_, "Fence", Variant::I2(4));
  EXPECT_FALSE(move.error);
  EXPECT_EQ(Record()->Settings->FenceOperation, 10242);
  EXPECT_EQ(LinesOnDisk().size(), 4u);
  Put(c_, "FenceOperation", Variant::I4(1));

  // PassAll needs no fence: the whole file.
  Put(c_, "FenceLock", Variant::I4(4));
  // Operation 1 deletes, and writing 4 to Fence performs it. All four lines go, including the two
  // that the square would have left under the default lock.
  Put(c_, "Fence", Variant::I2(4));
  EXPECT_TRUE(LinesOnDisk().empty());
}

TEST_F(FenceMembers, AFenceOperationChangesTheColourOfWhatTheFenceHolds) {
  ASSERT_EQ(Put(c_, "ActiveColor", Variant::I4(5)).hr, platform::S_OK);
  Put(c_, "FenceOperation", Variant::I4(8));
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  Put(c_, "Fence", Variant::I2(4));
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  std::map<std::array<int32_t, 2>, int> colours;
  // The colour is the high byte of word 17. The two lines inside take the active colour 5, and the
  // crossing and outer lines keep 0.
  for (const FileElement& e : OfType(ReadDesign(path_), 3)) colours[{e.Long(18), e.Long(20)}] = e.words[17] >> 8;
  EXPECT_EQ(colours, (std::map<std::array<int32_t, 2>, int>{{{10, 10}, 5}, {{60, 20}, 5}, {{50, 50}, 0}, {{200, 200}, 0}}));
}

TEST_F(FenceMembers, TheSnapLockIsStoredButTheEngineTakesOnlyItsModes) {
  FileSettings* s = Record()->Settings;
  Put(c_, "SnapLock", Variant::I4(3));
  EXPECT_EQ(s->LocatedElement.SnapMode, 3);
  // The property and the engine's snap mode part here: 7 is kept and read back, but SnapMode stays
  // at the last mode it accepted, 3.
  Put(c_, "SnapLock", Variant::I4(7));
  EXPECT_EQ(Get(c_, "SnapLock").value.i4(), 7);
  EXPECT_EQ(s->LocatedElement.SnapMode, 3);
  // Without a file the setter does nothing.
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  Put(c_, "SnapLock", Variant::I4(2));
  EXPECT_EQ(Get(c_, "SnapLock").value.i4(), 7);
}

TEST_F(FenceMembers, TheFenceColourIsAnRgbOrItsElementsOwn) {
  // These parameters belong to the engine's display state, not to this control's record. The
  // colour and symbology given to FenceSetSymbology are checked in the record instead.
  DisplayParams& params = Engine().display.fence_params;
  EXPECT_EQ(Call("FenceSetColor", {Variant::I4(0x0000FF)}), 0);
  EXPECT_TRUE(params.Flags & display_flag::kUseRgb);
  EXPECT_EQ(params.Rgb, 0x0000FFu);
  EXPECT_EQ(Call("FenceSetColor", {Variant::I4(-1)}), 0);
  EXPECT_FALSE(params.Flags & display_flag::kUseRgb);

  // The arguments are colour, weight and style. Weight 3 and style 2 differ so that swapping them
  // would show.
  EXPECT_EQ(Call("FenceSetSymbology", {Variant::I4(0x00FF00), Variant::I4(3), Variant::I4(2)}), 0);
  EXPECT_EQ(Record()->FenceSymbology, 1);
  EXPECT_EQ(Record()->FenceRgb, 0x00FF00u);
  EXPECT_EQ(Record()->FenceWeight, 3);
  EXPECT_EQ(Record()->FenceStyle, 2);
}

TEST_F(FenceMembers, TheFenceIsDrawnInItsColourAndNotDrawnAgainOnceRemoved) {
  Put(c_, "Zoom", Variant::I2(7));
  const platform::ColorRef red = platform::RgbColor(255, 0, 0);
  // Counts pixels of exactly the fence's colour. The design itself must show none, which the first
  // check settles, or the later counts would prove nothing.
  auto reds = [&] {
    const std::vector<platform::ColorRef> pixels = Pixels(c_, 200, 100);
    return std::count(pixels.begin(), pixels.end(), red);
  };
  ASSERT_EQ(reds(), 0);
  EXPECT_EQ(Call("FenceSetColor", {Variant::I4(static_cast<int32_t>(red))}), 0);
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  EXPECT_GT(reds(), 20) << "the outline in the fence's own colour";
  Put(c_, "Zoom", Variant::I2(6));
  EXPECT_GT(reds(), 20) << "a redraw draws the fence again";
  EXPECT_EQ(Call("FenceRemove"), 0);
  EXPECT_EQ(reds(), 0);
  Put(c_, "Zoom", Variant::I2(6));
  EXPECT_EQ(reds(), 0) << "a removed fence is not drawn again";

  EXPECT_EQ(Call("FenceSetColor", {Variant::I4(-1)}), 0);
  // In the element's own colour the outline cannot be found by counting red, so the whole picture
  // is compared with the one taken before the fence was placed.
  const std::vector<platform::ColorRef> before = Pixels(c_, 200, 100);
  ASSERT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), 0);
  EXPECT_EQ(reds(), 0) << "back in the element's colour";
  EXPECT_NE(Pixels(c_, 200, 100), before);
}

TEST_F(FenceMembers, TheSelectionSetTogglesAndEmpties) {
  const int32_t master = Call("FileHandleGetHandle", {Variant::I4(0)});
  Call("SetFileHandleCurrentElement", {Variant::I4(master)});
  // The selection works on the current element, so the file handle is set first and then the byte
  // position, twice the word position of the line.
  Call("SetFilePosCurrentElement", {Variant::I4(2 * at_.inside)});
  SelectionSet* set = Record()->Selection;
  ASSERT_NE(set, nullptr);
  // Adding the same element again flips its mark from 1 to 0 but keeps its node. Removing it also
  // just clears the mark; the nodes go with SelectRemoveAll.
  EXPECT_EQ(Call("SelectAddCurrentElement"), 0);
  ASSERT_EQ(set->GetCount(), 1);
  EXPECT_EQ(set->GetNode(0)->Selected, 1);
  EXPECT_EQ(Call("SelectAddCurrentElement"), 0);
  ASSERT_EQ(set->GetCount(), 1) << "the entry stays";
  EXPECT_EQ(set->GetNode(0)->Selected, 0);
  EXPECT_EQ(Call("SelectAddCurrentElement"), 0);
  EXPECT_EQ(Call("SelectRemoveCurrentElement"), 0);
  EXPECT_EQ(set->GetCount(), 1);
  EXPECT_EQ(set->GetNode(0)->Selected, 0);
  EXPECT_EQ(Call("SelectRemoveAll"), 0);
  EXPECT_EQ(set->GetCount(), 0);
}

TEST_F(FenceMembers, MembersNeedAFileSaveTheColour) {
  Put(c_, "DesignFileFunction", Variant::I2(kVerbClose));
  for (const char* member : {"FenceIsActive", "FenceRemove", "FenceGetNumberofVertices", "FenceUpdate",
                             "FenceDeleteContents", "SelectRemoveAll", "SelectAddCurrentElement"})
    EXPECT_EQ(Call(member), kNoFileOpen) << member;
  EXPECT_EQ(Call("FenceByUors", {Square(), Variant::I4(5)}), kNoFileOpen);
  // Unlike the members above, setting the fence colour works without a file, and so does storing
  // FenceLock. Writing Fence is ignored, so it still reads 0.
  EXPECT_EQ(Call("FenceSetColor", {Variant::I4(-1)}), 0);
  Put(c_, "FenceLock", Variant::I4(2));
  EXPECT_EQ(Get(c_, "FenceLock").value.i4(), 2) << "stored without a file";
  Put(c_, "Fence", Variant::I2(5));
  EXPECT_EQ(Get(c_, "Fence").value.i2(), 0) << "ignored without a file";
}

}  // namespace
}  // namespace krt::control
