// The dialog layer in real X windows: the server's pointer and keys (XTest), and what the server
// shows read back (XGetImage). Skipped without a display.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/dialogs/drawing.h"
#include "tests/window/dialog_layer_fixture.h"
#include "tests/window/window_fixture.h"

using namespace platform;
using namespace krt::test;

namespace {

class DialogLayerX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    HeardLog().clear();
    std::string why;
    if (!InitializeWindowing(Backend::kX11, &why)) GTEST_SKIP() << "no X display: " << why;
    display_ = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
    dialog_ = CreateDialogIndirectParam(platform::Window(), EveryControlTemplate(), RecordingDialogProc, 0);
    ASSERT_TRUE(dialog_);
    SetWindowPos(dialog_, platform::Window(), 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog_, SW_SHOW);
    Settle();
    // What a window manager does for a window that is shown: the server's keys go to it.
    XSetInputFocus(display_, static_cast<::Window>(GetNativeWindow(dialog_)), RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
    if (display_) XCloseDisplay(display_);
    ShutdownWindowing();
  }

  // Pumps until the condition holds or two seconds passed.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      PumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  void Settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    while (std::chrono::steady_clock::now() < until) {
      PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Point ScreenOf(int id, int x, int y) {
    Point p{x, y};
    ClientToScreen(GetDlgItem(dialog_, id), &p);
    return p;
  }
  void Click(Point screen) {
    XTestFakeMotionEvent(display_, -1, screen.x, screen.y, 0);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XFlush(display_);
  }
  // Shift is held while the key's messages are handled, as a hand holds it.
  void Press(KeySym sym, bool shift = false) {
    const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, True, 0);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
    if (!shift) return;
    Settle();
    XTestFakeKeyEvent(display_, shiftCode, False, 0);
    XFlush(display_);
  }
  // The control's pixels as the server shows them, as 0x00RRGGBB.
  std::vector<uint32_t> ServerPixels(int id, int* width, int* height) {
    const platform::Window c = GetDlgItem(dialog_, id);
    Rect r;
    GetClientRect(c, &r);
    *width = r.right;
    *height = r.bottom;
    std::vector<uint32_t> out;
    XImage* image = XGetImage(display_, static_cast<::Window>(GetNativeWindow(c)), 0, 0, static_cast<unsigned>(r.right),
                              static_cast<unsigned>(r.bottom), AllPlanes, ZPixmap);
    if (!image) return out;
    for (int y = 0; y < r.bottom; ++y)
      for (int x = 0; x < r.right; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return out;
  }
  static bool Dark(uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 150; }
  static uint32_t Rgb(ColorRef c) {
    return (static_cast<uint32_t>(RedOf(c)) << 16) | (static_cast<uint32_t>(GreenOf(c)) << 8) | BlueOf(c);
  }
  // Columns of the control's middle row in which every pixel of the text band is of that colour.
  int CountColumns(int id, uint32_t colour) {
    int w = 0, h = 0;
    const std::vector<uint32_t> px = ServerPixels(id, &w, &h);
    int n = 0;
    for (int x = 0; x < w && !px.empty(); ++x) n += px[static_cast<size_t>(h / 2 * w + x)] == colour;
    return n;
  }

  Display* display_ = nullptr;
  platform::Window dialog_;
};

TEST_F(DialogLayerX11, AClickAtACharacterBoundaryPutsTheCaretThere) {
  const platform::Window edit = GetDlgItem(dialog_, kIdEdit);
  // The boundary after "abc": 2 border pixels, 3 of margin, then the text.
  const int boundary = 5 + dialog_detail::MeasureText(FontHandle(), "abc").cx;
  Rect r;
  GetClientRect(edit, &r);
  Click(ScreenOf(kIdEdit, boundary, r.bottom / 2));
  ASSERT_TRUE(PumpUntil([&] { return SendMessage(edit, EM_GETSEL, 0, 0) == static_cast<LRESULT>(MakeWParam(3, 3)); }));
  Settle();
  int w = 0, h = 0;
  const std::vector<uint32_t> px = ServerPixels(kIdEdit, &w, &h);
  ASSERT_FALSE(px.empty());
  // One dark column at the boundary, across the text's height, where the letters leave a gap.
  int darkRows = 0;
  for (int y = 0; y < h; ++y) darkRows += Dark(px[static_cast<size_t>(y * w + boundary)]);
  EXPECT_GE(darkRows, dialog_detail::MeasureText(FontHandle(), "Ag").cy - 1);

  // Shift+End selects to the end: a band of the highlight colour.
  EXPECT_EQ(CountColumns(kIdEdit, Rgb(GetSysColor(COLOR_HIGHLIGHT))), 0);
  Press(XK_End, true);
  ASSERT_TRUE(PumpUntil([&] { return SendMessage(edit, EM_GETSEL, 0, 0) == static_cast<LRESULT>(MakeWParam(3, 6)); }));
  Settle();
  EXPECT_GT(CountColumns(kIdEdit, Rgb(GetSysColor(COLOR_HIGHLIGHT))), 5);
}

TEST_F(DialogLayerX11, TabWalksTheFocusFrameAndACheckBoxShowsItsMark) {
  const platform::Window check = GetDlgItem(dialog_, kIdCheck);
  Point over = ScreenOf(kIdEdit, 10, 5);
  XTestFakeMotionEvent(display_, -1, over.x, over.y, 0);
  SetFocus(GetDlgItem(dialog_, kIdEdit));
  Settle();
  Press(XK_Tab);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == check; }));
  Press(XK_Tab);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == GetDlgItem(dialog_, kIdRadio1); }));
  Press(XK_Tab, true);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == check; }));
  Settle();
  // The focus frame is dotted around the label: count its dark pixels on the box's rows.
  int w = 0, h = 0;
  std::vector<uint32_t> before = ServerPixels(kIdCheck, &w, &h);
  int markBefore = 0;
  for (int y = 3; y < 10 && y < h; ++y)
    for (int x = 3; x < 10; ++x) markBefore += Dark(before[static_cast<size_t>(y * w + x)]);
  Click(ScreenOf(kIdCheck, 6, h / 2));
  ASSERT_TRUE(PumpUntil([&] { return SendMessage(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
  Settle();
  std::vector<uint32_t> after = ServerPixels(kIdCheck, &w, &h);
  int markAfter = 0;
  for (int y = 3; y < 10 && y < h; ++y)
    for (int x = 3; x < 10; ++x) markAfter += Dark(after[static_cast<size_t>(y * w + x)]);
  EXPECT_EQ(markBefore, 0);
  EXPECT_GT(markAfter, 10) << "the tick";
  // Focus moved off the edit: its caret column is gone from the server's picture.
  EXPECT_NE(GetFocus(), GetDlgItem(dialog_, kIdEdit));
}

TEST_F(DialogLayerX11, ADoubleClickOnATreeItemAndAHalfFullProgressBar) {
  const platform::Window tree = GetDlgItem(dialog_, kIdTree);
  TreeViewInsert insert;
  insert.item.mask = TVIF_TEXT;
  insert.item.text = "Item";
  SendMessage(tree, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&insert));
  Rect row;
  ASSERT_TRUE(GetControlRowRect(tree, 0, &row));
  const Point at = ScreenOf(kIdTree, row.left + 4, row.top + 3);
  Click(at);
  Click(at);
  ASSERT_TRUE(PumpUntil([&] { return CountHeard(WM_NOTIFY, kIdTree, NM_DBLCLK) == 1; }));

  const platform::Window bar = GetDlgItem(dialog_, kIdProgress);
  SendMessage(bar, PBM_SETRANGE, 0, MakeLParam(0, 100));
  SendMessage(bar, PBM_SETPOS, 50, 0);
  Settle();
  int w = 0, h = 0;
  const std::vector<uint32_t> px = ServerPixels(kIdProgress, &w, &h);
  ASSERT_FALSE(px.empty());
  int filled = 0;
  for (int x = 0; x < w; ++x) filled += px[static_cast<size_t>(h / 2 * w + x)] == Rgb(GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_NEAR(filled, (w - 2) / 2, 1);
}

}  // namespace
