// The own status strip and the menu-bar window: the strip bitmap against its resource, where the
// four texts and the separators go, the message painted once, and the menu bar's place, showing
// and commands.
#include "engine/tools/status_strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "resources/module_resources.h"
#include "tests/support/design_builder.h"
#include "tests/support/engine_fixture.h"

namespace krt {
namespace {

using platform::ColorRef;
using platform::Window;

// What the view window was sent, and whether the menu bar was visible when it came.
struct Received {
  uint32_t message;
  platform::WPARAM w;
  bool bar_visible;
};
// Globals, because the window procedure is a plain function with no way to reach the fixture;
// SetUp empties both for each test.
std::vector<Received> g_received;
Window g_bar;

platform::LRESULT RecordingViewProc(Window w, uint32_t m, platform::WPARAM wp, platform::LPARAM lp) {
  // Only messages from WM_USER up are kept, so creation, painting and sizing don't disturb the
  // count. All of them still go on to the default procedure.
  if (m >= platform::WM_USER)
    g_received.push_back({m, wp, g_bar && platform::IsWindowVisible(g_bar)});
  return platform::DefWindowProc(w, m, wp, lp);
}

// Every test starts with an instance holding a one-line design and no view window; the tests make
// their own windows in the size they need.
class StatusStrip : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_received.clear();
    g_bar = Window();
    test::DesignBuilder b;
    b.Line2d(0, 0, 100, 100);
    b.EndWord();
    instance_ = AllocateInstance();
    ASSERT_EQ(OpenInstance(instance_, b.WriteTo("strip.dgn").c_str(), kKindDgn2d, 0, kFileModeReadOnly,
                           nullptr),
              instance_);
    r_ = GetInstanceRecord(instance_);
  }
  void TearDown() override {
    // The windows go while the engine still stands, before the base fixture takes it down.
    for (Window w : windows_) platform::DestroyWindow(w);
    EngineTest::TearDown();
  }
  // A view window of that client size at that screen point, bound to the current view.
  Window MakeView(int width, int height, int x = 0, int y = 0) {
    // A popup without a border has a client area as large as the window, so the sizes given here
    // are also the client sizes. The class is registered on each call and the result ignored, so a
    // second window in the same test is no problem.
    platform::WindowClass c;
    c.className = "krt-strip-view";
    c.proc = RecordingViewProc;
    c.background = platform::COLOR_WINDOW + 1;
    platform::RegisterWindowClass(c);
    const Window w = platform::CreateWindowEx(0, c.className, "", platform::WS_POPUP | platform::WS_VISIBLE,
                                              x, y, width, height, Window(), platform::Menu());
    windows_.push_back(w);
    // The engine finds the window through the current view's record; a second call in one test
    // would bind the view to the newer window.
    r_->Views[static_cast<size_t>(r_->CurrentView)]->Window = w;
    return w;
  }
  // Writes the text straight into the record without painting. The array is zeroed first and the
  // copy stops one short of its size, so the text stays terminated.
  void SetText(int slot, const std::string& text) {
    auto& t = r_->ToolStatus.Texts[static_cast<size_t>(slot)];
    t.fill('\0');
    text.copy(t.data(), t.size() - 1);
  }
  static ColorRef Pixel(Window w, int x, int y) { return platform::GetWindowPixel(w, x, y); }
  // The bitmap is read through a memory device context. The old bitmap is selected back before the
  // context is deleted, which leaves the strip bitmap free to be selected elsewhere.
  static ColorRef BitmapPixel(platform::BitmapHandle bitmap, int x, int y) {
    const platform::DcHandle dc = platform::CreateCompatibleDC(platform::DcHandle());
    const platform::BitmapHandle old = platform::SelectObject(dc, bitmap);
    const ColorRef c = platform::GetPixel(dc, x, y);
    platform::SelectObject(dc, old);
    platform::DeleteDC(dc);
    return c;
  }
  // The resource holds three bytes a pixel, red first, in rows without padding: at a width of 64,
  // pixel (6, 1) starts at byte (64 + 6) * 3 = 210.
  static ColorRef ResourcePixel(int x, int y) {
    const BitmapResource* b = FindBitmapResource(kStatusStripBitmap);
    const uint8_t* p = b->pixels + (y * b->width + x) * 3;
    return platform::RgbColor(p[0], p[1], p[2]);
  }
  // The columns of the strip's rows that hold pixels of text (not of the strip).
  std::vector<int> TextRows(Window w, int x0, int x1) const {
    // Returns the window's y coordinates, from the top down, of the strip rows with at least one
    // pure black pixel from x0 up to but not including x1. An empty result means no text there.
    platform::Rect client;
    platform::GetClientRect(w, &client);
    std::vector<int> rows;
    for (int y = client.bottom - kStatusStripHeight; y < client.bottom; ++y)
      for (int x = x0; x < x1; ++x)
        if (Pixel(w, x, y) == platform::RgbColor(0, 0, 0)) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  // Gives the record a menu bar with one popup of three commands, 203, 206 and 200.
  // CreateMenuBarWindow refuses to work until this is set.
  void UseMenuBar() {
    const std::string text = ">View\nfit = 203\nfit all = 206\nzoom in = 200\n<\n";
    r_->MainMenu = MenuBar::MenuBarFromText(instance_, text.c_str(), static_cast<int>(text.size()));
  }
  int instance_ = 0;
  InstanceRecord* r_ = nullptr;
  std::vector<Window> windows_;
};

TEST_F(StatusStrip, TheStripBitmapCopiesTheEndsAndStretchesTheFaceOfItsResource) {
  const BitmapResource* picture = FindBitmapResource(kStatusStripBitmap);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width, 64);
  EXPECT_EQ(picture->height, 20);
  // Nothing without a status window.
  BuildStatusBarBitmap(instance_);
  EXPECT_FALSE(r_->StatusBarBitmap);

  // The width of the strip comes from the status window, here 300, while its height stays that of
  // the picture.
  Engine().tools.StatusWindow = MakeView(300, 200);
  BuildStatusBarBitmap(instance_);
  ASSERT_TRUE(r_->StatusBarBitmap);
  platform::BitmapDescription d;
  ASSERT_TRUE(platform::GetBitmapDescription(r_->StatusBarBitmap, &d));
  EXPECT_EQ(d.width, 300);
  EXPECT_EQ(d.height, 20);
  // The first and last five columns are copied one to one: x = 295 reads column 295 - 236 = 59 and
  // x = 299 reads 63, the last of 64. All columns between show column 6 of the picture; every
  // seventh is sampled.
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(BitmapPixel(r_->StatusBarBitmap, x, y), ResourcePixel(x, y)) << x << "," << y;
    for (int x = 5; x < 295; x += 7) EXPECT_EQ(BitmapPixel(r_->StatusBarBitmap, x, y), ResourcePixel(6, y)) << x << "," << y;
    for (int x = 295; x < 300; ++x)
      EXPECT_EQ(BitmapPixel(r_->StatusBarBitmap, x, y), ResourcePixel(x - 236, y)) << x << "," << y;
  }
}

TEST_F(StatusStrip, TheFourTextsStandAtTheirFieldsCentredInTheStripWithSeparators) {
  const Window view = MakeView(640, 240);
  SetText(kStatusCommand, "Fit");
  SetText(kStatusPrompt, "Go");
  SetText(kStatusError, "Oops");
  SetText(kStatusMessage, "Hi");
  PaintStatusBar(instance_);
  // Painting alone is enough to set the status window and build the bitmap; the test did neither.
  EXPECT_EQ(Engine().tools.StatusWindow, view);
  ASSERT_TRUE(r_->StatusBarBitmap);
  // The strip lies along the bottom 20 rows, the separators are its first ten columns.
  for (int x : {0, 50, 300, 639})
    for (int y = 0; y < 20; ++y) {
      if (x >= 0 && x < 10) continue;
      EXPECT_EQ(Pixel(view, x, 220 + y), BitmapPixel(r_->StatusBarBitmap, x, y)) << x << "," << y;
    }
  // The texts start inside the separators: the columns before them show the separator.
  for (int s : kStatusSeparatorX)
    for (int dx = 0; dx < 4; ++dx)
      EXPECT_EQ(Pixel(view, s + dx, 229), BitmapPixel(r_->StatusBarBitmap, dx, 9)) << s + dx;
  // Two points above the strip have the same colour, so the plain background is still there.
  EXPECT_EQ(Pixel(view, 100, 10), Pixel(view, 100, 120)) << "nothing above the strip";

  // Each text starts at its field and is centred by the height of the strip's font.
  platform::Size one{};
  {
    // Measures with the font the strip is expected to use: the stock variable font with its height
    // value lowered by 3. The old font is selected back first, since a font still in use by a
    // device context must not be deleted.
    const platform::DcHandle dc = platform::GetDC(view);
    platform::LogFont font;
    platform::GetFontDescription(platform::GetStockObject(platform::ANSI_VAR_FONT), &font);
    font.height -= 3;
    const platform::FontHandle f = platform::CreateFontIndirect(font);
    const platform::FontHandle old = platform::SelectObject(dc, f);
    platform::GetTextExtentPoint(dc, "G", &one);
    platform::SelectObject(dc, old);
    platform::DeleteObject(f);
    platform::ReleaseDC(view, dc);
  }
  // Centres the text height in the 20 rows, which begin at 240 - 20 = 220: a font 14 high would
  // start at 220 + 3 = 223.
  const int top = 220 + (20 - one.cy) / 2;
  for (int field = 0; field < 4; ++field) {
    const int x = kStatusFieldX[field];
    const std::vector<int> rows = TextRows(view, x, x + 40);
    ASSERT_FALSE(rows.empty()) << "field " << field;
    EXPECT_GE(rows.front(), top) << "field " << field;
    EXPECT_LT(rows.back(), top + one.cy) << "field " << field;
    // The four columns before a field hold no black, so a text neither starts early nor runs over
    // from the field to its left.
    EXPECT_TRUE(TextRows(view, x - 4, x).empty()) << "nothing before field " << field;
  }
}

TEST_F(StatusStrip, ANarrowViewPaintsTheFieldsThatFit) {
  const Window view = MakeView(300, 100);
  SetText(kStatusCommand, "Place");
  SetText(kStatusPrompt, "Point");
  SetText(kStatusError, "Err");
  SetText(kStatusMessage, "Far beyond the edge");
  PaintStatusBar(instance_);
  EXPECT_FALSE(TextRows(view, 4, 60).empty());
  EXPECT_FALSE(TextRows(view, 104, 160).empty());
  // The third field is cut by the window's right edge at 300, but its start must still be painted.
  EXPECT_FALSE(TextRows(view, 264, 300).empty());
  // Two columns into the separator at 100, in strip row 9, as the strip starts at 100 - 20 = 80.
  EXPECT_EQ(Pixel(view, 102, 89), BitmapPixel(r_->StatusBarBitmap, 2, 9));
  // The message field lies past the right edge, so nothing of it can be seen, but the text must
  // still be stored.
  SetStatusBarMessage(instance_, "still beyond");
  EXPECT_STREQ(r_->ToolStatus.Texts[kStatusMessage].data(), "still beyond");
}

TEST_F(StatusStrip, TheSameMessageTwicePaintsOnceAndLongTextsStayTerminated) {
  const Window view = MakeView(640, 200);
  PaintStatusBar(instance_);
  SetStatusBarMessage(instance_, "Loaded");
  EXPECT_FALSE(TextRows(view, 488, 560).empty());
  // A mark in the message field shows whether the field is painted again.
  const platform::DcHandle dc = platform::GetDC(view);
  // Row 190 is row 10 of the strip, and column 600 lies well to the right of the short texts, so
  // only a repaint of the field's background can remove the mark.
  platform::SetPixel(dc, 600, 190, platform::RgbColor(255, 0, 0));
  platform::ReleaseDC(view, dc);
  SetStatusBarMessage(instance_, "Loaded");
  EXPECT_EQ(Pixel(view, 600, 190), platform::RgbColor(255, 0, 0));
  // A different text repaints the whole field, and the strip's own pixel comes back in place of
  // the mark.
  SetStatusBarMessage(instance_, "Saved");
  EXPECT_EQ(Pixel(view, 600, 190), BitmapPixel(r_->StatusBarBitmap, 600, 10));

  // Of 150 characters 99 are kept, which leaves room for the terminator.
  SetStatusBarMessage(instance_, std::string(150, 'x'));
  EXPECT_EQ(std::string(r_->ToolStatus.Texts[kStatusMessage].data()), std::string(99, 'x'));
}

TEST_F(StatusStrip, TheMenuBarWindowSitsOnTheViewsTopEdgeAndIsRefusedWhilePlotting) {
  const Window view = MakeView(400, 300, 50, 60);
  EXPECT_EQ(CreateMenuBarWindow(instance_, view), kNoMenuBarWindow) << "no menu bar";
  UseMenuBar();
  // The menu bar exists by now, so the plot output alone causes this refusal; the mode is set back
  // before the creation that must succeed.
  SetOutputMode(kOutputPlotFile);
  EXPECT_EQ(CreateMenuBarWindow(instance_, view), kNoMenuBarWindow);
  SetOutputMode(kOutputScreen);
  ASSERT_EQ(CreateMenuBarWindow(instance_, view), 0);
  const Window bar = r_->MenuBarWindow;
  ASSERT_TRUE(bar);
  platform::WindowClass c;
  EXPECT_TRUE(platform::GetWindowClassInfo(kMenuBarClass, &c));
  platform::Rect at;
  ASSERT_TRUE(platform::GetWindowRect(bar, &at));
  EXPECT_EQ(at.left, 50);
  EXPECT_EQ(at.top, 60);
  // A new bar is shorter than the view by a scroll bar's size; PositionMenuBarWindow widens it to
  // the full client width later.
  EXPECT_EQ(at.right - at.left, 400 - platform::GetSystemMetrics(platform::SM_CYHSCROLL));
  EXPECT_EQ(at.bottom - at.top, kMenuBarHeight);
  // The bar's extra window data holds the view's handle first and the instance number in the next
  // pointer-sized slot.
  EXPECT_EQ(platform::GetWindowLong(bar, 0), static_cast<platform::LPARAM>(view.raw()));
  EXPECT_EQ(platform::GetWindowLong(bar, sizeof(platform::LPARAM)), instance_);
  EXPECT_EQ(platform::GetMenu(bar), r_->MainMenu->GetMenu());
  EXPECT_TRUE(platform::IsWindowVisible(bar));
}

TEST_F(StatusStrip, TheMenuBarFollowsTheViewAndShowsNearItsTop) {
  const Window view = MakeView(400, 300, 50, 60);
  UseMenuBar();
  ASSERT_EQ(CreateMenuBarWindow(instance_, view), 0);
  const Window bar = r_->MenuBarWindow;
  // Not yet at the client width: the first call only places it.
  platform::SetCursorPos(100, 70);
  platform::ShowWindow(bar, platform::SW_HIDE);
  // The pointer is near the view's top, yet the bar stays hidden, because this call finds it at
  // its shorter first width and only corrects that.
  PositionMenuBarWindow(instance_, view);
  platform::Rect at;
  platform::GetWindowRect(bar, &at);
  EXPECT_EQ(at.right - at.left, 400);
  EXPECT_FALSE(platform::IsWindowVisible(bar));
  struct Case {
    int x, y;
    bool shown;
  };
  // The view's corner is at (50, 60) on the screen. (100, 200) is 140 rows below its top, (10, 70)
  // is left of it, and (100, 99) is inside and 39 rows down, the only one near enough. The bar is
  // hidden before each case, so being visible means this call showed it.
  for (const Case& c : {Case{100, 200, false}, Case{10, 70, false}, Case{100, 99, true}}) {
    platform::ShowWindow(bar, platform::SW_HIDE);
    platform::SetCursorPos(c.x, c.y);
    PositionMenuBarWindow(instance_, view);
    EXPECT_EQ(platform::IsWindowVisible(bar), c.shown) << c.x << "," << c.y;
  }
  // The bar doesn't move by itself with the view; the next positioning call takes over the new
  // corner and width.
  platform::MoveWindow(view, 80, 90, 500, 300, false);
  PositionMenuBarWindow(instance_, view);
  platform::GetWindowRect(bar, &at);
  EXPECT_EQ(at.left, 80);
  EXPECT_EQ(at.top, 90);
  EXPECT_EQ(at.right - at.left, 500);
}

TEST_F(StatusStrip, FitFromTheMenuBarHidesItBeforeTheViewHearsOfIt) {
  const Window view = MakeView(400, 300);
  UseMenuBar();
  ASSERT_EQ(CreateMenuBarWindow(instance_, view), 0);
  // From here on the recording procedure can note whether the bar was visible as each command
  // arrived.
  g_bar = r_->MenuBarWindow;
  // Zoom in comes first as the contrast: it reaches the view with the bar still showing, while the
  // fit command hides the bar before it is passed on.
  for (uint32_t id : {200u, 203u}) {
    platform::ShowWindow(g_bar, platform::SW_SHOW);
    platform::SendMessage(g_bar, platform::WM_COMMAND, id, 0);
  }
  ASSERT_EQ(g_received.size(), 2u);
  // The bar forwards a command as this private message, with the command id in the first
  // parameter.
  EXPECT_EQ(g_received[0].message, platform::WM_USER + 0x56);
  EXPECT_EQ(g_received[0].w, 200u);
  EXPECT_TRUE(g_received[0].bar_visible);
  EXPECT_EQ(g_received[1].w, 203u);
  EXPECT_FALSE(g_received[1].bar_visible);
  // A window class can't be unregistered while one of its windows exists, so this first call
  // leaves it in place.
  UnregisterMenuBarClass();
  platform::WindowClass c;
  EXPECT_TRUE(platform::GetWindowClassInfo(kMenuBarClass, &c)) << "a window of the class still stands";
  platform::DestroyWindow(g_bar);
  // The record must not keep the handle of the window just destroyed.
  r_->MenuBarWindow = Window();
  UnregisterMenuBarClass();
  EXPECT_FALSE(platform::GetWindowClassInfo(kMenuBarClass, &c));
}

TEST_F(StatusStrip, DialogItemTextsGoThroughTheControlOfThatId) {
  const Window dialog = MakeView(200, 100);
  // The last argument is the control's id, by which the dialog functions find it. The class exists
  // because MakeView registered it just before.
  const Window edit = platform::CreateWindowEx(0, "krt-strip-view", "", platform::WS_CHILD, 0, 0, 50, 20, dialog,
                                               platform::Menu(), nullptr, 7);
  ASSERT_TRUE(edit);
  EXPECT_TRUE(SetDialogItemText(dialog, 7, "Working"));
  EXPECT_EQ(platform::GetWindowText(edit), "Working");
  EXPECT_EQ(GetDialogItemText(dialog, 7, 256), "Working");
  // A maximum of 5 leaves four characters and the terminator.
  EXPECT_EQ(GetDialogItemText(dialog, 7, 5), "Work") << "the maximum counts the terminator";
  // With no control 8, setting reports failure and reading gives an empty text.
  EXPECT_FALSE(SetDialogItemText(dialog, 8, "x"));
  EXPECT_EQ(GetDialogItemText(dialog, 8, 256), "");
}

}  // namespace
}  // namespace krt
