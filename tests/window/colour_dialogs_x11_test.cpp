// The active colour's picker in a real X window: the server's pointer (XTest) clicks while the
// picker holds the capture, and what the server shows is read back (XGetImage). Skipped
// without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/colour_dialogs.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/grid_pickers.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

// After the engine's headers: Xlib's macros (None, Status, ...) would rename their words.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace krt {
namespace {

namespace p = platform;

// Opens the colour picker in a real X window, moves the server's pointer over a separate display
// connection, and checks both the toolkit's state and what the server reports. SetUp brings up
// windowing, the connection, the engine, a drawing and an owner window in that order, and flags
// record how far it got so that TearDown undoes just that much. The server acts some time after it
// is asked, so after a click the test pumps messages until the effect appears or a time limit
// passes.
class ColorDialogsX11 : public test::EngineTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!p::InitializeWindowing(p::Backend::kX11, &why)) GTEST_SKIP() << "no X display: " << why;
    // Set before the display is opened, so that windowing is still shut down when the test is
    // skipped below.
    windowing_ = true;
    display_ = XOpenDisplay(nullptr);
    int event, error, major, minor;
    // The order matters: the extension is not asked for on a connection that failed to open.
    if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
    test::EngineTest::SetUp();
    // From here on TearDown also has an instance, an owner window and the engine to release.
    engine_ = true;
    test::DesignBuilder b;
    b.Line2d(0, 0, 10, 0);
    b.EndWord();
    const std::string file = b.WriteTo("picker-x11.dgn");
    instance_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, file.c_str(), kKindDgn2d, 0, kFileModeReadOnly, nullptr), instance_);
    p::WindowClass c;
    c.className = "krt.pickerowner";
    c.proc = p::DefWindowProc;
    p::RegisterWindowClass(c);
    owner_ = p::CreateWindowEx(0, "krt.pickerowner", "owner", p::WS_OVERLAPPED | p::WS_CAPTION, 10, 10, 400, 400,
                               p::Window(), p::Menu());
    p::ShowWindow(owner_, p::SW_SHOW);
    Settle();
  }
  void TearDown() override {
    if (engine_) {
      // A test that stops at a failed assertion can leave the picker open. It is destroyed while
      // the engine is still up, and the slot is emptied so that no stale handle stays in it.
      if (p::IsWindow(ModelessSlotWindow(kSlotColorPicker))) p::DestroyWindow(ModelessSlotWindow(kSlotColorPicker));
      ModelessSlotWindow(kSlotColorPicker) = p::Window();
      if (p::IsWindow(owner_)) p::DestroyWindow(owner_);
      CloseInstance(instance_);
      test::EngineTest::TearDown();
    }
    if (display_) XCloseDisplay(display_);
    if (windowing_) p::ShutdownWindowing();
  }
  // Pumps for a fixed 150 ms, for the moments when there is no condition to wait for, such as the
  // server finishing its drawing.
  void Settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) {
      p::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Polls about every 5 ms for up to two seconds and returns as soon as done() holds. The last
  // check after the deadline catches a condition that became true during the final sleep.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      p::PumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // XTest takes root coordinates, so the client point is converted first; screen -1 means the one
  // the pointer is on. The flush is needed because PumpMessages does not serve this connection.
  // The click has not been handled on return, so the caller must pump.
  void Click(p::Window w, int x, int y) {
    p::Point at{x, y};
    p::ClientToScreen(w, &at);
    XTestFakeMotionEvent(display_, -1, at.x, at.y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
  }
  // False while there is no native window. IsViewable asks more than being mapped: the window's
  // ancestors must be mapped too.
  bool Viewable(p::Window w) {
    const auto native = static_cast<::Window>(p::GetNativeWindow(w));
    XWindowAttributes a{};
    return native && XGetWindowAttributes(display_, native, &a) && a.map_state == IsViewable;
  }
  // The pixels of the box of a check box as the server shows it (a disabled box greys its mark).
  std::vector<unsigned long> BoxPixels(p::Window box) {
    p::Rect r;
    p::GetClientRect(box, &r);
    std::vector<unsigned long> out;
    if (!p::GetNativeWindow(box)) return out;
    // XGetImage raises an X error on a window that is not viewable, which is why the test waits
    // for Viewable before it calls this.
    XImage* image = XGetImage(display_, static_cast<::Window>(p::GetNativeWindow(box)), 0, 0,
                              static_cast<unsigned>(r.right), static_cast<unsigned>(r.bottom), AllPlanes, ZPixmap);
    if (!image) return out;
    // Samples at most 7 by 7 pixels, 3 to 9 each way, cut short by a smaller client area. The mask
    // keeps the low 24 bits, so an unused high byte cannot make two readings differ.
    for (int y = 3; y < 10 && y < r.bottom; ++y)
      for (int x = 3; x < 10 && x < r.right; ++x) out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
  }

  Display* display_ = nullptr;
  bool windowing_ = false, engine_ = false;
  int instance_ = 0;
  p::Window owner_;
};

TEST_F(ColorDialogsX11, ByBlockTakesItsMarkAndACellClosesThePicker) {
  p::Window picker;
  ASSERT_EQ(ShowActiveColorPicker(instance_, &picker, owner_), 0);
  ASSERT_TRUE(picker);
  // With the capture, clicks go to the picker even where a control lies under the pointer.
  p::SetCapture(picker);
  const p::Window by_block = p::GetDlgItem(picker, kPickerByBlock);
  // The box is read back from the server, which shows it some time after it is asked to.
  ASSERT_TRUE(PumpUntil([&] { return Viewable(by_block); })) << "the picker was not shown";
  Settle();
  const std::vector<unsigned long> before = BoxPixels(by_block);
  ASSERT_FALSE(before.empty());
  Click(picker, 130, 170);
  ASSERT_TRUE(PumpUntil([&] { return p::IsDlgButtonChecked(picker, kPickerByBlock) == p::BST_CHECKED; }));
  Settle();
  const std::vector<unsigned long> after = BoxPixels(by_block);
  ASSERT_EQ(after.size(), before.size());
  int marked = 0;
  // A pixel counts when it changed and did not turn white, so a background repainted white is not
  // taken for the mark.
  for (size_t i = 0; i < after.size(); ++i) marked += after[i] != before[i] && after[i] != 0xFFFFFF;
  EXPECT_GT(marked, 8) << "the mark as the server shows it";

  double w = 0, h = 0;
  int left = 0, top = 0;
  // Gives the cell size and the corner of the 16-column grid. Cell 37 is then column 37 % 16 = 5
  // and row 37 / 16 = 2, and adding half a cell aims at its centre.
  GetDlgItemPlacement(picker, &w, &h, &left, &top, nullptr, nullptr, 16, kColorGridItem);
  // The X id has to be taken while the picker lives, since its handle is no use after the click
  // closes it.
  const uint64_t native = p::GetNativeWindow(picker);
  Click(picker, static_cast<int>(left + (37 % 16) * w + w / 2), static_cast<int>(top + (37 / 16) * h + h / 2));
  ASSERT_TRUE(PumpUntil([&] { return !p::IsWindow(picker); }));
  EXPECT_FALSE(ModelessSlotWindow(kSlotColorPicker));
  EXPECT_EQ(GetInstanceRecord(instance_)->Settings->ActiveColor, 0) << "By Block holds the colour";
  // The server no longer shows the picker's window.
  XSync(display_, False);
  // A window already gone answers with an error, which must not end the program.
  const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  XWindowAttributes attributes{};
  const bool mapped = XGetWindowAttributes(display_, static_cast<::Window>(native), &attributes) &&
                      attributes.map_state == IsViewable;
  // Waits until the server has answered everything, so a late error still meets the quiet handler
  // and not Xlib's default one, which ends the process.
  XSync(display_, False);
  XSetErrorHandler(previous);
  EXPECT_FALSE(mapped);
}

}  // namespace
}  // namespace krt
