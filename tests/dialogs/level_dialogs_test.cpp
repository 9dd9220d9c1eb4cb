// The level grid, the levels used, the element types and the tree of a drawing's layers, worked
// headless through the window layer's input as a user works them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/load_pass.h"
#include "engine/core/attached_files.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/dialogs/level_dialogs.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/formats/dwg_document.h"
#include "engine/formats/v8_file.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

namespace krt {
namespace {

namespace p = platform;

// Gives each test an open design with lines on three levels and a parent window for the dialogs.
// Tests that open further instances list them in opened_ so that TearDown closes them even after a
// failed assertion.
class LevelDialogs : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass c;
    c.className = "krt.levelview";
    c.proc = p::DefWindowProc;
    p::RegisterWindowClass(c);
    parent_ = p::CreateWindowEx(0, "krt.levelview", "view", p::WS_OVERLAPPED, 0, 0, 500, 400, p::Window(), p::Menu());
    test::DesignBuilder b;
    // The last argument is the line's level. Levels 1, 5 and 63 are what the test of the levels
    // used expects to find.
    b.Line2d(0, 0, 10, 0, 1);
    b.Line2d(0, 0, 10, 10, 5);
    b.Line2d(0, 0, 0, 10, 63);
    b.EndWord();
    const std::string file = b.WriteTo("levels.dgn");
    instance_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    // What opening a design in a view does: its header read, its levels met by the load pass.
    InstanceRecord* r = GetInstanceRecord(instance_);
    r->Settings->HeaderLoaded = 1;
    ASSERT_GT(RunLoadPass(r->AttachedFiles->File, instance_, nullptr, kLoadPassFull, nullptr, r->AttachedFiles), 0);
  }
  void TearDown() override {
    // The order matters: the observer goes first so that it meets no further dialog, then the
    // modeless dialogs go while the instances and the parent window they were opened with still
    // exist. The base class is torn down last.
    p::SetDialogShownObserver(nullptr);
    DestroyModelessDialogs();
    for (int i : opened_) CloseInstance(i);
    CloseInstance(instance_);
    p::DestroyWindow(parent_);
    test::EngineTest::TearDown();
  }
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), parent_}; }

  // The centre of a level's cell in screen coordinates.
  p::Point CellCentre(p::Window dialog, int level) {
    // Levels fill the grid in rows of eight, starting with the unused place of level 0. Level 10
    // is column 2 of row 1, so its centre is 2.5 cells right of the grid's left edge and 1.5 cells
    // below its top. The result is in screen coordinates because the injected mouse input takes
    // those.
    double w = 0, h = 0;
    int left = 0, top = 0;
    GetDlgItemPlacement(dialog, &w, &h, &left, &top, nullptr, nullptr, 8, kLevelGridItem);
    p::Point at{static_cast<int>(left + (level % 8) * w + w / 2), static_cast<int>(top + (level / 8) * h + h / 2)};
    p::ClientToScreen(dialog, &at);
    return at;
  }
  // Presses in the first cell, moves through the listed ones and releases in the last. The first
  // cell thus gets a press and two moves, and must still toggle only once. Messages are pumped
  // after each input so that the dialog handles one position before the next arrives.
  void Drag(p::Window dialog, const std::vector<int>& levels) {
    p::InjectMouseButton(1, true, CellCentre(dialog, levels.front()));
    p::PumpMessages();
    for (int level : levels) {
      p::Point at = CellCentre(dialog, level);
      p::InjectMouseMove(at);
      p::PumpMessages();
      // A second move inside the same cell toggles nothing more.
      at.x += 1;
      p::InjectMouseMove(at);
      p::PumpMessages();
    }
    p::InjectMouseButton(1, false, CellCentre(dialog, levels.back()));
    p::PumpMessages();
  }
  // A snapshot of the instance's display switches with the level as index, to be compared before
  // and after a click.
  std::vector<int> Levels() {
    std::vector<int> out;
    for (int level = 0; level < 64; ++level) out.push_back(GetLevelDisplay(instance_, level));
    return out;
  }

  p::Window parent_;
  int instance_ = 0;
  // Instances a test opened besides instance_; a test adds the number before opening so that a
  // failure in between leaks nothing.
  std::vector<int> opened_;
};

TEST_F(LevelDialogs, ADragTogglesEachCellOnceAndApplySwitchesThoseLevels) {
  // With only level 3 off, one drag covers both directions: cells 1, 2 and 4 go off while cell 3
  // comes on.
  for (int level = 0; level < 64; ++level) SetLevelDisplay(instance_, level, level != 3);
  p::Window dialog;
  ASSERT_EQ(ShowLevelsDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetWindowText(dialog), "LEVELS");
  // While the first dialog holds its slot a second request returns 1 and creates nothing, and the
  // caller may pass null when it does not want the window.
  EXPECT_EQ(ShowLevelsDlgBox(Request(), nullptr), 1) << "one at a time";
  EXPECT_EQ(LevelGridState()[3], 0);
  EXPECT_EQ(LevelGridState()[2], 1);
  const std::vector<int> before = Levels();
  Drag(dialog, {1, 2, 3, 4});
  EXPECT_EQ(LevelGridState()[1], 0);
  EXPECT_EQ(LevelGridState()[2], 0);
  EXPECT_EQ(LevelGridState()[3], 1);
  EXPECT_EQ(LevelGridState()[4], 0);
  EXPECT_EQ(LevelGridState()[5], 1) << "a cell not entered";
  EXPECT_EQ(Levels(), before) << "nothing applied before Apply";

  ASSERT_NE(builder::CurrentView(instance_), nullptr);
  // The request is cleared so that the 3 read after Apply can only come from Apply.
  builder::CurrentView(instance_)->UpdateRequest = 0;
  test::ClickMiddle(p::GetDlgItem(dialog, kLevelsApply));
  std::vector<int> want = before;
  want[1] = 0, want[2] = 0, want[3] = 1, want[4] = 0;
  EXPECT_EQ(Levels(), want);
  EXPECT_EQ(GetViewUpdateRequest(instance_), 3) << "update 128 asks for the whole view again";

  test::ClickMiddle(p::GetDlgItem(dialog, kLevelsClose));
  EXPECT_FALSE(p::IsWindow(dialog));
  // The slot must be emptied along with the window, since an occupied slot makes the next request
  // return 1.
  EXPECT_FALSE(ModelessSlotWindow(kSlotLevels));
}

TEST_F(LevelDialogs, AllOnAndAllOffChangeOnlyTheDialogAndNeverLevel64) {
  // The byte before level 1 stands for the 64th level, which the grid never shows.
  SetLevelDisplay(instance_, 0, 0);
  // Level 9 starts off so that All On followed by Apply has something to change; were it on
  // already, the check below would pass without any effect on it.
  SetLevelDisplay(instance_, 9, 0);
  p::Window dialog;
  ASSERT_EQ(ShowLevelsDlgBox(Request(), &dialog), 0);
  const std::vector<int> before = Levels();
  test::ClickMiddle(p::GetDlgItem(dialog, kLevelsAllOff));
  for (int level = 1; level < 64; ++level) EXPECT_EQ(LevelGridState()[static_cast<size_t>(level)], 0) << level;
  // All Off and All On fill only the grid's own states; the instance's switches wait for Apply.
  EXPECT_EQ(Levels(), before);
  test::ClickMiddle(p::GetDlgItem(dialog, kLevelsAllOn));
  EXPECT_EQ(Levels(), before);
  test::ClickMiddle(p::GetDlgItem(dialog, kLevelsApply));
  for (int level = 1; level < 64; ++level) EXPECT_EQ(GetLevelDisplay(instance_, level), 1) << level;
  EXPECT_EQ(GetLevelDisplay(instance_, 0), 0) << "level 64 is left alone";
  test::ClickMiddle(p::GetDlgItem(dialog, kLevelsAllOff));
  test::ClickMiddle(p::GetDlgItem(dialog, kLevelsApply));
  for (int level = 1; level < 64; ++level) EXPECT_EQ(GetLevelDisplay(instance_, level), 0) << level;
  EXPECT_EQ(GetLevelDisplay(instance_, 0), 0);
  // A click outside the 63 cells (the place of level 64) toggles nothing.
  p::InjectMouseButton(1, true, CellCentre(dialog, 0));
  p::PumpMessages();
  p::InjectMouseButton(1, false, CellCentre(dialog, 0));
  p::PumpMessages();
  EXPECT_EQ(LevelGridState()[0], 0);
  // Cancel sent as a command must free the slot just as the Close button does.
  p::SendMessage(dialog, p::WM_COMMAND, p::IDCANCEL, 0);
  EXPECT_FALSE(ModelessSlotWindow(kSlotLevels));
}

TEST_F(LevelDialogs, LevelsUsedShowsTheLoadedLevelsAndIgnoresClicks) {
  // The observer captures nothing, so it hands its findings back through statics. They are cleared
  // because statics keep their values if the test is run again in the same process.
  static std::vector<int> seen;
  static std::string caption;
  seen.clear();
  // The call that shows this dialog returns only after it is closed, so the observer has to do the
  // work while the dialog is up and press OK at the end. Without that click the test would hang.
  p::SetDialogShownObserver([](p::Window d) {
    caption = p::GetWindowText(d);
    double w = 0, h = 0;
    int left = 0, top = 0;
    GetDlgItemPlacement(d, &w, &h, &left, &top, nullptr, nullptr, 8, kLevelGridItem);
    // The point is the middle of column 2 in row 0, which is level 2. The click comes before the
    // states are read, so a toggle would show up as a 2 in the list.
    test::ClickAt(d, static_cast<int>(left + 2 * w + w / 2), static_cast<int>(top + h / 2));
    for (int level = 1; level < 64; ++level)
      if (LevelGridState()[static_cast<size_t>(level)] == 1) seen.push_back(level);
    test::ClickMiddle(p::GetDlgItem(d, p::IDOK));
  });
  EXPECT_EQ(ShowLevelsUsedDlgBox(Request()), 0);
  EXPECT_EQ(caption, "Levels Used");
  EXPECT_EQ(seen, (std::vector<int>{1, 5, 63})) << "level 2's click changed nothing";
}

TEST_F(LevelDialogs, ElementTypesSwitchTheirTypesAndTheirComponents) {
  p::Window dialog;
  ASSERT_EQ(ShowElementTypesDlgBox(Request(), &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetWindowText(dialog), "Element Types");
  for (const ElementTypeBox& box : kElementTypeBoxes)
    EXPECT_EQ(p::IsDlgButtonChecked(dialog, box.control), p::BST_CHECKED) << box.control;
  // Box, then every type it must switch, with a neighbour it must not.
  struct Case {
    int box;
    std::vector<int> types;
    int untouched;
  };
  // A box's control number is 100 plus a type it switches, and some boxes carry further types
  // along: 127 switches 27 but also 21, 24, 25, 26 and 28. Type 22 lies among these numbers and
  // must stay on.
  const std::vector<Case> cases = {
      {127, {27, 21, 24, 25, 26, 28}, 22}, {187, {87, 88}, 86}, {103, {3}, 4}, {137, {37}, 36},
  };
  for (const Case& c : cases) {
    // The same dialog serves all the cases, so both the switches and the boxes are set back to on.
    // Otherwise a box left unchecked by the previous case would be applied again with this one.
    for (int t = 0; t < 128; ++t) SetElementTypeDisplay(instance_, t, 1);
    for (const ElementTypeBox& box : kElementTypeBoxes) p::CheckDlgButton(dialog, box.control, p::BST_CHECKED);
    test::ClickMiddle(p::GetDlgItem(dialog, c.box));
    EXPECT_EQ(p::IsDlgButtonChecked(dialog, c.box), p::BST_UNCHECKED);
    // The click changes only the box; the types are still on until Apply.
    for (int t : c.types) EXPECT_EQ(GetElementTypeDisplay(instance_, t), 1) << "before Apply " << t;
    test::ClickMiddle(p::GetDlgItem(dialog, kElementTypesApply));
    for (int t : c.types) EXPECT_EQ(GetElementTypeDisplay(instance_, t), 0) << c.box << " type " << t;
    EXPECT_EQ(GetElementTypeDisplay(instance_, c.untouched), 1) << c.box;
  }
  test::ClickMiddle(p::GetDlgItem(dialog, kElementTypesClose));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotElementTypes));
  // A new opening reads the switches back.
  SetElementTypeDisplay(instance_, 17, 0);
  ASSERT_EQ(ShowElementTypesDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(p::IsDlgButtonChecked(dialog, 117), p::BST_UNCHECKED);
  EXPECT_EQ(p::IsDlgButtonChecked(dialog, 137), p::BST_UNCHECKED) << "Tag Text was applied off last";
  // The first case switched these types off, but the later cases set all types on again before
  // their own Apply, so box 127 opens checked.
  EXPECT_EQ(p::IsDlgButtonChecked(dialog, 127), p::BST_CHECKED);
}

TEST_F(LevelDialogs, TheLayerTreeFlipsALayerAndLeavesTheRoot) {
  const std::string path = test::TestDataFile("dwg/example_2000.dwg");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the shared test data is not here";
  const int drawing = AllocateInstance();
  opened_.push_back(drawing);
  ASSERT_EQ(OpenInstance(drawing, path.c_str(), kKindDwg, 0, kFileModeReadOnly, nullptr), drawing);
  DwgDocument* d = MasterDrawing(drawing);
  ASSERT_NE(d, nullptr);
  // The drawing is prepared and then loaded before its layers are counted, as the tree is compared
  // with that count.
  ASSERT_EQ(d->Prepare(), 0);
  ASSERT_EQ(d->Load(), 0);
  const int layers = d->GetLayerCount();
  ASSERT_GT(layers, 0);

  p::Window dialog;
  ASSERT_EQ(ShowLevelsDlgBox(DialogRequest{drawing, &GetInstanceTable(), parent_}, &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetWindowText(dialog), "Layers");
  const p::Window tree = p::GetDlgItem(dialog, kLayerTree);
  // The tree holds one item for each layer and one for the root above them.
  EXPECT_EQ(p::SendMessage(tree, p::TVM_GETCOUNT, 0, 0), layers + 1);
  const auto root = static_cast<p::TreeItem>(p::SendMessage(tree, p::TVM_GETNEXTITEM, p::TVGN_ROOT, 0));
  // An item's parameter is the layer's index from 0, so -1 marks the root as no layer.
  EXPECT_EQ(GetTreeItemParam(tree, root), -1);
  const auto first = static_cast<p::TreeItem>(p::SendMessage(tree, p::TVM_GETNEXTITEM, p::TVGN_CHILD, root));
  ASSERT_NE(first, 0u);
  EXPECT_EQ(GetTreeItemParam(tree, first), 0);
  DwgLayerInfo info;
  ASSERT_EQ(d->GetLayer(0, &info), 0);
  // A layer that is off has a negative colour, so the sign alone tells the state and the test
  // works whichever way the file has it.
  const bool was_on = info.colour >= 0;
  int image = -1, selected = -1;
  ASSERT_TRUE(GetTreeItemImage(tree, first, &image, &selected));
  EXPECT_EQ(image, was_on ? kLayerImageOn : kLayerImageOff);

  // The root's double click: nothing changes.
  p::Rect row;
  ASSERT_TRUE(p::GetControlRowRect(tree, 0, &row));
  // A full click followed by a second press and release at the same point makes the double click.
  // ClickAt takes the tree's own coordinates, while the injected buttons need the point converted
  // to the screen.
  auto double_click = [&](const p::Rect& r) {
    test::ClickAt(tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    p::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    p::ClientToScreen(tree, &at);
    p::InjectMouseButton(1, true, at);
    p::PumpMessages();
    p::InjectMouseButton(1, false, at);
    p::PumpMessages();
  };
  // Cleared so that the 0 expected after the root's double click, and the 3 after the layer's,
  // show what each click did.
  if (ViewRecord* v = builder::CurrentView(drawing)) v->UpdateRequest = 0;
  double_click(row);
  ASSERT_TRUE(GetTreeItemImage(tree, root, &image, &selected));
  EXPECT_EQ(image, kLayerImageRoot);
  EXPECT_EQ(selected, kLayerImageRoot);
  EXPECT_EQ(GetViewUpdateRequest(drawing), 0);

  // Row 1 is the first item below the root, which is layer 0.
  ASSERT_TRUE(p::GetControlRowRect(tree, 1, &row));
  double_click(row);
  ASSERT_TRUE(GetTreeItemImage(tree, first, &image, &selected));
  EXPECT_EQ(image, was_on ? kLayerImageOff : kLayerImageOn);
  // The normal and the selected picture must change together, or the layer would look different
  // once its row is selected.
  EXPECT_EQ(selected, image);
  ASSERT_EQ(d->GetLayer(0, &info), 0);
  EXPECT_EQ(info.colour >= 0, !was_on) << "the layer's on flag follows its picture";
  // Unlike the level grid, the tree has no Apply step: the double click changes the drawing and
  // asks for the view again at once.
  EXPECT_EQ(GetViewUpdateRequest(drawing), 3);
  double_click(row);
  ASSERT_EQ(d->GetLayer(0, &info), 0);
  EXPECT_EQ(info.colour >= 0, was_on) << "and back";

  test::ClickMiddle(p::GetDlgItem(dialog, p::IDOK));
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotLevels));
}

TEST_F(LevelDialogs, AV8DesignGetsTheTreeOfItsLevels) {
  const std::string path = test::TestDataFile("dgn-v8/test_dgnv8.dgn");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the shared test data is not here";
  const int design = AllocateInstance();
  opened_.push_back(design);
  ASSERT_EQ(OpenInstance(design, path.c_str(), kKindV8_2d, 0, kFileModeReadOnly, nullptr), design);
  V8File* v8 = GetInstanceRecord(design)->AttachedFiles->V8;
  ASSERT_NE(v8, nullptr);
  // The design has a single level, so the tree must count two items with its root.
  ASSERT_EQ(v8->CountLevels(), 1);
  p::Window dialog;
  ASSERT_EQ(ShowLevelsDlgBox(DialogRequest{design, &GetInstanceTable(), parent_}, &dialog), 0);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(p::GetWindowText(dialog), "Levels");
  const p::Window tree = p::GetDlgItem(dialog, kLayerTree);
  EXPECT_EQ(p::SendMessage(tree, p::TVM_GETCOUNT, 0, 0), 2);
  const auto root = static_cast<p::TreeItem>(p::SendMessage(tree, p::TVM_GETNEXTITEM, p::TVGN_ROOT, 0));
  const auto level = static_cast<p::TreeItem>(p::SendMessage(tree, p::TVM_GETNEXTITEM, p::TVGN_CHILD, root));
  // Here the parameter is the level's own number, 64, which GetLevel takes; in a drawing's tree it
  // is an index from 0.
  EXPECT_EQ(GetTreeItemParam(tree, level), 64) << "the level's number";
  V8LevelInfo info;
  ASSERT_EQ(v8->GetLevel(64, &info), 0);
  // The level has to start shown, or finding it hidden after the double click would prove nothing.
  ASSERT_EQ(info.Display, 1);
  p::Rect row;
  ASSERT_TRUE(p::GetControlRowRect(tree, 1, &row));
  // Two clicks on the same spot with nothing in between are taken as a double click.
  test::ClickAt(tree, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
  test::ClickAt(tree, (row.left + row.right) / 2, (row.top + row.bottom) / 2);
  ASSERT_EQ(v8->GetLevel(64, &info), 0);
  EXPECT_EQ(info.Display, 0) << "the double click hid the level";
  int image = 0, selected = 0;
  GetTreeItemImage(tree, level, &image, &selected);
  EXPECT_EQ(image, kLayerImageOff);
  p::SendMessage(dialog, p::WM_COMMAND, p::IDCANCEL, 0);
  EXPECT_FALSE(ModelessSlotWindow(kSlotLevels));
}

}  // namespace
}  // namespace krt
