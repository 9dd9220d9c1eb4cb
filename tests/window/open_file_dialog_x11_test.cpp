// The viewer's "Open File" dialog in a real X window on a scratch folder of real files: the
// server's pointer and keys (XTest) click a file, Ctrl+click two more and press Enter. Skipped
// without a display or the shared test data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/registry_key.h"
#include "engine/dialogs/open_file_dialog.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_files.h"

// After the engine's headers: Xlib's macros (None, Status, ...) would rename their words.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace krt {
namespace {

namespace fs = std::filesystem;
namespace p = platform;

constexpr uint32_t kReadInfo = p::WM_USER + 100;

struct Heard {
  std::vector<std::string> files;
  std::string info;
  p::Window dialog;
  std::atomic<bool> read{false};  // the text was read and not empty
};
Heard& TheHeard() {
  static Heard heard;
  return heard;
}

// The owner reads the dialog's text when the typist asks (on the UI thread); the chosen files
// arrive at it as the control's window would get them.
p::LRESULT OwnerProc(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  if (m == kReadInfo) {
    TheHeard().info = p::GetDlgItemText(TheHeard().dialog, kOpenInfoText);
    TheHeard().read = !TheHeard().info.empty();
    return 0;
  }
  if (m == kMsgOpenChosenFile) {
    TheHeard().files.emplace_back(reinterpret_cast<const char*>(lp));
    return 0;
  }
  return p::DefWindowProc(w, m, wp, lp);
}

class OpenFileDialogX11 : public test::EngineTest {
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
    folder_ = test::ScratchDir() + "/open-x11/";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const std::string config = test::ScratchDir() + "/open-x11-config";
    fs::create_directories(config);
    ::setenv("KRT_CONFIG_HOME", config.c_str(), 1);
    for (const char* f : {"tiff/g4-multi.tiff", "dgn-v7/samp15.dgn", "dwg/line_r2000.dwg", "bmp/bmpsuite_g_rgb24.bmp"}) {
      const std::string from = test::TestDataFile(f);
      if (!fs::exists(from)) GTEST_SKIP() << "the shared test data is not here";
      fs::copy_file(from, folder_ + fs::path(f).filename().string());
    }
    p::WindowClass c;
    c.className = "krt.openowner";
    c.proc = OwnerProc;
    p::RegisterWindowClass(c);
    owner_ = p::CreateWindowEx(0, "krt.openowner", "owner", p::WS_OVERLAPPED | p::WS_CAPTION, 10, 10, 700, 500,
                               p::Window(), p::Menu());
    p::ShowWindow(owner_, p::SW_SHOW);
    TheHeard().files.clear();
    TheHeard().info.clear();
    TheHeard().dialog = p::Window();
    TheHeard().read = false;
  }
  void TearDown() override {
    p::SetDialogShownObserver(nullptr);
    if (engine_) {
      if (p::IsWindow(owner_)) p::DestroyWindow(owner_);
      ::unsetenv("KRT_CONFIG_HOME");
      test::EngineTest::TearDown();
    }
    if (display_) XCloseDisplay(display_);
    if (windowing_) p::ShutdownWindowing();
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, 0);
    XFlush(display_);
  }
  void Click(p::Point at) {
    XTestFakeMotionEvent(display_, -1, at.x, at.y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
  }
  // Its own connection asks, so the UI thread's is left alone.
  void WaitViewable(p::Window w) {
    const ::Window x = static_cast<::Window>(p::GetNativeWindow(w));
    for (int i = 0; i < 100 && x; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, x, &a) && a.map_state == IsViewable) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  static void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

  Display* display_ = nullptr;
  bool windowing_ = false, engine_ = false;
  std::string folder_;
  p::Window owner_;
};

TEST_F(OpenFileDialogX11, ClickShowsTheFileAndCtrlClicksSendEachInClickOrder) {
  // A pattern typed once before is the remembered custom filter: the bitmap stays out.
  {
    RegistryKey key(kRegistryCurrentUser, kOpenRegistryKey);
    key.SetString(kOpenExtensionValue, "Custom\n*.tiff;*.dgn;*.dwg");
  }
  static std::vector<p::Point> rows;
  static std::vector<std::string> names;
  static std::atomic<bool> ready;
  rows.clear();
  names.clear();
  ready = false;
  p::SetDialogShownObserver([](p::Window d) {
    TheHeard().dialog = d;
    const p::Window list = p::GetDlgItem(d, p::kOpenFileList);
    const auto n = p::SendMessage(list, p::LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
      char text[300] = {};
      p::SendMessage(list, p::LB_GETTEXT, static_cast<p::WPARAM>(i), reinterpret_cast<p::LPARAM>(text));
      names.push_back(text);
      p::Rect r;
      p::GetControlRowRect(list, i, &r);
      p::Point at{r.left + 6, (r.top + r.bottom) / 2};
      p::ClientToScreen(list, &at);
      rows.push_back(at);
    }
    ready = true;
  });
  std::atomic<bool> shown{false};
  std::thread typist([&] {
    while (!shown && !ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (rows.size() != 3) return;
    // The observer runs when the dialog is asked to show; a click sent before the server has
    // mapped it lands on whatever lies beneath.
    WaitViewable(TheHeard().dialog);
    Pause();
    // The click reaches the dialog when the server and the UI thread get to it. A busy machine
    // can still lose the first one; a second comes well after the double-click time, so it
    // never opens the file.
    for (int i = 0; i < 40 && !TheHeard().read; ++i) {
      if (i % 10 == 0) Click(rows[0]);  // g4-multi.tiff
      Pause();
      p::PostMessage(owner_, kReadInfo, 0, 0);
    }
    Pause();
    Key(XK_Control_L, true);
    Click(rows[2]);  // samp15.dgn
    Pause();
    Click(rows[1]);  // line_r2000.dwg
    Pause();
    Key(XK_Control_L, false);
    Key(XK_Return, true);
    Key(XK_Return, false);
  });
  const int result = RunCustomOpenDialog(owner_, owner_, "Open File", 1, 965, folder_.c_str());
  shown = true;
  typist.join();
  ASSERT_EQ(names, (std::vector<std::string>{"g4-multi.tiff", "line_r2000.dwg", "samp15.dgn"}));
  EXPECT_EQ(result, kOpenChosen);
  std::string expected_info;
  ASSERT_TRUE(DescribeFileForOpen(folder_ + "g4-multi.tiff", &expected_info));
  EXPECT_EQ(TheHeard().info, expected_info);
  EXPECT_EQ(TheHeard().info.rfind("TIFF # of images ", 0), 0u) << TheHeard().info;
  const std::vector<std::string> expected = {folder_ + "g4-multi.tiff", folder_ + "samp15.dgn",
                                             folder_ + "line_r2000.dwg"};
  EXPECT_EQ(TheHeard().files, expected);
}

}  // namespace
}  // namespace krt
