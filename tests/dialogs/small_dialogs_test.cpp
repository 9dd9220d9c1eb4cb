// The key-in, area fill, stream digitize and tag text dialogs, driven headless through the
// window layer's input as a user would.
#include "engine/dialogs/keyin_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/attached_files.h"
#include "engine/core/design_preparation.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/colour_dialogs.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/dialog_requests.h"
#include "tests/support/design_builder.h"
#include "tests/support/dialog_input.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"
#include "tests/support/text_edit_answers.h"

namespace krt {
namespace {

namespace p = platform;
using test::ComboRows;
using test::TypeInto;

// Launches each small dialog on an opened design, feeds it keys, combo choices or command
// messages, and checks what lands in the FileSettings, the recorded host calls or the messages
// sent to a view window. Open() supplies the design and Request() the launch data, so Open() has
// to come first. Starting values belong between the two, because the dialogs fill their fields
// when launched. Requests to the view are kept in a static list that ViewProc fills and SetUp
// empties, since it outlives a single test.
std::vector<std::pair<uint32_t, p::LPARAM>>& Asked() {
  static std::vector<std::pair<uint32_t, p::LPARAM>> asked;
  return asked;
}
p::LRESULT ViewProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  // Only the 256 message numbers from WM_USER up are kept, so ordinary window traffic such as
  // painting cannot disturb a count of requests. Recorded messages still go on to the default
  // procedure.
  if (m >= p::WM_USER && m < p::WM_USER + 0x100) Asked().emplace_back(m, lp);
  return p::DefWindowProc(w, m, wp, lp);
}

class SmallDialogs : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass c;
    c.className = "krt.smalldialogsview";
    c.proc = ViewProc;
    p::RegisterWindowClass(c);
    view_ = p::CreateWindowEx(0, "krt.smalldialogsview", "view", p::WS_OVERLAPPED, 0, 0, 300, 200, p::Window(),
                              p::Menu());
    Asked().clear();
  }
  void TearDown() override {
    DestroyModelessDialogs();
    // A slot can be empty or hold the handle of a window already gone, and neither may be
    // destroyed.
    if (p::Window& picker = ModelessSlotWindow(kSlotColorPicker); picker && p::IsWindow(picker))
      p::DestroyWindow(picker);
    // The slot outlives the test, so it is emptied even when its window was already dead.
    ModelessSlotWindow(kSlotColorPicker) = p::Window();
    if (instance_) CloseInstance(instance_);
    p::DestroyWindow(view_);
    test::EngineTest::TearDown();
  }
  // With no path given, a design holding a single line is written and opened. The record returned
  // stays owned by the instance table and is good until TearDown closes the instance.
  InstanceRecord* Open(const std::string& path = "") {
    std::string file = path;
    if (file.empty()) {
      test::DesignBuilder b;
      b.Line2d(0, 0, 10, 0);
      b.EndWord();
      file = b.WriteTo("small.dgn");
    }
    instance_ = AllocateInstance();
    EXPECT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    InstanceRecord* r = GetInstanceRecord(instance_);
    // 10 sub-units of 100 units make 1000 units per master unit, which the stream test's numbers
    // depend on.
    r->Settings->SubUnitsPerMaster = 10;
    r->Settings->UorsPerSubUnit = 100;
    return r;
  }
  DialogRequest Request() const { return DialogRequest{instance_, &GetInstanceTable(), view_}; }
  // The character goes to the control with the keyboard focus, so the edit must have it
  // beforehand.
  static void Enter() {
    p::InjectChar('\r');
    p::PumpMessages();
  }
  int instance_ = 0;
  p::Window view_;
};

TEST_F(SmallDialogs, KeyinEnterRunsTheLineForTheActiveInstanceAndEmptiesIt) {
  InstanceRecord* r = Open();
  // The request names the instance for the dialog, but a key-in line runs for the host's active
  // instance, so the host has to be told as well.
  host_.SetActiveInstance(instance_);
  p::Window dialog;
  ASSERT_EQ(ShowKeyinDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(p::GetWindowText(dialog), "Keyin");
  TypeInto(dialog, kKeyinEdit, "lv=5");
  Enter();
  EXPECT_EQ(r->Settings->ActiveLevel, 5);
  EXPECT_EQ(p::GetDlgItemText(dialog, kKeyinEdit), "");
  ASSERT_TRUE(p::IsWindow(dialog)) << "Enter keeps the dialog";
  Enter();  // an empty line runs too, and changes nothing here
  EXPECT_EQ(r->Settings->ActiveLevel, 5);
  TypeInto(dialog, kKeyinEdit, "lv=7");
  Enter();
  EXPECT_EQ(r->Settings->ActiveLevel, 7);
  // Hidden, the launcher shows it again; Escape closes it and puts the edit's procedure back.
  p::ShowWindow(dialog, p::SW_HIDE);
  // The result tells the cases apart: 0 for a newly made dialog, 1 for one that was there already.
  // The window pointer may be null.
  EXPECT_EQ(ShowKeyinDlgBox(Request(), nullptr), 1);
  EXPECT_TRUE(p::IsWindowVisible(dialog));
  // The dialog was hidden and shown again, so the focus is set explicitly to let Escape reach the
  // edit.
  p::SetFocus(p::GetDlgItem(dialog, kKeyinEdit));
  p::InjectChar(0x1B);
  p::PumpMessages();
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_FALSE(ModelessSlotWindow(kSlotKeyin));
}

TEST_F(SmallDialogs, AreaFillStoresAtOnceAndCancelKeepsIt) {
  InstanceRecord* r = Open();
  FileSettings& s = *r->Settings;
  // Set before the launch so that the combo has to open on row 1, "Outlined", and not on its first
  // row.
  s.AreaFillType = 1;
  p::Window dialog;
  ASSERT_EQ(ShowAreaFillDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(p::GetWindowText(dialog), "AreaFill");
  EXPECT_EQ(ComboRows(dialog, kAreaFillArea), (std::vector<std::string>{"Solid", "Hole"}));
  EXPECT_EQ(ComboRows(dialog, kAreaFillType), (std::vector<std::string>{"Opaque", "Outlined", "None"}));
  EXPECT_EQ(p::SendDlgItemMessage(dialog, kAreaFillType, p::CB_GETCURSEL, 0, 0), 1);
  ASSERT_TRUE(test::ChooseComboRow(dialog, kAreaFillArea, "Hole"));
  // The row index is the stored value: "Hole" is row 1, and "None" below is row 2 of the other
  // combo.
  EXPECT_EQ(s.AreaFillArea, 1) << "at once";
  ASSERT_TRUE(test::ChooseComboRow(dialog, kAreaFillType, "None"));
  EXPECT_EQ(s.AreaFillType, 2);
  p::SendMessage(dialog, p::WM_COMMAND, p::IDCANCEL, 0);
  EXPECT_FALSE(p::IsWindow(dialog));
  EXPECT_EQ(s.AreaFillArea, 1) << "Cancel undoes nothing";
  EXPECT_EQ(s.AreaFillType, 2);
}

TEST_F(SmallDialogs, AreaFillSwatchIsTheActiveColourFramedLightTopLeft) {
  InstanceRecord* r = Open();
  FileSettings& s = *r->Settings;
  s.ActiveColor = 3;
  // A colour of the test's own in entry 3, distinct from the frame's white and grey, so each pixel
  // can be told apart.
  s.ColorTables[kDrawingColors][3] = {10, 200, 30};
  p::Window dialog;
  ASSERT_EQ(ShowAreaFillDlgBox(Request(), &dialog), 0);
  p::Point at;
  const p::BitmapHandle picture = p::CaptureDialogPicture(dialog, &at);
  ASSERT_TRUE(picture);
  p::Rect button;
  GetDlgItemOrigin(dialog, kAreaFillColor, &button);
  p::Rect size;
  p::GetClientRect(p::GetDlgItem(dialog, kAreaFillColor), &size);
  // The button's place in the dialog is shifted by the dialog's offset in the picture. The client
  // rectangle starts at 0, so its right and bottom are the width and height; rr and b therefore
  // lie one past the last pixel, hence the - 1 below.
  const int l = at.x + button.left, t = at.y + button.top, rr = l + size.right, b = t + size.bottom;
  const p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
  const p::BitmapHandle old = p::SelectObject(dc, picture);
  const p::ColorRef white = p::RgbColor(255, 255, 255), grey = 0x7F7F7F, fill = p::RgbColor(10, 200, 30);
  EXPECT_EQ(p::GetPixel(dc, (l + rr) / 2, (t + b) / 2), fill);
  EXPECT_EQ(p::GetPixel(dc, l, (t + b) / 2), white) << "left side";
  EXPECT_EQ(p::GetPixel(dc, (l + rr) / 2, t), white) << "top";
  EXPECT_EQ(p::GetPixel(dc, rr - 1, t), white) << "the top runs to the corner";
  EXPECT_EQ(p::GetPixel(dc, (l + rr) / 2, b - 1), grey) << "bottom, one pixel inside";
  EXPECT_EQ(p::GetPixel(dc, rr - 1, (t + b) / 2), grey) << "right, one pixel inside";
  // One pixel in from the top left corner is already fill, so the frame is a single pixel wide
  // there.
  EXPECT_EQ(p::GetPixel(dc, l + 1, t + 1), fill);
  // The old bitmap goes back first, because a bitmap must not be deleted while it is selected into
  // a device context.
  p::SelectObject(dc, old);
  p::DeleteDC(dc);
  p::DeleteObject(picture);
}

TEST_F(SmallDialogs, AreaFillClickOpensThePickerAndItsAnswerTellsTheHost) {
  Open();
  p::Window dialog;
  ASSERT_EQ(ShowAreaFillDlgBox(Request(), &dialog), 0);
  // A picker that died without its slot cleared is forgotten.
  p::Window& slot = ModelessSlotWindow(kSlotColorPicker);
  // Creating and destroying a window gives a handle that is not null yet names no window, which a
  // plain null test would take for an open picker.
  const p::Window dead = p::CreateWindowEx(0, "krt.smalldialogsview", "", p::WS_OVERLAPPED, 0, 0, 1, 1, p::Window(),
                                           p::Menu());
  p::DestroyWindow(dead);
  slot = dead;
  p::SendMessage(dialog, p::WM_COMMAND, p::MakeWParam(kAreaFillColor, p::BN_CLICKED), 0);
  ASSERT_TRUE(slot);
  ASSERT_TRUE(p::IsWindow(slot));
  EXPECT_NE(slot, dead);
  EXPECT_EQ(p::DialogTemplateOf(slot)->name, "131");
  EXPECT_EQ(ColorPickerNotifyWindow(instance_), dialog);
  EXPECT_EQ(p::GetCapture(), slot);
  const p::Window picker = slot;
  // A second click while it is open opens no other.
  p::SendMessage(dialog, p::WM_COMMAND, p::MakeWParam(kAreaFillColor, p::BN_CLICKED), 0);
  EXPECT_EQ(slot, picker);
  p::ReleaseCapture();
  // Leaves the answer below as the sole source of the one host call expected.
  host_.Clear();
  // Stands in for the picker's answer, with the instance in lParam; no colour is actually picked.
  p::SendMessage(dialog, kMsgColorPicked, 0, instance_);
  ASSERT_EQ(host_.calls().size(), 1u);
  EXPECT_EQ(host_.calls()[0].op, "settings");
  EXPECT_EQ(host_.calls()[0].instance, instance_);
  p::SendMessage(dialog, p::WM_COMMAND, p::IDOK, 0);
  EXPECT_FALSE(ColorPickerNotifyWindow(instance_)) << "closing forgets the notify window";
}

TEST_F(SmallDialogs, StreamDigitizeShowsAndStoresEachField) {
  InstanceRecord* r = Open();
  FileSettings& s = *r->Settings;
  s.ActiveStreamDelta = 1500;
  // In order: tolerance, angle, area. The delta is kept apart in ActiveStreamDelta.
  s.StreamSettings = {250, 12.5, 4000};
  p::Window dialog;
  ASSERT_EQ(ShowStreamDigitizeDlgBox(Request(), &dialog), 0);
  const WorkingUnits u = WorkingUnitsOfFile(s, r->MasterKind);
  // The expected text is made with the file's own working units, so the check follows the units
  // set in Open().
  EXPECT_EQ(p::GetDlgItemText(dialog, kStreamDelta), FormatDistance(u, 1500, kDistanceColon));
  EXPECT_EQ(p::GetDlgItemText(dialog, kStreamTolerance), FormatDistance(u, 250, kDistanceColon));
  EXPECT_EQ(p::GetDlgItemText(dialog, kStreamAngle), "12.500000");
  EXPECT_EQ(p::GetDlgItemText(dialog, kStreamArea), FormatDistance(u, 4000, kDistanceColon));
  EXPECT_DOUBLE_EQ(s.ActiveStreamDelta, 1500) << "filling stores nothing";
  TypeInto(dialog, kStreamAngle, "30");
  EXPECT_DOUBLE_EQ(s.StreamSettings[1], 30);
  EXPECT_DOUBLE_EQ(s.StreamSettings[0], 250) << "the tolerance stays";
  TypeInto(dialog, kStreamDelta, "1:2:3");
  // Master, sub-unit and rest: 1 x 1000 + 2 x 100 + 3 = 1203.
  EXPECT_DOUBLE_EQ(s.ActiveStreamDelta, 1203);
  TypeInto(dialog, kStreamArea, "2");
  // A bare number counts master units, so 2 becomes 2 x 1000. The area field is read with the same
  // linear scale as the distances.
  EXPECT_DOUBLE_EQ(s.StreamSettings[2], 2000);
  p::SendMessage(dialog, p::WM_COMMAND, p::IDOK, 0);
  EXPECT_FALSE(ModelessSlotWindow(kSlotStreamDigitize));
}

TEST_F(SmallDialogs, TagTextAsksTheViewAndTheFillWritesTheRealList) {
  InstanceRecord* r = Open();
  // Puts ViewProc's window into the current view, so the dialog's request for the tag texts is
  // recorded.
  r->Views[static_cast<size_t>(r->CurrentView)]->Window = view_;
  p::Window dialog;
  ASSERT_EQ(ShowTagTextDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(r->DialogWindow, dialog);
  ASSERT_EQ(Asked().size(), 1u);
  EXPECT_EQ(Asked()[0].first, kMsgTagTexts);
  EXPECT_EQ(Asked()[0].second, instance_);
  // A row planted beforehand shows that the fill empties the list even when it finds no tag.
  p::SendDlgItemMessage(dialog, 10001, p::LB_ADDSTRING, 0, reinterpret_cast<p::LPARAM>("stale"));
  EXPECT_EQ(FillTagTextDialog(0, instance_), 0);
  EXPECT_EQ(p::GetDlgItemText(dialog, 10002), "No tag text found");
  EXPECT_EQ(p::SendDlgItemMessage(dialog, 10001, p::LB_GETCOUNT, 0, 0), 0);
  p::SendMessage(dialog, p::WM_COMMAND, p::IDOK, 0);
  // FillTagTextDialog is given no window, only the instance, so closing must clear this handle
  // before the next call.
  EXPECT_FALSE(r->DialogWindow);
  EXPECT_EQ(FillTagTextDialog(0, instance_), 0) << "no window: nothing to fill";
}

TEST_F(SmallDialogs, TagTextListsTheTagsOfARealElement) {
  KRT_REQUIRE_TESTDATA(path, "dgn-v7/tag.dgn");
  InstanceRecord* r = Open(path);
  // Has to run before AttachedFiles is used; the current element is read from the first attached
  // file.
  PrepareActiveDesign(instance_);
  ASSERT_NE(r->AttachedFiles, nullptr);
  CurrentElement* e = FileCurrentElement(r);
  // The position is tied to this very test file and would have to change with it. The element must
  // be current before the fill, which takes its tags from there.
  ASSERT_EQ(e->SetFromFilePosition(r->AttachedFiles->File, 27837, r->AttachedFiles), 0);
  p::Window dialog;
  ASSERT_EQ(ShowTagTextDlgBox(Request(), &dialog), 0);
  EXPECT_EQ(FillTagTextDialog(0, instance_), 0);
  EXPECT_EQ(p::GetDlgItemText(dialog, 10002), "num tag text = 1");
  ASSERT_EQ(p::SendDlgItemMessage(dialog, 10001, p::LB_GETCOUNT, 0, 0), 1);
  // LB_GETTEXT takes no buffer length, so the array has to be large enough for the whole row.
  char row[600] = {};
  p::SendDlgItemMessage(dialog, 10001, p::LB_GETTEXT, 0, reinterpret_cast<p::LPARAM>(row));
  char expected[600] = {};
  ASSERT_EQ(e->ExtractTagText(0, expected, sizeof expected), 0);
  EXPECT_STREQ(row, expected);
  // Two empty strings would also compare equal, so the row must be shown to hold text.
  EXPECT_STRNE(row, "");
}

}  // namespace
}  // namespace krt
