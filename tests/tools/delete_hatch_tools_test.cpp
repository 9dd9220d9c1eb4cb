/*
 * Runs the delete and hatch commands through key-ins, tool starts and clicks, then checks the
 * elements on disk, the undo journal and what the host was told. Except for the redline test,
 * which locates a line already in the design, the tests first place their own elements in an empty
 * area. Deleting sets a flag on an element and leaves it in the file, so Written() keeps its order
 * and length through deletion and undo.
 */
#include "engine/tools/delete_hatch_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/core/file_settings.h"
#include "engine/elements/current_element.h"
#include "engine/elements/selection_set.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/keyins.h"
#include "engine/tools/place_line.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/redline_files.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/undo_journal.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

// PlaceLines returns the file words that Select needs to load the same elements again.
class DeleteHatchTools : public test::PlacementTest {
 protected:
  // Vertical lines across the empty area at the pixel columns: their words on disk.
  std::vector<int32_t> PlaceLines(std::initializer_list<int> columns) {
    std::vector<int32_t> words;
    for (int x : columns) {
      // The count before placing is the index of the element about to be written. If nothing was
      // written, at() throws instead of giving a wrong word.
      const size_t before = Written().size();
      EXPECT_EQ(PlaceLineByPoints(instance_, EmptyAt(x, 10), EmptyAt(x, 90)), 0);
      words.push_back(Written().at(before).word);
    }
    // Drops whatever the placing reported, so later checks of commands and done codes see only the
    // tool under test.
    host_.Clear();
    return words;
  }
  // Loads the element into the file's current element, which AddCurrentElement then takes.
  // Repeated calls build up one set. A failed ASSERT here leaves only this helper, and the test
  // goes on.
  void Select(int32_t word) {
    CurrentElement* c = FileCurrentElement(Record());
    ASSERT_EQ(c->SetFromFilePosition(File(), word, Master()), 0);
    ASSERT_EQ(Record()->Selection->AddCurrentElement(), 0);
  }
  // Reads the disk anew on each call and gives one flag per element in file order, so the flags
  // line up with the order of placing.
  std::vector<bool> DeletedFlags() {
    std::vector<bool> flags;
    for (const test::DiskElement& e : Written()) flags.push_back(e.deleted);
    return flags;
  }
};

TEST_F(DeleteHatchTools, DeleteOfThreeSelectedElementsIsOneUndoStep) {
  if (!OpenOverEmptyArea("delete-set.dgn")) GTEST_SKIP() << "shared test data absent";
  const std::vector<int32_t> lines = PlaceLines({20, 50, 80});
  for (int32_t w : lines) Select(w);
  const int undo_before = GetUndoJournal().UndoCount;
  EXPECT_EQ(ProcessKeyin(instance_, "delete"), 0);
  EXPECT_EQ(DeletedFlags(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(host_.Texts("command").front(), "Delete Selection Set");
  // The whole set reports one done code, while the single-element tool reports one for each
  // deletion.
  EXPECT_EQ(DoneCodes(), std::vector<int>{kDeleteDone});
  EXPECT_EQ(Record()->Selection->GetCount(), 0);
  EXPECT_EQ(Record()->ToolCursor, kCursorDelete);
  EXPECT_EQ(Slots().Accept, nullptr) << "the tool ends with the set";

  // UndoCount counts records, not steps: three deletions add three records, yet a single undo
  // takes them back together.
  EXPECT_EQ(GetUndoJournal().UndoCount, undo_before + 3);
  UndoLastChange(instance_);
  EXPECT_EQ(DeletedFlags(), (std::vector<bool>{false, false, false})) << "one undo brings all three back";
}

TEST_F(DeleteHatchTools, DeleteElementStaysActiveAfterEachDeletion) {
  if (!OpenOverEmptyArea("delete-one.dgn")) GTEST_SKIP() << "shared test data absent";
  PlaceLines({20, 60});
  StartDeleteElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Delete Element"});
  EXPECT_EQ(Prompts().back(), "Define Element to Delete");
  EXPECT_EQ(Record()->ToolCursor, kCursorDelete);
  EXPECT_EQ(Record()->Pending.Id, 32832);
  EXPECT_EQ(Record()->Pending.Kind, 3);
  EXPECT_EQ(Record()->Pending.Mode, 2);
  EXPECT_EQ(Record()->CurrentCommand, kDeleteLocateCommand);

  // The lines run from row 10 to row 90, so row 50 at column 20 meets the first line and leaves
  // the one at column 60 alone.
  IdentifyAndAccept(20, 50);
  EXPECT_EQ(DeletedFlags(), (std::vector<bool>{true, false}));
  // The newest record is at UndoCount - 1.
  EXPECT_EQ(ReadUndoRecord(GetUndoJournal().UndoCount - 1).Kind, kUndoDelete);
  EXPECT_EQ(Slots().Accept, &DeleteAccept) << "the tool starts again";
  EXPECT_EQ(Slots().DataPoint, &StartIdentifyElement);
  // Works without another StartDeleteElement, because accepting the first element put the tool's
  // slots back.
  IdentifyAndAccept(60, 50);
  EXPECT_EQ(DeletedFlags(), (std::vector<bool>{true, true}));
  EXPECT_EQ(DoneCodes(), (std::vector<int>{kDeleteDone, kDeleteDone}));
}

TEST_F(DeleteHatchTools, AnElementOutsideTheWriteFileIsNotDeleted) {
  if (!OpenOverEmptyArea("delete-gate.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint8_t> before = DiskBytes(path_);
  // Read-only without a redline file: the start itself is refused.
  EXPECT_EQ(StartDeleteElementTool(event_), kRedlineRefused);
  Engine().dialogs.options.AskRedline = false;
  ASSERT_EQ(OpenRedlineFile(instance_, Engine().dialogs.options, nullptr), 0);
  // With the redline file open the start succeeds, so the refusal below comes from the accept
  // step, which looks at the file the element belongs to.
  ASSERT_EQ(StartDeleteElementTool(event_), 0);
  host_.Clear();
  // The master's own line, while the redline file is the one written.
  LocateInMaster(test::kSmallTestLine);
  EXPECT_EQ(DeleteAccept(event_), kRedlineNotWriteFile);
  EXPECT_EQ(host_.Texts("message").back(), "Element is not in the file being written");
  EXPECT_TRUE(DoneCodes().empty());
  EXPECT_EQ(DiskBytes(path_), before);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
  CloseRedlineFile(instance_);
}

TEST_F(DeleteHatchTools, HatchLocatesOnlyClosedElementsAndPlacesLinesAsOneStep) {
  if (!OpenOverEmptyArea("hatch.dgn")) GTEST_SKIP() << "shared test data absent";
  PlaceLines({10});
  // A closed block over columns 30 to 90 and rows 30 to 70, clear of the open line at column 10.
  ASSERT_EQ(PlaceBlockShapeByPoints(instance_, EmptyAt(30, 70), EmptyAt(90, 30)), 0);
  Record()->Settings->ActiveHatchAngle = 0;
  Record()->Settings->ActiveHatchSpacing = 400;
  host_.Clear();
  StartHatchElement(event_);
  EXPECT_EQ(host_.Texts("command"), std::vector<std::string>{"Hatch Element"});
  EXPECT_EQ(Prompts().back(), "Identify Element");
  EXPECT_EQ(Record()->ToolCursor, kCursorIdentify);
  EXPECT_EQ(Record()->CurrentCommand, kHatchLocateCommand);

  // The line is not found, so nothing is written.
  Click(10, 50);
  EXPECT_EQ(Prompts().back(), "Element Not Found");
  const size_t before = Written().size();
  const int undo_before = GetUndoJournal().UndoCount;
  // Column 30 is the block's left edge, so the click meets its outline.
  IdentifyAndAccept(30, 50);
  const std::vector<test::DiskElement> written = Written();
  // At least two hatch lines are needed, or a single undo would not show that they form one step.
  ASSERT_GT(written.size(), before + 1);
  for (size_t i = before; i < written.size(); ++i) {
    EXPECT_EQ(written[i].type, 3);
    ASSERT_EQ(written[i].vertices.size(), 2u);
    EXPECT_DOUBLE_EQ(written[i].vertices[0].y, written[i].vertices[1].y) << "lines at angle 0";
  }
  // Each hatch line has its own journal record, as with the deleted set above.
  EXPECT_EQ(GetUndoJournal().UndoCount, undo_before + static_cast<int>(written.size() - before));
  UndoLastChange(instance_);
  // Undoing a placement sets the deleted flag, the reverse of undoing a deletion, so the hatch
  // lines are still found on disk.
  for (size_t i = before; i < Written().size(); ++i) EXPECT_TRUE(Written()[i].deleted) << "one undo step";
  EXPECT_EQ(Slots().Accept, &HatchAccept);
}

}  // namespace
}  // namespace krt
