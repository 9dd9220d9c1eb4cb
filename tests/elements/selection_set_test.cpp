// The selection set keeps copies of the located elements, toggles them when added again, and
// prepares the operation bits of the selected ones for the manipulation tools.
#include <gtest/gtest.h>

#include "engine/core/design_writer.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/selection_set.h"
#include "tests/elements/current_element_canvas.h"

namespace krt {
namespace {

constexpr platform::ColorRef kHandle = platform::RgbColor(0, 200, 0);

// The fixture shares its name with the class under test, so inside it the plain name SelectionSet
// means the fixture. The tests therefore write krt::SelectionSet for the engine's class.
class SelectionSet : public test::CurrentElementEdit {
 protected:
  krt::SelectionSet* Set() { return Record()->Selection; }
  // Makes the element at the position the file's located element and adds it.
  int Add(int position) {
    // AddCurrentElement takes no position and works on the file's current element, so the current
    // element has to be set first.
    Current(position);
    return Set()->AddCurrentElement();
  }
};

TEST_F(SelectionSet, AddingAgainTogglesTheEntry) {
  int at = Line(10, 90, 50);
  ASSERT_NE(Set(), nullptr);
  // Clearing after the line is placed means the handle pixels read below come from the addition,
  // not from anything drawn before it.
  back_.Clear();
  ASSERT_EQ(Add(at), 0);
  EXPECT_EQ(Set()->GetCount(), 1);
  ASSERT_NE(Set()->GetNode(0), nullptr);
  EXPECT_EQ(Set()->GetNode(0)->Selected, 1);
  EXPECT_EQ(Set()->GetNode(0)->WordPosition, at);
  // Each handle is the outline of a block 3 pixels about its point.
  EXPECT_EQ(back_.At(7, 50), kHandle) << "a handle at the line's start";
  // The line ends at x 90, so the right edge of its handle block stands at 90 + 3 = 93, as the
  // left edge of the other stands at 10 - 3 = 7.
  EXPECT_EQ(back_.At(93, 50), kHandle);

  ASSERT_EQ(Add(at), 0);
  EXPECT_EQ(Set()->GetCount(), 1);
  EXPECT_EQ(Set()->GetNode(0)->Selected, 0);
  EXPECT_EQ(back_.At(7, 50), test::kBlack) << "the handles went with the selection";
  // A deselected entry refuses a reload with the same code as an index past the end, which is
  // tried on index 1 below.
  EXPECT_EQ(Set()->ReloadNode(0), kSelectionEntryNotSelected);

  ASSERT_EQ(Add(at), 0);
  EXPECT_EQ(Set()->GetNode(0)->Selected, 1);
  EXPECT_EQ(Set()->ReloadNode(0), 0);
  EXPECT_EQ(Set()->ReloadNode(1), kSelectionEntryNotSelected);
  EXPECT_EQ(Set()->GetNode(1), nullptr);
}

TEST_F(SelectionSet, SeventeenAdditionsDoubleTheCapacity) {
  for (int i = 0; i < 17; ++i) {
    // Each line has its own height and so its own position in the file; adding one position again
    // would toggle an entry and the count would not grow.
    ASSERT_EQ(Add(Line(10, 90, 2 + i)), 0) << i;
    // The index runs from 0, so i = 15 is the sixteenth addition and still fits in 16, while i =
    // 16 is the seventeenth and brings 32.
    EXPECT_EQ(Set()->GetCapacity(), i < 16 ? 16 : 32) << i;
  }
  EXPECT_EQ(Set()->GetCount(), 17);
}

TEST_F(SelectionSet, RemovingDeselectsAndRemoveAllEmpties) {
  int a = Line(10, 90, 50), b = Line(10, 90, 30);
  ASSERT_EQ(Add(a), 0);
  ASSERT_EQ(Add(b), 0);
  Current(a);
  EXPECT_EQ(Set()->RemoveCurrentElement(), 0);
  // Removing clears the entry's mark but leaves it in its place, so the indexes of the other
  // entries hold.
  EXPECT_EQ(Set()->GetCount(), 2);
  EXPECT_EQ(Set()->GetNode(0)->Selected, 0);
  EXPECT_EQ(Set()->Find(), 0) << "a deselected entry is still found";
  int c = Line(10, 90, 10);
  Current(c);
  EXPECT_EQ(Set()->RemoveCurrentElement(), kNotInSelection);

  // Rows run down the canvas while design heights run up: the line at height 30 shows at row 70.
  // Its handle must outlast the removal of the line at height 50.
  EXPECT_EQ(back_.At(7, 70), kHandle);
  EXPECT_EQ(back_.At(7, 50), test::kBlack);
  EXPECT_EQ(Set()->RemoveAll(), 0);
  EXPECT_EQ(Set()->GetCount(), 0);
  EXPECT_EQ(back_.At(7, 70), test::kBlack);
}

TEST_F(SelectionSet, AnElementThatCannotBeReadLeavesTheSetAsItWas) {
  int at = Line(10, 90, 50);
  ASSERT_EQ(Add(at), 0);
  CurrentElement* c = FileCurrentElement(Record());
  // Emptying the file's current element leaves nothing for the set to copy. The addition must fail
  // before it touches the count or the existing entry.
  c->Clear();
  EXPECT_LT(Set()->AddCurrentElement(), 0);
  EXPECT_EQ(Set()->GetCount(), 1);
}

// Each operation runs from no bits and from all five, so a bit it sets, clears or leaves alone can
// be told apart. The two expected values agree in every row: the result does not depend on what an
// earlier operation left.
TEST_F(SelectionSet, PrepareSetsAndClearsTheBitsOfSelectedEntries) {
  using namespace chain_flag;
  const uint16_t all = kActiveSymbology | kApplyAngle | kVertexEdit | kNoOffset | kManipulate;
  struct Case {
    int (krt::SelectionSet::*prepare)();
    uint16_t from_none, from_all;
  } cases[] = {
      {&krt::SelectionSet::PrepareRotate, kApplyAngle | kVertexEdit | kNoOffset,
       kApplyAngle | kVertexEdit | kNoOffset},
      {&krt::SelectionSet::PrepareScale, kApplyAngle | kVertexEdit | kNoOffset | kManipulate,
       kApplyAngle | kVertexEdit | kNoOffset | kManipulate},
      {&krt::SelectionSet::PrepareMove, kVertexEdit, kVertexEdit},
      {&krt::SelectionSet::PrepareCopy, 0, 0},
      {&krt::SelectionSet::PrepareScaleRotateMove, kApplyAngle | kVertexEdit,
       kApplyAngle | kVertexEdit},
  };
  int a = Line(10, 90, 50), b = Line(10, 90, 30);
  ASSERT_EQ(Add(a), 0);
  ASSERT_EQ(Add(b), 0);
  ASSERT_EQ(Add(b), 0);  // deselected: its bits stay
  ElementChain* selected = Set()->GetNode(0);
  ElementChain* other = Set()->GetNode(1);
  const uint16_t kept = kActiveLevel | kShownDynamic;  // bits no operation names
  for (const Case& c : cases) {
    for (uint16_t start : {uint16_t{0}, all}) {
      // The top four bits stay as the set made them, and the comparisons below mask them out with
      // 0x0FFF.
      selected->Flags = static_cast<uint16_t>((selected->Flags & 0xF000) | start | kept);
      other->Flags = static_cast<uint16_t>((other->Flags & 0xF000) | start);
      EXPECT_EQ((Set()->*c.prepare)(), 0);
      EXPECT_EQ(selected->Flags & 0x0FFF, (start == 0 ? c.from_none : c.from_all) | kept);
      // The deselected entry went through the same call, yet must still hold exactly the bits it
      // started with.
      EXPECT_EQ(other->Flags & 0x0FFF, start);
    }
  }
}

TEST_F(SelectionSet, ReloadReadsTheMovedElementAndKeepsTheEntry) {
  int at = Line(10, 90, 50);
  ASSERT_EQ(Add(at), 0);
  ElementChain* entry = Set()->GetNode(0);
  // A bit set by hand before the reread shows that fresh element data replaces the copy without
  // resetting the entry's own state.
  entry->Flags |= chain_flag::kVertexEdit;
  // The element changes in the file after it was selected.
  CurrentElement* c = Current(at);
  ASSERT_EQ(c->ChangeColor(1), 0);
  EXPECT_EQ(Set()->RereadNodes(), 0);
  EXPECT_EQ(LinkElement(entry)[element_word::kSymbology] >> 8, 1) << "the colour";
  EXPECT_EQ(entry->Selected, 1);
  EXPECT_EQ(entry->Flags & chain_flag::kVertexEdit, chain_flag::kVertexEdit);
  int other = Line(10, 90, 20);
  // Giving the entry a new position does not read the element there; the reload that follows does.
  // The pointer taken earlier is still used for the check, so the entry must stay where it was in
  // memory.
  EXPECT_EQ(Set()->SetNodePosition(0, File(), other), 0);
  EXPECT_EQ(Set()->ReloadNodes(), 0);
  EXPECT_EQ(entry->WordPosition, other);
}

TEST_F(SelectionSet, DeletingTheCurrentElementDeselectsIt) {
  int at = Line(10, 90, 50);
  ASSERT_EQ(Add(at), 0);
  EXPECT_EQ(Current(at)->Delete(), 0);
  // The entry outlives its element: deletion clears the mark, and the count stays at 1.
  EXPECT_EQ(Set()->GetCount(), 1);
  EXPECT_EQ(Set()->GetNode(0)->Selected, 0);
}

}  // namespace
}  // namespace krt
