// The fence placement tools and the fence operations over a built design: lines inside, across
// and outside a square fence, a line string partly inside and a cell inside, in two views.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/attachments/reference_attach.h"
#include "engine/core/element_search.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/redraw.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/element_codes.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/keyins.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

using test::DiskElement;
using test::XY;
using Pairs = std::vector<std::pair<double, double>>;

// The fence square, design units; in the views' pixels (25, 75) to (75, 25).
constexpr double kLow[2] = {26000, 58000}, kHigh[2] = {28000, 60000};

// Builds a 2D line string's body, which starts at element word 18: the vertex count, then four
// words per vertex, x as a long at 1 + 4i and y as a long at 3 + 4i. Three points thus give 1 + 12
// = 13 words. The range is seeded from points[0], so the list must hold at least one point.
test::ElementSpec LineString2d(const std::vector<std::array<int32_t, 2>>& points) {
  test::ElementSpec s;
  s.type = 4;
  s.body.assign(1 + 4 * points.size(), 0);
  s.body[0] = static_cast<uint16_t>(points.size());
  std::array<int32_t, 6> range{points[0][0], points[0][1], 0, points[0][0], points[0][1], 0};
  for (size_t i = 0; i < points.size(); ++i) {
    test::DesignBuilder::PutLong(s.body, 1 + 4 * i, points[i][0]);
    test::DesignBuilder::PutLong(s.body, 3 + 4 * i, points[i][1]);
    // The z entries, range[2] and range[5], keep the zeros they were seeded with, as the points
    // have no z.
    range[0] = std::min(range[0], points[i][0]), range[1] = std::min(range[1], points[i][1]);
    range[3] = std::max(range[3], points[i][0]), range[4] = std::max(range[4], points[i][1]);
  }
  s.range = range;
  return s;
}

// Shared state for the fence tests. OpenFixture records in at_ the word at which each element
// starts, the operations change the file, and the helpers read the file back from disk and compare
// by those words. A test therefore checks what was written, not what is held in memory.
class FenceTools : public test::PlacementTest {
 protected:
  // The design written afresh, open read-write in both views over (25000, 57000)-(29000, 61000).
  void OpenFixture(const std::string& name) {
    // The order of these calls fixes the file order, which the tests rely on: pieces and copies
    // are expected in the order of their sources. The first line must stay first, because All()
    // reads from its word onwards.
    test::DesignBuilder b;
    at_.inside = b.Line2d(26200, 58200, 26800, 58800);
    at_.inside2 = b.Line2d(27000, 58500, 27800, 59500);
    // Starts outside the fence and ends inside it, crossing the right edge at x = 28000. The
    // direction matters, since the expected pieces keep it.
    at_.across = b.Line2d(29000, 59000, 27000, 59000);
    at_.outside = b.Line2d(25100, 57100, 25500, 57500);
    // Enters through the left edge at (26000, 59000); its other two vertices lie inside.
    at_.string = b.Element(LineString2d({{25500, 59000}, {26500, 59000}, {26500, 59500}}));
    test::ElementSpec cell = test::CellHeader(52, {26300, 59600, 0, 26600, 59800, 0}, false);
    // Up to its origin (words 42-45), inside the fence; its level mask holds level 1.
    cell.body.resize(28, 0);
    // Counts the words that follow word 18 in the whole cell. The header is 46 words and the two
    // component lines are 26 each, 52 together; 98 words less the 19 up to and including word 18
    // leaves 79. Adding a component or changing the header's length means changing this and the 52
    // given to CellHeader.
    cell.body[0] = 46 + 52 - 19;
    cell.body[4] = 1;
    // Body index 24 is element word 42, as the body starts at word 18. The origin (26450, 59700)
    // is the middle of the cell's range.
    test::DesignBuilder::PutLong(cell.body, 24, 26450);
    test::DesignBuilder::PutLong(cell.body, 26, 59700);
    at_.cell = b.Element(cell);
    // The components must come straight after their header, since the header's length covers the
    // words that follow it. Each is a diagonal of the cell's range.
    at_.component1 = b.Element(test::ComponentLine2d(26300, 59600, 26600, 59800));
    at_.component2 = b.Element(test::ComponentLine2d(26300, 59800, 26600, 59600));
    // Taken after the last element, so a word below it belongs to the fixture and a word at or
    // above it was written by the test.
    at_.end = b.EndWord();
    OpenDesign(b, name);
  }
  // The built design open read-write in both views.
  void OpenDesign(const test::DesignBuilder& b, const std::string& name) {
    // Separate from OpenFixture so that a test can bring a design of its own, such as a 3D one;
    // at_ then stays at zero and the helpers built on it do not apply. The function must return
    // void, because gtest's ASSERT macros return from it without a value.
    path_ = b.WriteTo(name);
    AllocateUndoJournal("64");
    InstanceRecord* r = Open(path_, kFileModeReadWrite);
    ASSERT_NE(r, nullptr);
    r->BackgroundColor = test::Canvas::kWhite;
    // Black on a white background, so that what is drawn in the active colour stands out as ink.
    r->Settings->ColorTables[kDrawingColors][r->Settings->ActiveColor] = {0, 0, 0};
    r->CurrentView = 0;
    // The loop below dereferences both views, so the second must exist before it runs.
    if (!r->Views[1]) r->Views[1] = std::make_unique<ViewRecord>(instance_, 1);
    for (int n = 0; n < 2; ++n) Bind(r->Views[static_cast<size_t>(n)].get(), n);
    CollectFileViews(instance_);
    event_.Instance = instance_;
    // Read after the open, so whatever opening the file writes belongs to the baseline and the
    // undo tests compare against the state the operations started from.
    before_ = DiskBytes(path_);
    // Drops what opening the file reported, so a test sees just the messages of its own steps.
    host_.Clear();
  }
  // Sets the fence without the placement tools. It also clears the host's records, so a count of
  // done codes taken later starts here; tests call it again to bring back a fence that has
  // followed its copies.
  void PlaceSquare() {
    const Point3d square[5] = {{kLow[0], kLow[1], 0}, {kHigh[0], kLow[1], 0}, {kHigh[0], kHigh[1], 0},
                               {kLow[0], kHigh[1], 0}, {kLow[0], kLow[1], 0}};
    ASSERT_EQ(PlaceFenceFromPoints(instance_, square, 5), 0);
    host_.Clear();
  }
  // Reads from the file on every call, so a result goes stale after the next operation. Components
  // are listed as elements of their own, beside their cell header.
  std::vector<DiskElement> All() { return test::DiskElementsFrom(path_, at_.inside); }
  // Whether each element written by the fixture is deleted, by its word.
  std::vector<std::pair<int32_t, bool>> Deleted() {
    std::vector<std::pair<int32_t, bool>> out;
    for (const DiskElement& e : All())
      if (e.word < at_.end) out.emplace_back(e.word, e.deleted);
    return out;
  }
  // The expected counterpart of Deleted(): the same elements in the same order, with true for the
  // words given. An empty list means that nothing of the fixture is deleted. A cell's components
  // have to be named along with its header.
  std::vector<std::pair<int32_t, bool>> DeletedOnly(std::initializer_list<int32_t> words) {
    std::vector<std::pair<int32_t, bool>> out;
    for (const DiskElement& e : All())
      if (e.word < at_.end)
        out.emplace_back(e.word, std::find(words.begin(), words.end(), e.word) != words.end());
    return out;
  }
  // The elements written after the fixture's own.
  std::vector<DiskElement> Appended() {
    std::vector<DiskElement> out;
    for (const DiskElement& e : All())
      if (e.word >= at_.end) out.push_back(e);
    return out;
  }
  // Drops z, so that vertices can be compared as plain x and y pairs.
  static Pairs Vertices(const DiskElement& e) {
    Pairs p;
    for (const Point3d& v : e.vertices) p.push_back(XY(v));
    return p;
  }
  // The buffer is made large enough for a full shared point list, then cut to the number of points
  // actually returned.
  std::vector<Point3d> FenceVertices() {
    std::vector<Point3d> points(kSharedPointListPoints);
    int count = 0;
    GetFencePoints(instance_, points.data(), static_cast<int>(points.size()), &count);
    points.resize(static_cast<size_t>(count));
    return points;
  }
  // Low x, y, z, then high x, y, z.
  std::array<double, 6> FenceBox() {
    std::array<double, 6> box{};
    GetFenceBox(instance_, box.data());
    return box;
  }

  // Word offsets into the design file, not indices: words.data() + at_.inside points at that
  // element's first word, and its coordinates start 18 words further on.
  struct {
    int inside = 0, inside2 = 0, across = 0, outside = 0, string = 0, cell = 0, component1 = 0, component2 = 0;
    int end = 0;
  } at_;
  std::vector<uint8_t> before_;
};

// ---- Placement -------------------------------------------------------------------------------

TEST_F(FenceTools, BlockFencePromptsForTwoCornersAndIsDrawnInBothViews) {
  OpenFixture("block-fence.dgn");
  EXPECT_EQ(StartBlockFence(event_), 0);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Place Fence"});
  // A pixel is 40 units and y runs downwards, so (25, 75) is x = 25000 + 25 * 40 = 26000 and y =
  // 61000 - 75 * 40 = 58000.
  Click(25, 75);
  Move(50, 50);
  EXPECT_FALSE(IsFenceActive(instance_)) << "not before the second corner";
  // Wipes what the drag drew, so the ink checked below comes from the second click onwards.
  for (auto& w : windows_) w.Clear();
  Click(75, 25);
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"Give First Corner Point", "Give Other Corner Point"}));
  EXPECT_EQ(DoneCodes(), std::vector<int>{kBlockFenceDone});
  EXPECT_EQ(Slots().DataPoint, nullptr) << "the tool ends after one fence";
  ASSERT_EQ(IsFenceActive(instance_), 1);
  EXPECT_EQ(FenceBox(), (std::array<double, 6>{kLow[0], kLow[1], 0, kHigh[0], kHigh[1], 0}));
  const auto inked = windows_[0].Inked();
  EXPECT_FALSE(inked.empty());
  EXPECT_EQ(windows_[1].Inked(), inked) << "the same fence in the second view";
  EXPECT_TRUE(windows_[0].IsInked(25, 50) && windows_[0].IsInked(50, 25)) << "its left and top edges";

  // The same four corners given as points make the same fence.
  const std::vector<Point3d> block = FenceVertices();
  // Four corners and the first one again.
  ASSERT_EQ(block.size(), 5u);
  // Passes four points, without the closing one, and still gets five back: the fence is closed for
  // the caller. PlaceSquare shows that an outline already closed is accepted too.
  PlaceFenceFromPoints(instance_, block.data(), 4);
  const std::vector<Point3d> given = FenceVertices();
  ASSERT_EQ(given.size(), block.size());
  for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(XY(given[i]), XY(block[i])) << i;
}

TEST_F(FenceTools, IrregularFenceDragsALineThenAShapeAndAResetFinishesIt) {
  OpenFixture("irregular-fence.dgn");
  StartIrregularFence(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Place Irregular Fence"});
  // The chain that holds the dragged outline. It is taken by reference, so each check below sees
  // the outline as last rebuilt by a move.
  ElementChain& band = Engine().tools.ToolElementA;
  Click(25, 75);
  Move(75, 75);
  ASSERT_GT(band.Count, 0);
  EXPECT_EQ(ElementType(LinkElement(&band)[0]), element_type::kLineString) << "two points: a line";
  Click(75, 75);
  Move(75, 25);
  EXPECT_EQ(ElementType(LinkElement(&band)[0]), element_type::kShape) << "three points: a closed shape";
  Click(75, 25);
  // Three points already make a shape, yet the tool goes on taking points until the reset.
  EXPECT_TRUE(DoneCodes().empty());
  Reset();
  EXPECT_EQ(DoneCodes(), std::vector<int>{kIrregularFenceDone});
  // One prompt at the start and one after each of the three clicks; the reset adds none.
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"Give First Data Point", "Give Next data Point/Reset to finish",
                                                 "Give Next data Point/Reset to finish",
                                                 "Give Next data Point/Reset to finish"}));
  ASSERT_EQ(IsFenceActive(instance_), 1);
  const InstanceRecord* r = Record();
  EXPECT_EQ(ElementType(LinkElement(r->FenceChain)[0]), element_type::kShape);
  const std::vector<Point3d> v = FenceVertices();
  EXPECT_EQ(v.size(), 4u) << "three points and the closing one";
  // The range is the box of the first two points, not of the outline.
  EXPECT_EQ(FenceBox(), (std::array<double, 6>{kLow[0], kLow[1], 0, kHigh[0], kLow[1], 0}));
}

TEST_F(FenceTools, CircleFenceFromCentreAndEdge) {
  OpenFixture("circle-fence.dgn");
  StartCircleFence(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Circle Fence"});
  // The centre is (27000, 59000) and the edge point (28000, 59000), which gives the radius of
  // 1000.
  Click(50, 50);
  Move(75, 50);
  Click(75, 50);
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"Define Center", "Give Point on Edge"}));
  EXPECT_EQ(DoneCodes(), std::vector<int>{kCircleFenceDone});
  ASSERT_EQ(IsFenceActive(instance_), 1);
  EXPECT_EQ(ElementType(LinkElement(Record()->FenceChain)[0]), element_type::kEllipse);
  // Inside the circle of radius 1000 about (27000, 59000): the line near its centre, not the far one.
  ASSERT_EQ(DeleteFenceContents(instance_, kFenceInside), 0);
  // Filled in file order. The first line's end (26200, 58200) is about 1131 from the centre, so it
  // stays although the square would hold it; the second line's farthest end is about 943 away, so
  // it goes.
  std::vector<bool> lines;
  for (const DiskElement& e : All())
    if (e.type == element_type::kLine && !e.component) lines.push_back(e.deleted);
  EXPECT_EQ(lines, (std::vector<bool>{false, true, false, false}));
}

// ---- Operations ------------------------------------------------------------------------------

TEST_F(FenceTools, DeleteInsideTakesExactlyTheInsideElementsAndOneUndoGivesTheBytesBack) {
  OpenFixture("delete-inside.dgn");
  PlaceSquare();
  ASSERT_EQ(DeleteFenceContents(instance_, kFenceInside), 0);
  // The components carry the deleted flag too, although the cell counts as one element in the done
  // codes and the journal.
  EXPECT_EQ(Deleted(), DeletedOnly({at_.inside, at_.inside2, at_.cell, at_.component1, at_.component2}));
  EXPECT_EQ(DoneCodes(), (std::vector<int>{kFenceDelete, kFenceDelete, kFenceDelete})) << "once per element";
  // Three entries, but the single undo below takes all of them back because they form one group.
  EXPECT_EQ(GetUndoJournal().UndoCount, 3);
  UndoLastChange(instance_);
  EXPECT_EQ(DiskBytes(path_), before_);
}

TEST_F(FenceTools, ClipDeleteLeavesTheOutsidePartsAndDeletesTheCellWhole) {
  OpenFixture("delete-clip.dgn");
  PlaceSquare();
  ASSERT_EQ(DeleteFenceContents(instance_, kFenceClip), 0);
  EXPECT_EQ(Deleted(), DeletedOnly({at_.inside, at_.inside2, at_.across, at_.string, at_.cell, at_.component1,
                                    at_.component2}));
  // What remains of a cut element is appended as a new line string, even when the source was a
  // plain line. The line is cut at x = 28000 and the line string at x = 26000.
  std::vector<Pairs> pieces;
  for (const DiskElement& e : Appended()) {
    EXPECT_EQ(e.type, element_type::kLineString);
    pieces.push_back(Vertices(e));
  }
  // From the outside end to the crossing point.
  EXPECT_EQ(pieces, (std::vector<Pairs>{{{29000, 59000}, {28000, 59000}}, {{25500, 59000}, {26000, 59000}}}));
  UndoLastChange(instance_);
  EXPECT_EQ(DiskBytes(path_), before_) << "one undo brings the whole line back";
}

TEST_F(FenceTools, ClipCopyWritesTheInsidePartMovedAndLeavesTheLineString) {
  OpenFixture("copy-clip.dgn");
  PlaceSquare();
  // The copies move by the difference of the two points, here 10000 in x. The part of the crossing
  // line from 28000 to 27000 therefore lands at 38000 to 37000.
  ASSERT_EQ(CopyFenceContents(instance_, kFenceClip, {0, 0, 0}, {10000, 0, 0}), 0);
  EXPECT_EQ(Deleted(), DeletedOnly({}));
  std::vector<Pairs> strings;
  for (const DiskElement& e : Appended())
    if (e.type == element_type::kLineString) strings.push_back(Vertices(e));
  // Each piece starts at the crossing or the source's first inside point and keeps the source's
  // direction.
  EXPECT_EQ(strings, (std::vector<Pairs>{{{38000, 59000}, {37000, 59000}},
                                         {{36000, 59000}, {36500, 59000}, {36500, 59500}}}));
  // The wholly inside lines and the cell are copied whole.
  int lines = 0, cells = 0;
  for (const DiskElement& e : Appended()) {
    lines += e.type == element_type::kLine && !e.component;
    cells += e.type == element_type::kCellHeader;
  }
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(cells, 1);
  // The fence goes with what it copied; its range is the box of its first two points.
  EXPECT_EQ(FenceBox(), (std::array<double, 6>{kLow[0] + 10000, kLow[1], 0, kHigh[0] + 10000, kLow[1], 0}));
}

TEST_F(FenceTools, RotateWithTheCopyFlagKeepsTheElementsAndAddsTurnedCopies) {
  OpenFixture("rotate-copy.dgn");
  PlaceSquare();
  Record()->Settings->ActiveAngle = 90;
  ASSERT_EQ(RotateFenceContents(instance_, kFenceInside, {27000, 59000, 0}, 1), 0);
  EXPECT_EQ(Deleted(), DeletedOnly({}));
  std::vector<Pairs> lines;
  for (const DiskElement& e : Appended())
    if (e.type == element_type::kLine && !e.component) lines.push_back(Vertices(e));
  // A quarter turn anticlockwise about (27000, 59000): the offset (dx, dy) becomes (-dy, dx). For
  // (26200, 58200) the offset (-800, -800) turns into (800, -800), giving (27800, 58200).
  const std::vector<Pairs> turned{{{27800, 58200}, {27200, 58800}}, {{27500, 59000}, {26500, 59800}}};
  // Fatal, because the loop below indexes lines by the size of turned.
  ASSERT_EQ(lines.size(), turned.size());
  // The turn is exact to a unit.
  for (size_t i = 0; i < turned.size(); ++i)
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_NEAR(lines[i][k].first, turned[i][k].first, 1) << i;
      EXPECT_NEAR(lines[i][k].second, turned[i][k].second, 1) << i;
    }
  EXPECT_EQ(Record()->Settings->ActiveAngle, 90) << "the active angle is kept";
}

TEST_F(FenceTools, ChangeColourIsOneEntryPerElementInOneUndoGroup) {
  OpenFixture("change-colour.dgn");
  PlaceSquare();
  Record()->Settings->ActiveColor = 5;
  ASSERT_EQ(PerformFenceOperation(instance_, kFenceChangeColor, kFenceInside), 0);
  std::vector<std::pair<int32_t, int>> colours;
  const std::vector<uint16_t> words = test::DiskWords(path_);
  // The colour is the high byte of element word 17, hence the shift by 8. The two lines not inside
  // the fence must still show 0.
  for (int32_t at : {at_.inside, at_.inside2, at_.across, at_.outside}) colours.emplace_back(at, words[at + 17] >> 8);
  EXPECT_EQ(colours, (std::vector<std::pair<int32_t, int>>{{at_.inside, 5}, {at_.inside2, 5}, {at_.across, 0},
                                                          {at_.outside, 0}}));
  EXPECT_EQ(GetUndoJournal().UndoCount, 3) << "the two lines and the cell, one entry each";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadUndoRecord(i).Kind, kUndoModify);
  // Undo works by group, so a shared group is what lets one call restore all three elements.
  EXPECT_EQ(ReadUndoRecord(0).Group, ReadUndoRecord(2).Group);
  UndoLastChange(instance_);
  EXPECT_EQ(DiskBytes(path_), before_);
}

TEST_F(FenceTools, EntireFileNeedsNoFence) {
  OpenFixture("entire-file.dgn");
  ASSERT_EQ(IsFenceActive(instance_), 0);
  ASSERT_EQ(DeleteFenceContents(instance_, kFencePassAll), 0);
  for (const auto& [word, deleted] : Deleted()) EXPECT_TRUE(deleted) << word;
  // Four lines, the line string and the cell. The loop above shows that the two components are
  // deleted as well, without done codes of their own.
  EXPECT_EQ(DoneCodes().size(), 6u);
}

TEST_F(FenceTools, TheMoveToolRepeatsAtEachPointWithTheFenceFollowing) {
  OpenFixture("move-tool.dgn");
  PlaceSquare();
  // For a move this call only starts the tool; the contents change at the points clicked
  // afterwards.
  ASSERT_EQ(PerformFenceOperation(instance_, kFenceMove, kFenceInside), 0);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Move Fence Contents"});
  Click(50, 50);
  Move(60, 50);
  EXPECT_GT(Engine().tools.ToolElementA.Count, 0) << "the fence dragged";
  Click(60, 50);
  // Each click moves by the distance from the previous point, 10 pixels or 400 units, not from the
  // first origin. No new prompt appears between the two moves.
  Click(70, 50);
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"Define Origin", "Define Distance"}));
  const std::vector<uint16_t> words = test::DiskWords(path_);
  // Word 18 holds the x of the line's first end. The element is rewritten at its old word, so at_
  // still finds it after a move.
  EXPECT_EQ(GetElementLong(words.data() + at_.inside, 18), 26200 + 800) << "moved twice by 400";
  EXPECT_EQ(GetElementLong(words.data() + at_.across, 18), 29000) << "the fence followed, still over the line";
  EXPECT_EQ(FenceBox(), (std::array<double, 6>{kLow[0] + 800, kLow[1], 0, kHigh[0] + 800, kLow[1], 0}));
  Reset();
  EXPECT_EQ(Prompts().back(), "Define Origin") << "the reset starts again";
  EXPECT_EQ(IsFenceActive(instance_), 1);

  // Copy repeats the same way.
  ASSERT_EQ(PerformFenceOperation(instance_, kFenceCopy, kFenceInside), 0);
  EXPECT_EQ(host_.Texts("command").back(), "Copy Fence Contents");
  // The baseline for the copies, counted after the moves.
  const size_t appended = Appended().size();
  Click(50, 50);
  Click(50, 60);
  EXPECT_EQ(Appended().size(), appended + 5) << "two lines and a three-element cell";
  EXPECT_EQ(FenceBox()[1], kLow[1] - 400);
  Click(50, 70);
  // The fence now spans y 57600 to 59600 and covers the new line copies as well as the lines they
  // came from, so the second point need not add just five again.
  EXPECT_GT(Appended().size(), appended + 5) << "again from the moved fence";
  EXPECT_EQ(FenceBox()[1], kLow[1] - 800);
}

TEST_F(FenceTools, TheRotateToolTurnsTheContentsAboutEachOriginAndStartsAgain) {
  OpenFixture("rotate-tool.dgn");
  PlaceSquare();
  Record()->Settings->ActiveAngle = 90;
  ASSERT_EQ(PerformFenceOperation(instance_, kFenceRotate, kFenceInside), 0);
  Move(55, 55);
  EXPECT_GT(Engine().tools.ToolElementA.Count, 0) << "the turned fence follows the pointer";
  // Turns about (27000, 59000), the same pivot as in the copy test, so the first line's start
  // again lands at (27800, 58200).
  Click(50, 50);
  // The second command text and prompt come from the tool starting itself again after the turn.
  EXPECT_EQ(host_.Texts("command"), (std::vector<std::string>{"Rotate Fence", "Rotate Fence"}));
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"Define Origin", "Define Origin"}));
  const std::vector<uint16_t> words = test::DiskWords(path_);
  EXPECT_NEAR(GetElementLong(words.data() + at_.inside, 18), 27800, 1);
  EXPECT_NEAR(GetElementLong(words.data() + at_.inside, 20), 58200, 1);
  EXPECT_EQ(Appended().size(), 0u) << "turned in place without the copy flag";
  Reset();
  EXPECT_EQ(Slots().DataPoint, nullptr) << "a reset ends it";
  EXPECT_EQ(IsFenceActive(instance_), 1);
}

TEST_F(FenceTools, OnlyTheWriteFilesElementsChangeButCopiesComeFromAnyFile) {
  OpenFixture("gate.dgn");
  PlaceSquare();
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, nullptr), 0);
  host_.Clear();
  // Returns 0 although nothing is deleted, so a zero result does not show that an element was
  // changed.
  ASSERT_EQ(DeleteFenceContents(instance_, kFenceInside), 0);
  EXPECT_TRUE(DoneCodes().empty()) << "the master's elements stay while redlining";
  EXPECT_EQ(DiskBytes(path_), before_);
  ASSERT_EQ(CopyFenceContents(instance_, kFenceInside, {0, 0, 0}, {100, 0, 0}), 0);
  // The redline file is seeded from the design here: the three inside elements of each are copied.
  EXPECT_EQ(DoneCodes().size(), 6u) << "copied into the redline file";
  EXPECT_EQ(DiskBytes(path_), before_);
  CloseRedlineFile(instance_);
}

TEST_F(FenceTools, CopyTakesAReferencesElementsWhereTheyAreDrawnInTheMaster) {
  // The attachment adds (26000, 58000) to these coordinates. The first line becomes (26100, 58100)
  // to (26500, 58100), inside; the last becomes (27500, 59000) to (28500, 59000), which crosses x
  // = 28000.
  test::DesignBuilder part;
  part.Line2d(100, 100, 500, 100);
  part.Line2d(5000, 5000, 5400, 5000);  // outside the fence once placed
  part.Line2d(1500, 1000, 2500, 1000);  // across its right edge
  const std::string reference = part.WriteTo("ref-part.dgn");
  OpenFixture("ref-master.dgn");
  ASSERT_EQ(AttachReferenceFromText(instance_, ("FILE=" + reference + ",XYZOFFSET=26000,58000,0").c_str(), 0), 0);
  // Drawn once, as a user sees it before fencing it.
  UpdateView(instance_, nullptr);
  PlaceSquare();
  ASSERT_EQ(CopyFenceContents(instance_, kFenceInside, {0, 0, 0}, {10000, 0, 0}), 0);
  std::vector<Pairs> lines;
  for (const DiskElement& e : Appended())
    if (e.type == element_type::kLine && !e.component) lines.push_back(Vertices(e));
  EXPECT_EQ(lines, (std::vector<Pairs>{{{36200, 58200}, {36800, 58800}},
                                       {{37000, 58500}, {37800, 59500}},
                                       {{36100, 58100}, {36500, 58100}}}))
      << "the master's two inside lines, then the reference's line in master coordinates";
  EXPECT_EQ(DoneCodes().size(), 4u) << "the cell as well";

  // With reference files switched off the reference's elements are not the fence's.
  Record()->ReferenceOptions[1] = 0;
  PlaceSquare();  // the fence followed the copies
  ASSERT_EQ(CopyFenceContents(instance_, kFenceInside, {0, 0, 0}, {0, 10000, 0}), 0);
  // The master's two lines and its cell; the reference's line has dropped out of the count.
  EXPECT_EQ(DoneCodes().size(), 3u);

  // The clip lock cuts the reference's line where the fence crosses it in the master.
  Record()->ReferenceOptions[1] = 1;
  PlaceSquare();
  // Earlier copies are in the file already, so the loop below starts at this index to look at the
  // last copy alone.
  const size_t written = Appended().size();
  ASSERT_EQ(CopyFenceContents(instance_, kFenceClip, {0, 0, 0}, {0, -10000, 0}), 0);
  std::vector<Pairs> pieces;
  const std::vector<DiskElement> appended = Appended();
  for (size_t i = written; i < appended.size(); ++i)
    if (appended[i].type == element_type::kLineString) pieces.push_back(Vertices(appended[i]));
  // Searched for rather than compared as a list, since the master's own crossing line and line
  // string leave pieces here too. The cut runs from 27500 to the fence's edge at 28000, moved down
  // by 10000 from y = 59000.
  EXPECT_NE(std::find(pieces.begin(), pieces.end(), Pairs{{27500, 49000}, {28000, 49000}}), pieces.end());
}

TEST_F(FenceTools, ACopyFromA3dReferenceIsNoElementOfA2dDesign) {
  test::DesignBuilder solid(true);
  // Once placed, this line lies well inside the fence, so its absence from the copies comes from
  // its dimension and not from its position.
  solid.Line3d({100, 100, 0}, {500, 100, 0});
  const std::string solid_path = solid.WriteTo("ref-solid.dgn");
  OpenFixture("flat-master.dgn");
  ASSERT_EQ(AttachReferenceFromText(instance_, ("FILE=" + solid_path + ",XYZOFFSET=26000,58000,0").c_str(), 0), 0);
  UpdateView(instance_, nullptr);
  PlaceSquare();
  ASSERT_EQ(CopyFenceContents(instance_, kFenceInside, {0, 0, 0}, {10000, 0, 0}), 0);
  size_t lines = 0;
  for (const DiskElement& e : Appended()) lines += e.type == element_type::kLine && !e.component;
  EXPECT_EQ(lines, 2u) << "the master's two inside lines only";
}

TEST_F(FenceTools, ACopyFromA2dReferenceIntoA3dDesignIsRebuiltIn3d) {
  test::DesignBuilder flat;
  flat.Line2d(100, 100, 500, 100);
  // An ellipse is not rebuilt in 3D, so it is not copied: its 2D words would be misread.
  test::ElementSpec ellipse;
  ellipse.type = element_type::kEllipse;
  ellipse.range = {200, 200, 0, 400, 400, 0};
  // Indexed by element word for the setters, so the first 18 entries stand for the header and are
  // left out when the body is assigned below.
  std::vector<uint16_t> fields(36, 0);
  SetElementDouble(fields.data(), 18, 100);  // the two axes; no rotation
  SetElementDouble(fields.data(), 22, 100);
  // Placed at (26300, 58300) with a radius of 100, the ellipse is inside the fence and would be
  // copied if position alone decided.
  SetElementDouble(fields.data(), 28, 300);  // the centre
  SetElementDouble(fields.data(), 32, 300);
  ellipse.body.assign(fields.begin() + 18, fields.end());
  flat.Element(ellipse);
  const std::string flat_path = flat.WriteTo("ref-flat.dgn");
  test::DesignBuilder master(true);
  // Used in place of at_.end, as this test does not go through OpenFixture. The master has no
  // elements of its own, so everything from this word on was written by the copy.
  const int end = master.EndWord();
  OpenDesign(master, "solid-master.dgn");
  ASSERT_EQ(AttachReferenceFromText(instance_, ("FILE=" + flat_path + ",XYZOFFSET=26000,58000,0").c_str(), 0), 0);
  UpdateView(instance_, nullptr);
  PlaceSquare();
  ASSERT_EQ(CopyFenceContents(instance_, kFenceInside, {0, 0, 0}, {10000, 0, 0}), 0);
  const std::vector<DiskElement> written = test::DiskElementsFrom(path_, end);
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(written[0].type, element_type::kLine);
  const std::vector<uint16_t> words = test::DiskWords(path_);
  std::vector<int32_t> ends;
  // A 3D vertex takes three longs where a 2D one takes two, so the second end starts at word 24
  // instead of 22. Copying the 2D words unchanged would put the second x where the first z
  // belongs.
  for (int i = 0; i < 6; ++i) ends.push_back(GetElementLong(words.data() + written[0].word, 18 + 2 * i));
  EXPECT_EQ(ends, (std::vector<int32_t>{36100, 58100, 0, 36500, 58100, 0})) << "x, y and z of both ends";
}

}  // namespace
}  // namespace krt
