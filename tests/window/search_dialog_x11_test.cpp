// The "Text Search" dialog in a real X window over the shared tag design: the server's keys
// (XTest) type a text the design holds and its pointer clicks Search; the dialog reads "Text
// Found" and the view, which showed an empty corner, now shows the text. Skipped without a
// display or the shared data.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "engine/attachments/file_probe.h"
#include "engine/core/design_header.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/search_dialogs.h"
#include "engine/dialogs/view_bitmap.h"
#include "engine/display/view_record.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

// After the engine's headers: Xlib's macros (None, Status, ...) would rename their words.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace krt {
namespace {

namespace p = platform;

// Follows a search from the typed text to the moved view. SetUp probes and opens the shared
// design, turns its levels on and makes sure its header is loaded. The test then points the
// current view at empty space, renders it as a reference, and works the dialog with fake keys and
// clicks. The dialog and the renderer share the instance record, so a hit shows up both as a
// changed WindowArea and as a different picture. The steps depend on each other in that order,
// because the reference must be taken before the search moves the view.
class SearchDialogX11 : public test::EngineTest {
 protected:
  void SetUp() override {
    // Looked up before anything is started, so a skip here leaves TearDown with nothing to undo.
    design_ = test::TestDataFile("dgn-v7/tag.dgn");
    if (design_.empty()) GTEST_SKIP() << "the shared test data is not here";
    std::string why;
    if (!p::InitializeWindowing(p::Backend::kX11, &why)) GTEST_SKIP() << "no X display: " << why;
    windowing_ = true;
    display_ = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
    test::EngineTest::SetUp();
    engine_ = true;
    instance_ = AllocateInstance();
    FileTypeInfo info;
    // The kind comes from the file itself and is handed on to OpenInstance, unlike a design built
    // by the test, whose kind is known.
    const int kind = ProbeFileType(instance_, design_.c_str(), &info);
    ASSERT_EQ(OpenInstance(instance_, design_.c_str(), kind, 0, kFileModeReadOnly, nullptr), instance_);
    InstanceRecord* r = GetInstanceRecord(instance_);
    // Every level is switched on, so the text cannot be missing from the picture because its level
    // is hidden.
    r->LevelDisplay.fill(1);
    // Loaded only if opening the file has not done so already; 0 means success.
    if (!r->Settings->HeaderLoaded) ASSERT_EQ(LoadDesignHeader(r, design_.c_str(), kFileModeReadOnly, 0), 0);
  }
  void TearDown() override {
    if (engine_) {
      // The dialogs work on the instance, so they go before it is closed.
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
  // Shift is pressed before the key and let go after it, as on a real keyboard: XK_M names the
  // same key as the small letter, and only the held Shift makes it a capital.
  void Key(KeySym sym, bool shift = false) {
    const KeyCode shift_code = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display_, shift_code, True, 0);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    if (shift) XTestFakeKeyEvent(display_, shift_code, False, 0);
    XFlush(display_);
    Settle();
  }
  void ClickMiddle(p::Window w) {
    p::Rect r;
    p::GetClientRect(w, &r);
    // A client rectangle starts at 0, 0, so half of right and bottom is the middle.
    p::Point at{r.right / 2, r.bottom / 2};
    p::ClientToScreen(w, &at);
    // Motion, press and release travel in order on one connection, so the press lands where the
    // pointer has just been put.
    XTestFakeMotionEvent(display_, -1, at.x, at.y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
    Settle();
  }

  std::string design_;
  Display* display_ = nullptr;
  bool windowing_ = false, engine_ = false;
  int instance_ = 0;
};

TEST_F(SearchDialogX11, ATextTypedWithTheServersKeysIsFoundAndBroughtIntoView) {
  InstanceRecord* r = GetInstanceRecord(instance_);
  // The view shows a corner of the design where nothing lies.
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  ASSERT_NE(v, nullptr);
  // Two corners of x, y, z. The area is 10000 units wide and is shown on 200 pixels, which gives
  // the scale of 200 / 10000 = 0.02 set below.
  const double corner[6] = {-100000, -100000, 0, -90000, -90000, 0};
  std::copy(corner, corner + 6, v->WindowArea);
  v->PixelRect[0] = v->PixelRect[1] = 0;
  v->PixelRect[2] = v->PixelRect[3] = 200;
  v->PixelWidth = v->PixelHeight = 200;
  v->XScale = v->YScale = 0.02;
  const PackedDib empty = RenderViewToBitmap(instance_, 200, 200);
  // Guards the comparison at the end: a failed rendering here would make any later picture look
  // different.
  ASSERT_FALSE(empty.empty());

  p::Window dialog;
  ASSERT_EQ(ShowTextSearchDlgBox(DialogRequest{instance_, &GetInstanceTable(), p::Window()}, &dialog), 0);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(PumpUntil([&] { return p::IsWindowVisible(dialog); }));
  Settle();
  XSync(display_, False);
  XSetInputFocus(display_, static_cast<::Window>(p::GetNativeWindow(dialog)), RevertToParent, CurrentTime);
  XSync(display_, False);
  const p::Window edit = p::GetDlgItem(dialog, kSearchTextEdit);
  ClickMiddle(edit);
  // The focus must come from the click itself; the test does not set it through the window layer.
  ASSERT_TRUE(PumpUntil([&] { return p::GetFocus() == edit; }));
  // "286M" is the text of the design's first text element (with a star after it).
  Key(XK_2);
  Key(XK_8);
  Key(XK_6);
  Key(XK_M, true);
  // Checked before Search is clicked, so a key that went astray is reported as such and not as a
  // failed search.
  ASSERT_TRUE(PumpUntil([&] { return p::GetDlgItemText(dialog, kSearchTextEdit) == "286M"; }))
      << p::GetDlgItemText(dialog, kSearchTextEdit);
  ClickMiddle(p::GetDlgItem(dialog, kSearchButton));
  ASSERT_TRUE(PumpUntil([&] { return p::GetDlgItemText(dialog, kSearchResult) == "Text Found"; }))
      << p::GetDlgItemText(dialog, kSearchResult);
  // Same size as the reference, so a difference comes from the view's contents.
  const PackedDib found = RenderViewToBitmap(instance_, 200, 200);
  EXPECT_NE(found, empty) << "the text was brought into view";
  // Copied into vectors because arrays would compare as addresses, not by their six values.
  EXPECT_NE(std::vector<double>(v->WindowArea, v->WindowArea + 6), std::vector<double>(corner, corner + 6));
}

}  // namespace
}  // namespace krt
