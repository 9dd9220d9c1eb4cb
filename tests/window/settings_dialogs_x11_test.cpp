// The hatch, fence and dimension settings dialogs in real X windows, answered with the server's
// pointer and keys (XTest). Skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/design_header.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/dimension_dialog.h"
#include "engine/dialogs/placement_dialogs.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

// After the engine's headers: Xlib's macros (None, Status, ...) would rename their words.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace krt {
namespace {

namespace p = platform;

// Opens each settings dialog through its own launcher and checks that what is clicked or typed
// arrives in the instance's record. SetUp builds a one-line design, opens it and loads its header;
// Show then launches a modeless dialog and gives it the server's focus, which the keys need.
// Clicks are worked out from a control's client area and sent as screen positions. The tests read
// the live settings while the dialog is still open, since values are stored as they change and
// Cancel has to undo them in the dimension dialog.
class SettingsDialogsX11 : public test::EngineTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!p::InitializeWindowing(p::Backend::kX11, &why)) GTEST_SKIP() << "no X display: " << why;
    windowing_ = true;
    display_ = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
    test::EngineTest::SetUp();
    engine_ = true;
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("settings-x11.dgn");
    instance_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    // The tests reach the settings through the instance record, so the header is loaded here,
    // before a dialog opens on them.
    ASSERT_EQ(LoadDesignHeader(GetInstanceRecord(instance_), file.c_str(), kFileModeReadOnly, 0), 0);
  }
  void TearDown() override {
    if (engine_) {
      // Removes whatever a test leaves open; the fence test, for one, never closes its dialog
      // itself.
      DestroyModelessDialogs();
      CloseInstance(instance_);
      test::EngineTest::TearDown();
    }
    if (display_) XCloseDisplay(display_);
    if (windowing_) p::ShutdownWindowing();
  }
  bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
      p::PumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  void Settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) {
      p::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The modeless dialog shown and given the server's focus.
  p::Window Show(int (*launcher)(const DialogRequest&, p::Window*)) {
    p::Window dialog;
    EXPECT_EQ(launcher(DialogRequest{instance_, &GetInstanceTable(), p::Window()}, &dialog), 0);
    if (!dialog) return dialog;
    PumpUntil([&] { return p::IsWindowVisible(dialog); });
    Settle();
    XSync(display_, False);
    // Done only once the dialog is visible, as X gives no focus to a window that is not viewable.
    // The XSync after it lets the server finish before any key is sent.
    XSetInputFocus(display_, static_cast<::Window>(p::GetNativeWindow(dialog)), RevertToParent, CurrentTime);
    XSync(display_, False);
    return dialog;
  }
  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
    Settle();
  }
  // Takes client coordinates of the given window. ClickMiddle builds on it, and the dimension test
  // uses it directly to hit one row of a list.
  void ClickAt(p::Window w, int x, int y) {
    p::Point at{x, y};
    p::ClientToScreen(w, &at);
    XTestFakeMotionEvent(display_, -1, at.x, at.y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
    Settle();
  }
  void ClickMiddle(p::Window w) {
    p::Rect r;
    p::GetClientRect(w, &r);
    ClickAt(w, r.right / 2, r.bottom / 2);
  }

  Display* display_ = nullptr;
  bool windowing_ = false, engine_ = false;
  int instance_ = 0;
};

TEST_F(SettingsDialogsX11, AHatchAngleTypedWithTheServersKeysIsStoredAtOnce) {
  const p::Window dialog = Show(ShowHatchDlgBox);
  ASSERT_TRUE(dialog);
  const p::Window angle = p::GetDlgItem(dialog, 101);
  ClickMiddle(angle);
  ASSERT_TRUE(PumpUntil([&] { return p::GetFocus() == angle; }));
  // End puts the caret behind the last character, so the ten backspaces can clear a preset of up
  // to ten characters. Further ones do nothing on an empty field.
  Key(XK_End);
  for (int i = 0; i < 10; ++i) Key(XK_BackSpace);
  Key(XK_4);
  Key(XK_5);
  // Read from the settings with the dialog still open and no button pressed: the angle must be
  // stored by typing alone.
  ASSERT_TRUE(PumpUntil([&] { return GetInstanceRecord(instance_)->Settings->ActiveHatchAngle == 45; }))
      << p::GetDlgItemText(dialog, 101);
  Key(XK_Escape);
  EXPECT_TRUE(PumpUntil([&] { return !p::IsWindow(dialog); })) << "Escape is Cancel";
}

TEST_F(SettingsDialogsX11, FenceButtonsClickedWithTheServersPointerGoIntoTheExchangeArea) {
  const p::Window dialog = Show(ShowFenceDlgBox);
  ASSERT_TRUE(dialog);
  ClickMiddle(p::GetDlgItem(dialog, 10243));
  ClickMiddle(p::GetDlgItem(dialog, 20005));
  // Each range is one group of radio buttons, and the answer is the ID of the checked one. The
  // second click must not have disturbed the first group.
  EXPECT_EQ(FindCheckedButton(dialog, 10240, 10250), 10243);
  EXPECT_EQ(FindCheckedButton(dialog, 20001, 20005), 20005);
  ClickMiddle(p::GetDlgItem(dialog, kFencePerform));
  uint16_t words[2];
  // The exchange area starts with two 16-bit words; copying them out avoids reading the buffer
  // through a pointer of another type.
  std::memcpy(words, GetInstanceRecord(instance_)->DialogTexts[0].data(), sizeof words);
  EXPECT_EQ(words[0], 10243);
  // The first word holds the button's ID as it is, the second the place in its group: 20005 -
  // 20000 = 5.
  EXPECT_EQ(words[1], 5);
}

TEST_F(SettingsDialogsX11, TheUnitsPanelAndSecondaryUnitsWithTheServersPointer) {
  // A reference into the live settings, so the checks below see what the dialog writes.
  DimensionSettingsRecord& d = GetInstanceRecord(instance_)->Settings->Dimensions;
  // A known start, set before the dialog opens: the click has to turn it to 1 and Cancel has to
  // bring back 0.
  d.DimShowSecondaryUnits = 0;
  const p::Window dialog = Show(ShowDimensionSettingsDlgBox);
  ASSERT_TRUE(dialog);
  const p::Window list = p::GetDlgItem(dialog, kDimCategoryList);
  p::Rect row;
  ASSERT_TRUE(p::GetControlRowRect(list, 4, &row));
  // Picking a row in the category list swaps the panel of controls. Its row rectangle is in the
  // list's own client coordinates, which is what ClickAt expects.
  ClickAt(list, row.left + 4, (row.top + row.bottom) / 2);
  ASSERT_TRUE(PumpUntil([&] { return p::IsWindowVisible(p::GetDlgItem(dialog, kDimShowSecondary)); }));
  // This control belongs to another category, so it must be hidden while the units are shown.
  EXPECT_FALSE(p::IsWindowVisible(p::GetDlgItem(dialog, kDimOffset)));
  ClickMiddle(p::GetDlgItem(dialog, kDimShowSecondary));
  EXPECT_TRUE(PumpUntil([&] { return d.DimShowSecondaryUnits == 1; }));
  // The units field can be used only once secondary units are switched on.
  EXPECT_TRUE(p::IsWindowEnabled(p::GetDlgItem(dialog, kDimSecondaryUnits)));
  ClickMiddle(p::GetDlgItem(dialog, p::IDCANCEL));
  EXPECT_TRUE(PumpUntil([&] { return !p::IsWindow(dialog); }));
  // The value was already written at the click, so Cancel must actively put the old one back.
  EXPECT_EQ(d.DimShowSecondaryUnits, 0) << "Cancel";
}

}  // namespace
}  // namespace krt
