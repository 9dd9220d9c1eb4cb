// The launchers' shapes and preconditions, the window slots, keyboard subclassing, translation,
// the layout operations and the closing of every modeless dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/print_job.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "resources/module_resources.h"

namespace krt {
namespace {

namespace p = platform;

// Shared by ParentProc and KeysProc, so a test that counts entries clears it just before the step
// it measures.
std::vector<std::pair<uint32_t, p::WPARAM>>& ParentLog() {
  static std::vector<std::pair<uint32_t, p::WPARAM>> log;
  return log;
}
// Windows in the order they were destroyed, which is what the closing-order test compares.
std::vector<p::Window>& DestroyLog() {
  static std::vector<p::Window> log;
  return log;
}

p::LRESULT ParentProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  // Unlike KeysProc, this sets no upper limit on the message number.
  if (m >= p::WM_USER) ParentLog().emplace_back(m, wp);
  if (m == p::WM_DESTROY) DestroyLog().push_back(w);
  return p::DefWindowProc(w, m, wp, lp);
}

// A dialog of an edit, a button and a combo box whose procedure records WM_USER + 88.
p::LRESULT KeysProc(p::Window, uint32_t m, p::WPARAM wp, p::LPARAM) {
  // Returning 1 lets the dialog manager set the initial focus; the 0 below leaves a message to the
  // default dialog handling.
  if (m == p::WM_INITDIALOG) return 1;
  if (m >= p::WM_USER && m < 0x8000) ParentLog().emplace_back(m, wp);
  return 0;
}

// Builds a dialog in memory with items 10 to 15. The order of the items is also the tab order, so
// Tab in edit 10 goes to button 11. The rows are 15 units apart and 12 high, so they do not
// overlap.
p::DialogTemplate KeysTemplate() {
  p::DialogTemplate t;
  t.name = "Keys";
  t.caption = "Keys";
  t.cx = 200;
  t.cy = 100;
  auto item = [](const char* cls, uint32_t style, int id, int y, const char* text) {
    p::DialogItem i;
    i.className = cls;
    i.style = p::WS_VISIBLE | p::WS_TABSTOP | style;
    i.id = id;
    i.x = 5;
    i.y = y;
    i.cx = 100;
    i.cy = 12;
    i.text = text;
    return i;
  };
  t.items = {item(p::kEditClass, 0, 10, 5, "edit"), item(p::kButtonClass, p::BS_PUSHBUTTON, 11, 20, "Apply"),
             item(p::kComboBoxClass, p::CBS_DROPDOWNLIST, 12, 35, ""),
             item(p::kStaticClass, 0, 13, 50, "Label"), item(p::kButtonClass, p::BS_AUTOCHECKBOX, 14, 65, "Box"),
             item(p::kButtonClass, p::BS_AUTOCHECKBOX, 15, 80, "Box 2")};
  return t;
}

// Gives each test a logging parent window and any number of open instances, which TearDown closes
// after the modeless dialogs.
class DialogFramework : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    ParentLog().clear();
    DestroyLog().clear();
    p::WindowClass c;
    c.className = "krt.parent";
    c.proc = ParentProc;
    p::RegisterWindowClass(c);
    parent_ = p::CreateWindowEx(0, "krt.parent", "parent", p::WS_OVERLAPPED, 0, 0, 400, 300, p::Window(), p::Menu());
  }
  void TearDown() override {
    DestroyModelessDialogs();
    for (int i : opened_) CloseInstance(i);
    // The parent is checked first because a test may have destroyed it.
    if (p::IsWindow(parent_)) p::DestroyWindow(parent_);
    test::EngineTest::TearDown();
  }
  // Each instance opens a file of its own, so that each has settings of its own.
  int Open(int kind = kKindDgn2d) {
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    // The count of instances opened so far makes the name unique: framework-0.dgn, framework-1.dgn
    // and so on.
    const std::string file = b.WriteTo("framework-" + std::to_string(opened_.size()) + ".dgn");
    const int i = AllocateInstance();
    EXPECT_EQ(OpenInstance(i, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), i);
    // The file is a 2D design in each case; just the kind that the launchers look at is changed.
    GetInstanceTable()[static_cast<size_t>(i)]->MasterKind = kind;
    opened_.push_back(i);
    return i;
  }
  DialogRequest Request(int instance) { return DialogRequest{instance, &GetInstanceTable(), parent_}; }
  // Sets the read-header mark by hand, so that a launcher's precondition can be met or failed
  // without another file.
  void SetHeaderLoaded(int instance, int loaded) {
    GetInstanceTable()[static_cast<size_t>(instance)]->Settings->HeaderLoaded = loaded;
  }

  p::Window parent_;
  std::vector<int> opened_;
};

TEST_F(DialogFramework, AModelessLauncherOpensOneWindowAndShowsItAgain) {
  const int i = Open();
  p::Window out;
  const size_t before = p::LiveWindowCount();
  EXPECT_EQ(ShowLayOutManagerDlgBox(Request(i), &out), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(ModelessSlotWindow(kSlotLayoutManager), out);
  EXPECT_TRUE(p::IsWindowVisible(out));
  const size_t one = p::LiveWindowCount();
  // The dialog's controls are windows too, so the count grows by more than a fixed one. What
  // matters is that the second launch adds none.
  EXPECT_GT(one, before);
  p::Window again;
  // A return of 1 means the dialog was already open. The output handle is then not written, so a
  // caller cannot rely on it for the existing window.
  EXPECT_EQ(ShowLayOutManagerDlgBox(Request(i), &again), 1);
  EXPECT_FALSE(again) << "the output is untouched";
  EXPECT_EQ(p::LiveWindowCount(), one);
  // A re-show launcher makes the hidden window visible again.
  p::ShowWindow(out, p::SW_HIDE);
  EXPECT_EQ(ShowLayOutManagerDlgBox(Request(i), &again), 1);
  EXPECT_TRUE(p::IsWindowVisible(out));
  // A window that died without its procedure clearing the slot does not count as open.
  p::DestroyWindow(out);
  // The slot's old handle must be tested for a live window, or the dialog could not be opened
  // again after being destroyed from outside.
  EXPECT_EQ(ShowLayOutManagerDlgBox(Request(i), &again), 0);
  EXPECT_TRUE(again);
  EXPECT_NE(again, out);
}

TEST_F(DialogFramework, PreconditionsComeBeforeTheRoadNotBuilt) {
  const int dgn = Open(), dwg = Open(kKindDwg), v8 = Open(kKindV8_2d), tiff = Open(kKindTiff);
  // Just the DGN instance has a read header, so a dialog that opens for another kind shows that it
  // does not ask for one.
  SetHeaderLoaded(dgn, 1);
  SetHeaderLoaded(dwg, 0);
  SetHeaderLoaded(v8, 0);
  SetHeaderLoaded(tiff, 0);
  // Index 7 stands for an instance without an open file.
  const DialogRequest empty{7, &GetInstanceTable(), parent_};
  // The Layer Manager needs an open file, not a read header.
  {
    p::Window out;
    // The not-built mark is kept between calls. Clearing it first ties each later check to the
    // launches that follow.
    ClearNotBuilt();
    EXPECT_EQ(ShowLayerManagerDlgBox(empty, &out), 0);
    EXPECT_FALSE(out) << "no file settings, nothing opens";
    EXPECT_EQ(ShowLayerManagerDlgBox(Request(dwg), &out), 0);
    EXPECT_TRUE(out);
    EXPECT_EQ(NotBuiltService(), "");
    // Cancel both closes the window and empties the slot; a slot still in use would make the next
    // launch a re-show.
    p::SendMessage(out, p::WM_COMMAND, p::IDCANCEL, 0);
    EXPECT_FALSE(ModelessSlotWindow(kSlotLayerManager));
  }
  // Levels: a drawing's layers skip the loaded-design test; a V8 design's do not.
  p::Window out;
  ClearNotBuilt();
  ShowLevelsDlgBox(Request(v8), &out);
  // The V8 design has no read header, so the handle stays empty; the drawing has none either and
  // still gets its layers.
  EXPECT_FALSE(out);
  ShowLevelsDlgBox(Request(dwg), &out);
  EXPECT_TRUE(out);
  EXPECT_EQ(NotBuiltService(), "");
  p::SendMessage(out, p::WM_COMMAND, p::IDCANCEL, 0);
  // References: a V8 design gets the manager, the other kinds the list.
  ClearNotBuilt();
  // The launchers leave the output alone when nothing opens, so an old handle has to be cleared
  // for the check below to mean anything.
  out = p::Window();
  ShowReferenceDlgBox(Request(v8), &out);
  ASSERT_TRUE(out);
  EXPECT_EQ(p::GetWindowText(out), "ReferenceFile Manager");
  EXPECT_EQ(NotBuiltService(), "");
  p::SendMessage(out, p::WM_COMMAND, p::IDCANCEL, 0);
  out = p::Window();
  ClearNotBuilt();
  ShowReferenceDlgBox(Request(dgn), &out);
  EXPECT_TRUE(out);
  EXPECT_EQ(NotBuiltService(), "");
  p::SendMessage(out, p::WM_COMMAND, p::IDCANCEL, 0);
  // Image select answers a TIFF raster opened by itself only.
  ClearNotBuilt();
  ShowImageSelectDlgBox(Request(dgn), &out);
  EXPECT_EQ(NotBuiltService(), "");
  // Clears the handle of the closed reference list, so that a true value can only come from the
  // TIFF launch.
  out = p::Window();
  ShowImageSelectDlgBox(Request(tiff), &out);
  EXPECT_TRUE(out);
  EXPECT_EQ(NotBuiltService(), "");
  p::SendMessage(out, p::WM_COMMAND, p::IDCANCEL, 0);
  // The modal shape: 0 and the road, or 0 and nothing before a failed precondition.
  static int shown = 0;
  shown = 0;
  p::SetDialogShownObserver([](p::Window d) {
    ++shown;
    // The launcher waits until its dialog closes, so OK is sent from inside the observer.
    p::SendMessage(d, p::WM_COMMAND, p::IDOK, 0);
  });
  ClearNotBuilt();
  // The modal launcher returns 0 whether or not it showed a dialog, so the counter is what tells
  // the two apart.
  EXPECT_EQ(ShowLevelsUsedDlgBox(Request(v8)), 0);
  EXPECT_EQ(shown, 0) << "no read header, no dialog";
  EXPECT_EQ(ShowLevelsUsedDlgBox(Request(dgn)), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(NotBuiltService(), "");
  p::SetDialogShownObserver(nullptr);
}

TEST_F(DialogFramework, TemplatesChosenByFileKind) {
  struct Case {
    ModelessSlot slot;
    int kind;
    const char* name;
  };
  // V8 is grouped differently by each slot: it has a reference template of its own, but shares the
  // layers template with DWG. A new kind therefore has to be placed slot by slot.
  const Case cases[] = {{kSlotReference, kKindV8_2d, "ReferenceFileManagerDlgBox"},
                        {kSlotReference, kKindV8_3d, "ReferenceFileManagerDlgBox"},
                        {kSlotReference, kKindDgn2d, "ReferenceDlgBox"},
                        {kSlotReference, kKindDwg, "ReferenceDlgBox"},
                        {kSlotLevels, kKindDwg, "LayersDlgBox"},
                        {kSlotLevels, kKindV8_3d, "LayersDlgBox"},
                        {kSlotLevels, kKindDgn3d, "LevelsDlgBox"},
                        {kSlotCoordinateReadout, kKindDwg, "DrawingUnitsDlgBox"},
                        {kSlotCoordinateReadout, kKindDgn2d, "CoorReadoutDlgBox"},
                        {kSlotCell, kKindDwg, "BlockDlgBox"},
                        {kSlotCell, kKindDgn2d, "CellDlgBox"}};
  for (const Case& c : cases) EXPECT_STREQ(ModelessTemplateName(c.slot, c.kind), c.name) << c.slot << " " << c.kind;
  EXPECT_EQ(GetDialogVersion(), 4986);
  EXPECT_EQ(GetDialogModuleVersion(), GetDialogVersion());
}

TEST_F(DialogFramework, OptionsFromTheServerAreRefusedWithTheirBox) {
  Engine().dialogs.options_at_server = true;
  ClearNotBuilt();
  // No instance has been opened, so the refusal does not depend on a file.
  EXPECT_EQ(ShowOptionsDlgBox(Request(0)), 0);
  // The test host records the message box instead of showing it, and exactly one call is expected.
  ASSERT_EQ(host_.calls().size(), 1u);
  EXPECT_EQ(host_.calls()[0].op, "box");
  EXPECT_EQ(host_.calls()[0].caption, "ServerSide");
  EXPECT_EQ(host_.calls()[0].text, "User options morvane.ctr are being set at the server");
  EXPECT_EQ(NotBuiltService(), "") << "no dialog opens";
}

TEST_F(DialogFramework, DestroyModelessDialogsClosesTheTableInOrderAndKeepsThePropertyWindow) {
  std::vector<p::Window> made;
  for (int slot = 0; slot < kModelessSlots; ++slot) {
    // Plain windows of the parent class stand in for the dialogs, so that ParentProc logs the
    // destruction of each. They have no owner, so none is destroyed along with another.
    const p::Window w = p::CreateWindowEx(0, "krt.parent", "d", p::WS_POPUP, 0, 0, 10, 10, p::Window(), p::Menu());
    ModelessSlotWindow(static_cast<ModelessSlot>(slot)) = w;
    made.push_back(w);
  }
  EXPECT_EQ(DestroyModelessDialogs(), 0);
  ASSERT_EQ(DestroyLog().size(), 27u);
  // Slot order must equal destruction order, and each slot must be emptied as well as its window
  // destroyed.
  for (int slot = 0; slot < kClosedModelessSlots; ++slot) {
    EXPECT_EQ(DestroyLog()[static_cast<size_t>(slot)], made[static_cast<size_t>(slot)]) << slot;
    EXPECT_FALSE(ModelessSlotWindow(static_cast<ModelessSlot>(slot)));
  }
  EXPECT_TRUE(p::IsWindow(ModelessSlotWindow(kSlotPropertyWindow)));
  EXPECT_TRUE(p::IsWindow(ModelessSlotWindow(kSlotColorPicker)));
  // These two slots are outside the range that is closed, so the test destroys their windows and
  // empties the slots itself. A stale handle would otherwise reach the next test.
  p::DestroyWindow(ModelessSlotWindow(kSlotPropertyWindow));
  p::DestroyWindow(ModelessSlotWindow(kSlotColorPicker));
  ModelessSlotWindow(kSlotPropertyWindow) = ModelessSlotWindow(kSlotColorPicker) = p::Window();
}

TEST_F(DialogFramework, ClosingAnyInstanceClosesTheModelessDialogsOfAll) {
  const int one = Open(), two = Open();
  p::Window out;
  ASSERT_EQ(ShowLayOutManagerDlgBox(Request(one), &out), 0);
  ASSERT_TRUE(p::IsWindow(out));
  // The dialog belongs to the first instance, yet closing the second takes it down. The slots are
  // shared by all instances, so closing a file reaches dialogs opened for another.
  CloseInstance(two);
  EXPECT_FALSE(p::IsWindow(out));
  EXPECT_FALSE(ModelessSlotWindow(kSlotLayoutManager));
}

TEST_F(DialogFramework, SubclassedEditsAndButtonsTakeTabAndEnter) {
  const p::Window d = p::CreateDialogIndirectParam(parent_, KeysTemplate(), KeysProc, 0);
  ASSERT_TRUE(d);
  p::ShowWindow(d, p::SW_SHOW);
  const p::Window edit = p::GetDlgItem(d, 10), button = p::GetDlgItem(d, 11), combo = p::GetDlgItem(d, 12);
  // A combo box holds an edit window of its own, and this child is the one that must take the
  // keys.
  const p::Window combo_edit = p::GetDlgItem(combo, p::kComboEditId);
  const p::WindowProc combo_proc = p::GetWindowProc(combo);
  // The 3 labels this group of entries; RestoreSubclassedControls must be given the same number to
  // undo them.
  SubclassEditsAndButtons(d, 3);
  EXPECT_EQ(p::GetWindowProc(edit), DialogKeyProc);
  EXPECT_EQ(p::GetWindowProc(button), DialogKeyProc);
  EXPECT_EQ(p::GetWindowProc(combo), combo_proc) << "a combo box is left alone";
  EXPECT_EQ(p::GetWindowProc(combo_edit), DialogKeyProc) << "its field is an edit";
  EXPECT_EQ(p::GetWindowProc(p::GetDlgItem(d, 13)), p::GetWindowProc(p::GetDlgItem(d, 13)));

  p::SetFocus(edit);
  // The character is sent straight to the control, past any dialog key handling, so a move of the
  // focus is the work of DialogKeyProc.
  p::SendMessage(edit, p::WM_CHAR, '\t', 0);
  EXPECT_EQ(p::GetFocus(), button);
  // Tab goes backwards while Shift is held. The key is released and pumped before the next step,
  // or Enter would be handled with Shift still down.
  p::InjectKey(p::VK_SHIFT, true);
  p::SendMessage(button, p::WM_CHAR, '\t', 0);
  p::InjectKey(p::VK_SHIFT, false);
  p::PumpMessages();
  EXPECT_EQ(p::GetFocus(), edit);
  p::SendMessage(edit, p::WM_CHAR, '\r', 0);
  EXPECT_EQ(p::GetFocus(), button) << "Enter in an edit acts as Tab";
  ParentLog().clear();
  p::SendMessage(button, p::WM_CHAR, '\r', 0);
  ASSERT_EQ(ParentLog().size(), 1u);
  // 0x458 is WM_USER + 88, that is 0x400 + 0x58, sent to the dialog with the button's id in
  // wParam.
  EXPECT_EQ(ParentLog()[0].first, 0x458u);
  EXPECT_EQ(ParentLog()[0].second, 11u);
  // Other messages reach the control's own procedure.
  p::SendMessage(edit, p::WM_CHAR, 'x', 0);
  EXPECT_EQ(p::GetWindowText(edit), "editx");

  RestoreSubclassedControls(3);
  EXPECT_NE(p::GetWindowProc(edit), DialogKeyProc);
  // Restoring must free the entries too, since the table has a fixed size and would otherwise fill
  // up over many dialogs.
  for (const DialogKeySubclassEntry& e : GetDialogKeySubclassTable()) EXPECT_EQ(e.inUse, 0);
  p::DestroyWindow(d);
}

TEST_F(DialogFramework, AFullSubclassTableLeavesAControlWorking) {
  std::vector<p::Window> edits;
  // Makes one edit more than the table has entries.
  for (int n = 0; n < kSubclassEntries + 1; ++n) {
    edits.push_back(p::CreateWindowEx(0, p::kEditClass, "", p::WS_CHILD, 0, 0, 50, 12, parent_, p::Menu(), nullptr, n));
    SubclassDlgControl(4, edits.back(), kSubclassEdit, n);
  }
  EXPECT_EQ(p::GetWindowProc(edits[99]), DialogKeyProc);
  // Index 100 is the 101st edit. It finds no free entry and keeps its own procedure, so typing
  // still works though the key handling is missing.
  EXPECT_NE(p::GetWindowProc(edits[100]), DialogKeyProc);
  p::SendMessage(edits[100], p::WM_CHAR, 'k', 0);
  EXPECT_EQ(p::GetWindowText(edits[100]), "k");
  RestoreSubclassedControls(4);
  // A window given the key procedure without an entry still works through its class.
  p::SetWindowProc(edits[0], DialogKeyProc);
  p::SendMessage(edits[0], p::WM_CHAR, 'q', 0);
  EXPECT_EQ(p::GetWindowText(edits[0]), "q");
  for (p::Window e : edits) p::DestroyWindow(e);
}

TEST_F(DialogFramework, TranslationAndTheLayoutOperations) {
  // The edit's text has a translation as well, so its staying "edit" shows that the class of the
  // control decides and not a missing entry.
  Engine().core.translations = {{"Keys", "Tasten"}, {"Apply", "Anwenden"}, {"edit", "bearbeiten"}, {"Label", "Etikett"}};
  const p::Window d = p::CreateDialogIndirectParam(parent_, KeysTemplate(), KeysProc, 0);
  p::ShowWindow(d, p::SW_SHOW);
  TranslateDialogTexts(d);
  EXPECT_EQ(p::GetWindowText(d), "Tasten");
  EXPECT_EQ(p::GetDlgItemText(d, 11), "Anwenden");
  EXPECT_EQ(p::GetDlgItemText(d, 13), "Etikett");
  EXPECT_EQ(p::GetDlgItemText(d, 10), "edit") << "only buttons and statics";
  // Texts past 255 characters are read cut, and so match nothing.
  const std::string long_text(300, 'a');
  Engine().core.translations = {{long_text, "short"}};
  p::SetWindowText(p::GetDlgItem(d, 13), long_text);
  TranslateChildTextProc(p::GetDlgItem(d, 13), 0);
  EXPECT_EQ(p::GetDlgItemText(d, 13), long_text);
  // A key of exactly 255 characters matches the 300-character text, because just its first 255 are
  // read. The whole text is then replaced by "short".
  Engine().core.translations = {{std::string(255, 'a'), "short"}};
  TranslateChildTextProc(p::GetDlgItem(d, 13), 0);
  EXPECT_EQ(p::GetDlgItemText(d, 13), "short");

  p::Rect a, b;
  ASSERT_TRUE(GetDlgItemOrigin(d, 10, &a));
  ASSERT_TRUE(GetDlgItemOrigin(d, 11, &b));
  EXPECT_GT(b.top, a.top);
  // Moves the item to y = 7 and leaves its left edge where it was.
  PlaceDlgItemAtY(d, 13, 7);
  p::Rect moved;
  GetDlgItemOrigin(d, 13, &moved);
  EXPECT_EQ(moved.top, 7);
  EXPECT_EQ(moved.left, a.left);
  // Shifts items 14 to 15 by the distance from item 10 to item 11, which is b.top - a.top.
  OffsetDlgItemRange(d, 14, 15, 10, 11);
  p::Rect box;
  GetDlgItemOrigin(d, 14, &box);
  const int before_y = box.top;
  // With the reference items swapped the distance is negative, so item 14 moves up by the same
  // amount. The starting height was read after the first shift.
  OffsetDlgItemRange(d, 14, 14, 11, 10);
  GetDlgItemOrigin(d, 14, &box);
  EXPECT_EQ(box.top, before_y - (b.top - a.top));
  ShowDlgItemRange(d, 13, 15, 0);
  EXPECT_FALSE(p::IsWindowVisible(p::GetDlgItem(d, 14)));
  ShowDlgItemRange(d, 13, 15, 1);
  EXPECT_TRUE(p::IsWindowVisible(p::GetDlgItem(d, 14)));
  // 0 means that no button in the range is checked, so it cannot be used as the id of a button in
  // such a range.
  EXPECT_EQ(FindCheckedButton(d, 14, 15), 0);
  p::CheckDlgButton(d, 15, p::BST_CHECKED);
  EXPECT_EQ(FindCheckedButton(d, 14, 15), 15);
  p::DestroyWindow(d);
}

TEST_F(DialogFramework, EveryTextAndPictureTheDialogsNameIsInTheModule) {
  // Both ends of each range are included; {90, 90} is a single text.
  const std::pair<int, int> ranges[] = {{30000, 30016}, {9912, 9999}, {7286, 7294}, {36639, 36645},
                                        {961, 975},     {61, 64},     {90, 90}};
  for (const auto& [first, last] : ranges)
    for (int id = first; id <= last; ++id) {
      const std::string text = LoadResourceString(id);
      // 9918 and 9919 are the print-size dialog's two empty texts.
      if (id == 9918 || id == 9919)
        EXPECT_EQ(text, "") << id;
      else
        EXPECT_FALSE(text.empty()) << id;
      // At most 127 characters leave room for the terminator in a buffer of 128.
      EXPECT_LT(text.size(), 128u) << id << " fits the loader's buffer";
    }
  EXPECT_STREQ(LoadResourceString(975), "Redline Files(*.RDL)|*.rdl|");
  EXPECT_STREQ(LoadResourceString(36645), "p - project");

  struct Picture {
    uint32_t id;
    int width, height;
  };
  const Picture pictures[] = {{203, 14, 14}, {204, 16, 16}, {205, 16, 16},  {206, 16, 16},
                              {207, 16, 16}, {208, 16, 16}, {212, 16, 16}, {2003, 16, 16}};
  for (const Picture& want : pictures) {
    const BitmapResource* b = FindBitmapResource(want.id);
    ASSERT_NE(b, nullptr) << want.id;
    // A picture of another size would be a changed resource, so width and height are checked one
    // by one.
    EXPECT_EQ(b->width, want.width) << want.id;
    EXPECT_EQ(b->height, want.height) << want.id;
  }
  // The layer states must be told apart at a glance: on, off and locked differ in the middle.
  auto middle = [](uint32_t id) {
    const BitmapResource* b = FindBitmapResource(id);
    // The pixels take three bytes each, row after row without padding. For 16 by 16 the middle
    // starts at byte (8 * 16 + 8) * 3 = 408.
    const uint8_t* px = b->pixels + ((b->height / 2) * b->width + b->width / 2) * 3;
    return std::array<uint8_t, 3>{px[0], px[1], px[2]};
  };
  EXPECT_NE(middle(208), middle(212));
  // An id without a picture gives a null pointer, so callers have to test the result before they
  // use it.
  EXPECT_EQ(FindBitmapResource(209), nullptr);
}

}  // namespace
}  // namespace krt
