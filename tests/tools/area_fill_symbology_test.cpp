/*
 * Runs the area fill, fill removal and symbology extraction tools through the placement fixture
 * and checks what they leave in the design file, the host messages and the active settings. The
 * tests that fill a shape first place a red block and then change the active colour, so the colour
 * of a fill tells where it came from. LiveShape reads the elements back from disk, so those checks
 * see what was written.
 */
#include "engine/tools/fill_symbology_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/elements/current_element.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/place_line.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/undo_journal.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

// The two differ from each other and from -1, the mark for no fill, so the three fill outcomes
// can't be mistaken for one another.
constexpr int kRed = 3, kActive = 5;

class AreaFillSymbology : public test::PlacementTest {
 protected:
  FileSettings& Settings() { return *Record()->Settings; }
  // A red block over pixels (30, 30) to (90, 70), its left edge at column 30.
  void PlaceRedShape() {
    // A block takes the active colour at the moment it is placed, so red holds only around the
    // call. The switch afterwards makes the active colour (5) differ from the shape's own (3).
    Settings().ActiveColor = kRed;
    ASSERT_EQ(PlaceBlockShapeByPoints(instance_, EmptyAt(30, 70), EmptyAt(90, 30)), 0);
    Settings().ActiveColor = kActive;
    host_.Clear();
  }
  // The live shape on disk after the design's own elements: its fill (-1 none) and hole bit.
  struct Shape {
    int fill = -1;
    int hole = 0;
    int live = 0;
  };
  Shape LiveShape() {
    Shape shape;
    for (const test::DiskElement& e : Written()) {
      // Deleted elements are passed over, so only the current state counts. The fill and hole kept
      // are those of the last live shape, which is why live is counted too.
      if (e.type != 6 || e.deleted) continue;
      ++shape.live;
      CurrentElement c(instance_, File(), e.word, Master());
      int found = 0, colour = 0;
      c.GetAreaFill(&found, &colour);
      shape.fill = found ? colour : -1;
      shape.hole = c.GetSolidHole();
    }
    return shape;
  }
};

TEST_F(AreaFillSymbology, FillTypesGiveTheActiveColourTheElementsOwnOrNone) {
  // The order counts: each case acts on the shape the one before it left, so kFillNone comes last,
  // when there is a fill to take away.
  const struct {
    int type;
    int expected;
  } cases[] = {{kFillOutlined, kActive}, {kFillOpaque, kRed}, {kFillNone, -1}};
  if (!OpenOverEmptyArea("fill-types.dgn")) GTEST_SKIP() << "shared test data absent";
  PlaceRedShape();
  StartAreaFill(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Area Fill Element"});
  EXPECT_EQ(Prompts().back(), "Identify Element");
  EXPECT_EQ(Record()->ToolCursor, kCursorIdentify);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Settings().AreaFillType = c.type;
    // Column 30 is the block's left edge and row 50 lies midway between its rows 30 and 70, so the
    // click meets the line itself.
    IdentifyAndAccept(30, 50);
    const Shape shape = LiveShape();
    EXPECT_EQ(shape.live, 1);
    EXPECT_EQ(shape.fill, c.expected);
    EXPECT_EQ(shape.hole, 0);
    EXPECT_EQ(Slots().Accept, &AreaFillAccept) << "the tool starts again";
  }
}

TEST_F(AreaFillSymbology, AHoleAndItsFillAreOneUndoStep) {
  if (!OpenOverEmptyArea("fill-hole.dgn")) GTEST_SKIP() << "shared test data absent";
  PlaceRedShape();
  Settings().AreaFillArea = kAreaHole;
  Settings().AreaFillType = kFillOutlined;
  StartAreaFill(event_);
  IdentifyAndAccept(30, 50);
  Shape shape = LiveShape();
  EXPECT_EQ(shape.hole, 1);
  EXPECT_EQ(shape.fill, kActive);
  UndoLastChange(instance_);
  shape = LiveShape();
  EXPECT_EQ(shape.live, 1);
  EXPECT_EQ(shape.hole, 0) << "one undo takes the hole and the fill back";
  EXPECT_EQ(shape.fill, -1);
}

TEST_F(AreaFillSymbology, AreaFillRemoveTakesTheFillAway) {
  if (!OpenOverEmptyArea("fill-remove.dgn")) GTEST_SKIP() << "shared test data absent";
  PlaceRedShape();
  Settings().AreaFillType = kFillOpaque;
  StartAreaFill(event_);
  IdentifyAndAccept(30, 50);
  ASSERT_EQ(LiveShape().fill, kRed);
  host_.Clear();
  ASSERT_EQ(StartAreaFillRemoveTool(event_), 0);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Area Fill Remove Element"});
  IdentifyAndAccept(30, 50);
  EXPECT_EQ(LiveShape().fill, -1);
  EXPECT_EQ(Slots().Accept, &AreaFillRemoveAccept);
}

TEST_F(AreaFillSymbology, AFillOutsideTheWriteFileIsRefused) {
  if (!OpenOverEmptyArea("fill-gate.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  // Read before the redline file opens, so the later comparison covers the opening as well as the
  // refused fill.
  const std::vector<uint8_t> before = DiskBytes(path_);
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, nullptr), 0);
  StartAreaFill(event_);
  host_.Clear();
  LocateInMaster(test::kSmallTestShape);
  EXPECT_EQ(AreaFillAccept(event_), kRedlineNotWriteFile);
  EXPECT_EQ(host_.Texts("message").back(), "Element is not in the file being written");
  EXPECT_EQ(DiskBytes(path_), before);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  CloseRedlineFile(instance_);
}

TEST_F(AreaFillSymbology, ExtractSymbologyTakesTextSettingsOnlyFromTexts) {
  if (!OpenOverEmptyArea("extract.dgn")) GTEST_SKIP() << "shared test data absent";
  FileSettings& s = Settings();
  s.ActiveColor = 4, s.ActiveWeight = 2, s.ActiveStyle = 1;
  ASSERT_EQ(PlaceLineByPoints(instance_, EmptyAt(20, 10), EmptyAt(20, 90)), 0);
  s.ActiveWidth = s.ActiveHeight = 300, s.ActiveSpacing = 150, s.ActiveFont = 1, s.ActiveJustification = 7;
  ASSERT_EQ(PlaceTextNodeByPoint(instance_, EmptyAt(60, 50), "one\ntwo"), 0);
  int32_t node = 0;
  // Type 7 is a text node. Its word position is kept because the node is later located by
  // position, not by a click.
  for (const test::DiskElement& e : Written())
    if (e.type == 7) node = e.word;
  ASSERT_GT(node, 0);
  // Each setting now differs from what the line and the text node were placed with, so a match
  // afterwards can only come from extraction.
  s.ActiveColor = 0, s.ActiveWeight = 0, s.ActiveStyle = 0;
  s.ActiveWidth = s.ActiveHeight = 100, s.ActiveSpacing = 50, s.ActiveFont = 0, s.ActiveJustification = 2;
  host_.Clear();

  ASSERT_EQ(StartExtractSymbologyTool(event_), 0);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Extract Symbology"});
  EXPECT_EQ(Record()->CurrentCommand, kExtractSymbologyLocateCommand);
  IdentifyAndAccept(20, 50);
  EXPECT_EQ(std::vector<int>({s.ActiveColor, s.ActiveWeight, s.ActiveStyle}), std::vector<int>({4, 2, 1}));
  EXPECT_EQ(std::vector<double>({s.ActiveWidth, s.ActiveHeight, s.ActiveSpacing}),
            std::vector<double>({100, 100, 50}))
      << "a line leaves the text settings";
  EXPECT_EQ(s.ActiveFont, 0);
  EXPECT_EQ(s.ActiveJustification, 2);
  EXPECT_EQ(Slots().Accept, &ExtractSymbologyAccept);

  LocateInMaster(node);
  ExtractSymbologyAccept(event_);
  EXPECT_EQ(std::vector<double>({s.ActiveWidth, s.ActiveHeight, s.ActiveSpacing}),
            std::vector<double>({300, 300, 150}));
  EXPECT_EQ(s.ActiveFont, 1);
  EXPECT_EQ(s.ActiveJustification, 7);
}

}  // namespace
}  // namespace krt
