// The "Print Size" dialog in a real X window: the server's keys (XTest) type a width and the
// height follows the range's proportions. Skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/print_job.h"
#include "engine/dialogs/print_size_dialog.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

// After the engine's headers: Xlib's macros (None, Status, ...) would rename their words.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace krt {
namespace {

namespace p = platform;

// Runs one dialog end to end against a live X server. SetUp starts the window layer, opens a
// connection of the test's own for the fake input, then brings up the engine on a one-line design.
// The test fills the instance's print record, creates the dialog from its template and types into
// it, and reads the fields back through the window layer. Server events reach the dialog only
// while messages are pumped, so the waits are pumping loops. TearDown undoes just the stages that
// were reached.
class PrintSizeDialogX11 : public test::EngineTest {
 protected:
  void SetUp() override {
    std::string why;
    // GTEST_SKIP leaves SetUp at once but TearDown still runs, so each flag is set only after its
    // stage has succeeded.
    if (!p::InitializeWindowing(p::Backend::kX11, &why)) GTEST_SKIP() << "no X display: " << why;
    windowing_ = true;
    display_ = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
    // The dialog reads the user's printer defaults: a scratch store of its own.
    config_ = test::ScratchDir() + "/print-size-x11-config";
    std::filesystem::create_directories(config_);
    ::setenv("KRT_CONFIG_HOME", config_.c_str(), 1);
    // Comes after the variable is set, so anything the engine reads while starting already sees
    // the scratch store.
    test::EngineTest::SetUp();
    engine_ = true;
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("print-size-x11.dgn");
    instance_ = AllocateInstance();
    // A successful open returns the instance's own number. engine_ is already true, so TearDown
    // closes the instance even if this fails.
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
  }
  void TearDown() override {
    if (engine_) {
      if (p::IsWindow(dialog_)) p::DestroyWindow(dialog_);
      CloseInstance(instance_);
      test::EngineTest::TearDown();
    }
    if (display_) XCloseDisplay(display_);
    if (windowing_) p::ShutdownWindowing();
    if (!config_.empty()) {
      ::unsetenv("KRT_CONFIG_HOME");
      std::filesystem::remove_all(config_);
    }
  }
  bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
      p::PumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, so that a condition met during the final sleep still counts.
    return done();
  }
  void Key(KeySym sym) {
    // XTest presses physical keys, not characters: the symbol is looked up in the server's
    // keyboard map, and no modifier is added.
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
    // The server's key reaches the dialog a moment later.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) {
      p::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  Display* display_ = nullptr;
  bool windowing_ = false, engine_ = false;
  int instance_ = 0;
  p::Window dialog_;
  std::string config_;
};

TEST_F(PrintSizeDialogX11, AWidthTypedWithTheServersKeysGivesTheHeightByTheRangesRatio) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  // A range twice as wide as high, on the printer the print command would take first.
  r->Print.Range = {0, 0, 0, 4000, 2000, 0};
  r->Print.PageWidth = 210;
  r->Print.PageHeight = 297;
  // The page width in inches: 210 / 25.4 = 8.2677. With the range at 2:1 the height must start at
  // 8.2677 / 2 = 4.1339.
  r->Print.Width = 210 / 25.4;
  const DialogRequest request{instance_, &GetInstanceTable(), p::Window()};
  const p::DialogTemplate* t = FindDialogTemplate("KRTPRINTEX");
  ASSERT_NE(t, nullptr);
  dialog_ = p::CreateDialogIndirectParam(p::Window(), *t, PrintSizeDialog, reinterpret_cast<p::LPARAM>(&request));
  ASSERT_TRUE(dialog_);
  p::ShowWindow(dialog_, p::SW_SHOW);
  PumpUntil([this] { return p::IsWindowVisible(dialog_); });
  EXPECT_EQ(p::GetDlgItemText(dialog_, 902), "4.1339") << "8.2677 inches wide at 1:2";
  const p::Window width = p::GetDlgItem(dialog_, 901);
  // Emptied first, so the digits typed below make up the whole number instead of joining the
  // preset width.
  p::SetEditText(width, "");
  XSync(display_, False);
  // X refuses the focus to a window that is not viewable, hence the wait for visibility above. The
  // XSync after it makes sure the server has handled the request before the keys are sent.
  XSetInputFocus(display_, static_cast<::Window>(p::GetNativeWindow(dialog_)), RevertToParent, CurrentTime);
  XSync(display_, False);
  p::SetFocus(width);
  PumpUntil([&] { return p::GetFocus() == width; });
  for (KeySym digit : {XK_2, XK_0, XK_0}) Key(digit);
  Key(XK_Tab);
  ASSERT_TRUE(PumpUntil([&] { return p::GetDlgItemText(dialog_, 902) == "100.0000"; }))
      << p::GetDlgItemText(dialog_, 901) << " / " << p::GetDlgItemText(dialog_, 902);
  // A prefix test: rfind with position 0 matches only at the start, so "200" and "200.0000" both
  // pass.
  EXPECT_EQ(p::GetDlgItemText(dialog_, 901).rfind("200", 0), 0u);
  // 200 inches over pages 8.2677 wide is 24.19, so a 25th page is needed.
  EXPECT_EQ(p::GetDlgItemText(dialog_, 1003), "X Pages = 25");
  EXPECT_NE(p::GetFocus(), width);
}

}  // namespace
}  // namespace krt
