/*
 * Checks how a text gets into a design, from the split into lines through the placing and editing
 * tools to the elements written on disk. A placement test starts the tool, which takes its text
 * from a queued dialog answer or from the caller, then sends a motion and a click and reads the
 * element types back: 7 for a text node, 17 for a text. The motion has to precede the click,
 * because it is what fills the data point slot. Tests working on a design skip when the shared
 * data is absent.
 */
#include "engine/tools/text_placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/core/cell_placement.h"
#include "engine/core/file_settings.h"
#include "engine/core/locate_pass.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/elements/element_attributes.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/text_services.h"
#include "tests/tools/disk_elements.h"
#include "tests/support/text_edit_answers.h"
#include "tests/support/text_node_answers.h"
#include "tests/tools/placement_fixture.h"

namespace krt {
namespace {

using test::kSmallTestEnd;

class TextToolPlacement : public test::PlacementTest {
 protected:
  // Fixes size and angle so that results do not hang on what the design has stored. False means
  // the views could not be opened, and the caller must skip before touching the record.
  bool Ready(const std::string& name) {
    if (!OpenViews(name)) return false;
    ShowEmptyArea();
    FileSettings* s = Record()->Settings;
    s->ActiveWidth = s->ActiveHeight = 400;
    s->ActiveAngle = 0;
    return true;
  }
  // The text dialog's next answer: the text typed, then OK; the type it was asked for is kept.
  void AnswerDialog(const std::string& text) { test::TextNodeAnswers::Add(text); }
  // The kinds the dialogs were asked for, by their captions.
  std::vector<int> Asked() const {
    std::vector<int> kinds;
    // Any caption other than "Place Text" counts as 7, so the captions are told apart only this
    // far.
    for (const std::string& c : test::TextNodeAnswers::Captions()) kinds.push_back(c == "Place Text" ? 17 : 7);
    return kinds;
  }
  test::TextNodeAnswers answers_;
};

TEST_F(TextToolPlacement, SplitTextIntoLinesKeepsEveryLineAndCutsLongOnes) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // A newline at the end opens one more, empty line, and an empty text is still one line. A
  // carriage return stays in its line. Of the 300 characters 255 are kept and the other 45
  // dropped, not wrapped, so "y" is line two.
  const Case cases[] = {
      {"a\n", {"a", ""}},
      {"", {""}},
      {"a\r\nb", {"a\r", "b"}},
      {std::string(300, 'x') + "\ny", {std::string(255, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    EXPECT_EQ(SplitTextIntoLines(&lines, c.text), static_cast<int>(c.lines.size()));
    EXPECT_EQ(lines, c.lines);
  }
}


TEST_F(TextToolPlacement, ThreeDialogLinesPlaceANodeAndTheToolGoesOnAsPlaceTextNode) {
  if (!Ready("dialog-node.dgn")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 1;
  // Two answers are queued because the tool asks twice: once at the start, and again when repeat
  // mode starts it anew after the click.
  AnswerDialog("one\r\ntwo\r\nthree");
  AnswerDialog("again");
  ASSERT_EQ(StartPlaceText(event_), 0);
  EXPECT_EQ(Slots().Motion, &TextNodeDynamics);
  EXPECT_EQ(Record()->Pending.Id, 3);
  EXPECT_EQ(Record()->Pending.Kind, 1);
  EXPECT_EQ(Slots().DataPoint, nullptr) << "the first motion installs the data point";
  Move(20, 50);
  Click(20, 50);
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(written[0].type, 7);
  // The node comes first on disk and its three lines follow as texts of their own, which makes
  // four elements.
  for (int k = 1; k < 4; ++k) EXPECT_EQ(written[k].type, 17);
  EXPECT_EQ(DoneCodes(), std::vector<int>{7});
  EXPECT_EQ(Asked(), (std::vector<int>{17, 7})) << "then the text node dialog";
  EXPECT_EQ(Slots().Motion, &TextNodeDynamics);
}

TEST_F(TextToolPlacement, AGivenTextPlacesItsFirstLineOnce) {
  if (!Ready("given.dgn")) GTEST_SKIP() << "shared test data absent";
  Engine().tools.PlaceRepeatMode = 1;
  // One-shot wins over the repeat mode set above: after the click the data point slot is empty and
  // no second text is asked for.
  event_.OneShot = 1;
  ASSERT_EQ(StartPlaceText(event_, "first\nsecond"), 0);
  EXPECT_EQ(Slots().Motion, &TextDynamics);
  Move(20, 50);
  Click(20, 50);
  const std::vector<test::DiskElement> written = Written();
  // The text has two lines but only "first" is placed, as a plain text without a node.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].type, 17);
  EXPECT_EQ(DoneCodes(), std::vector<int>{17});
  EXPECT_EQ(Slots().DataPoint, nullptr) << "one-shot";
  EXPECT_TRUE(Asked().empty());
}

TEST_F(TextToolPlacement, AnEmptyTextMakesANodeOfOneEmptyLine) {
  if (!Ready("empty-node.dgn")) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(PlaceTextNodeByPoint(instance_, EmptyAt(20, 50), ""), 0);
  const std::vector<test::DiskElement> written = Written();
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].type, 7);
  EXPECT_EQ(written[1].type, 17);
}

TEST_F(TextToolPlacement, ArrowKeysScaleAndTurnTheActiveText) {
  if (!Ready("arrows.dgn")) GTEST_SKIP() << "shared test data absent";
  FileSettings* s = Record()->Settings;
  ASSERT_EQ(StartPlaceText(event_, "size"), 0);
  Move(20, 50);
  ASSERT_EQ(Slots().ArrowKeys, &ApplyTextKeyScaleRotation);
  s->ActiveWidth = 100;
  s->ActiveHeight = 200;
  // With true, key 38 raises the height alone, by a tenth: 200 becomes 220 while the width stays
  // 100.
  DispatchArrowKeyEvent(event_, 38, true);
  EXPECT_DOUBLE_EQ(s->ActiveWidth, 100);
  EXPECT_DOUBLE_EQ(s->ActiveHeight, 220);
  DispatchArrowKeyEvent(event_, 37, false);
  EXPECT_DOUBLE_EQ(s->ActiveAngle, 5);
  EXPECT_EQ(s->ArrowTransform, (std::array<double, 4>{1, 1, 1, 0})) << "the pending change is used up";
  // The angle wraps instead of going negative: two turns of 5 degrees take it from 5 to 0 and then
  // to 355.
  DispatchArrowKeyEvent(event_, 39, false);
  DispatchArrowKeyEvent(event_, 39, false);
  EXPECT_DOUBLE_EQ(s->ActiveAngle, 355);

  // One unit below the largest height the size field can hold, so growing it by a tenth must pass
  // the limit. The width of 100 would have had room, yet it is refused along with the height.
  const double tall = INT_MAX / kTextSizeFieldFactor - 1;
  s->ActiveHeight = tall;
  DispatchArrowKeyEvent(event_, 38, false);
  EXPECT_DOUBLE_EQ(s->ActiveWidth, 100) << "a height past the size field changes neither";
  EXPECT_DOUBLE_EQ(s->ActiveHeight, tall);

  // A width of 8 comes out as 10 although key 37 only turned the text before, so the handler also
  // lifts a width that is too small.
  s->ActiveWidth = 8;
  s->ActiveHeight = 200;
  DispatchArrowKeyEvent(event_, 37, false);
  EXPECT_DOUBLE_EQ(s->ActiveWidth, 10);
}

TEST_F(TextToolPlacement, AfterTheDialogTheFirstFourMotionsDrawNothing) {
  if (!Ready("quiet.dgn")) GTEST_SKIP() << "shared test data absent";
  AnswerDialog("quiet");
  ASSERT_EQ(StartPlaceText(event_), 0);
  // Taken after the start and before any motion, so each comparison below is against a view
  // without a dragged text.
  const std::vector<test::Pixel> blank = windows_[0].Inked();
  for (int i = 0; i < 4; ++i) {
    Move(20 + i, 50);
    EXPECT_TRUE(windows_[0].Inked() == blank) << "motion " << i + 1;
  }
  Move(30, 50);
  EXPECT_FALSE(windows_[0].Inked() == blank) << "the fifth draws in XOR";
}

TEST_F(TextToolPlacement, EditingATextIntoTwoLinesMakesANodeAtItsOrigin) {
  if (!Ready("edit.dgn")) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(PlaceTextByPoint(instance_, EmptyAt(20, 50), "old"), 0);
  // The new text is appended where the shared design ended, so the old end position is its
  // position.
  const int32_t old_position = kSmallTestEnd;
  ElementAttributes before;
  ASSERT_EQ(GetTextElementInfo(instance_, File(), old_position, &before), 0);
  const int undo_before = GetUndoJournal().UndoCount;

  // Edit Text locates with the instance's edit-locate mode: here one that looks in the master.
  Record()->EditLocateMode = kLocateInMaster;
  ASSERT_EQ(StartEditText(event_), 0);
  EXPECT_EQ(host_.Texts("prompt").back(), "Identify Element");
  {
    // An empty answer list makes the dialog cancel. The first click identifies the text and the
    // second accepts it; the block ends the list's life before the next one is set up.
    test::TextEditAnswers cancelled({});
    Click(25, 55);
    Click(25, 55);
  }
  EXPECT_EQ(Slots().Accept, &EditTextAccept) << "Cancel starts Edit Text again";
  EXPECT_EQ(Written().size(), 1u);

  {
    test::TextEditAnswers answers({"new\nlines"});
    Click(25, 55);
    Click(25, 55);
    EXPECT_EQ(test::TextEditAnswers::Shown(), std::vector<std::string>{"old"});
  }
  const std::vector<test::DiskElement> written = Written();
  // The old text stays in the file marked deleted, followed by the node and its two lines.
  ASSERT_EQ(written.size(), 4u);
  EXPECT_TRUE(written[0].deleted);
  EXPECT_EQ(written[1].type, 7);
  ElementAttributes after;
  ASSERT_EQ(GetTextElementInfo(instance_, File(), written[1].word, &after), 0);
  // At the same origin, to within the whole units the node stores.
  EXPECT_NEAR(after.TextOrigin.x, before.TextOrigin.x, 1.0);
  EXPECT_NEAR(after.TextOrigin.y, before.TextOrigin.y, 1.0);
  EXPECT_EQ(GetUndoJournal().UndoCount, undo_before + 1) << "one record";
  EXPECT_EQ(ReadUndoRecord(GetUndoJournal().UndoCount - 1).Kind, kUndoReplace);
  EXPECT_EQ(Slots().Accept, &EditTextAccept);

  UndoLastChange(instance_);
  const std::vector<test::DiskElement> undone = Written();
  ASSERT_GE(undone.size(), 1u);
  EXPECT_FALSE(undone[0].deleted) << "undo brings the old text back";
}

// The accept handler is called directly, with the located element filled in by hand, so the
// refusal is tested without any clicks.
TEST_F(TextToolPlacement, EditTextOfAReadOnlyDesignDeletesNothing) {
  if (!OpenViews("read-only-edit.dgn", kFileModeReadOnly)) GTEST_SKIP() << "shared test data absent";
  const std::vector<uint8_t> before = DiskBytes(path_);
  test::TextEditAnswers answers({"changed"});
  ASSERT_EQ(StartEditText(event_), 0);
  // The shared design's text, identified where the design holds it.
  Record()->Settings->LocatedElement.File = File();
  Record()->Settings->LocatedElement.ElementPosition = test::kSmallTestText;
  Record()->Settings->LocatedElement.Node = Master();
  EXPECT_NE(EditTextAccept(event_), 0);
  EXPECT_EQ(DiskBytes(path_), before);
  EXPECT_EQ(GetUndoJournal().UndoCount, 0);
}

}  // namespace
}  // namespace krt
