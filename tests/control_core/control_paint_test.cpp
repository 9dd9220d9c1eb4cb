// The control window as the view window: painting with and without a file, the scroll bars that
// pan the picture, timer 22, the arrow keys and the view and fit members.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/display/design_viewing.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/view_tools.h"
#include "tests/support/package_writer.h"
#include "tests/control_core/control_fixture.h"
#include "tests/support/design_builder.h"

namespace krt::control {
namespace {

using platform::Variant;

class ControlPaint : public ControlFixture {
 protected:
  // Horizontal lines every 7 units and a diagonal, so that a pan shows in every row.
  static std::string StripeDesign() {
    test::DesignBuilder b;
    // The stripes alone would look the same after a pan by exactly one spacing, and any sideways
    // pan along them would hardly show. The diagonal breaks both repeats.
    for (int y = 0; y <= 700; y += 7) b.Line2d(0, y, 1000, y);
    b.Line2d(0, 0, 1000, 700);
    b.EndWord();
    return b.WriteTo("stripes.dgn");
  }
  // Reads one bar's range and position into the three outputs. Callers preset them to -1, so an
  // output that was never filled cannot pass for a real 0.
  static void Range(KrtcustomCtrl* c, int bar, int* low, int* high, int* pos) {
    platform::GetScrollRange(c->window(), bar, low, high);
    *pos = platform::GetScrollPos(c->window(), bar);
  }
};

// Each range runs from 0 to five times the client size and the position is its middle: height 100
// gives 500 and 250, width 200 gives 1000 and 500. The record must hold the same positions as the
// bars, since it keeps its own copy of them.
TEST_F(ControlPaint, AFirstPaintCentresTheScrollBarsOnFiveTimesTheWindow) {
  // The bars take their room from the control: the client area left is 200 x 100.
  const int bar_w = platform::GetSystemMetrics(platform::SM_CXVSCROLL);
  const int bar_h = platform::GetSystemMetrics(platform::SM_CYHSCROLL);
  KrtcustomCtrl* c = Embed(200 + bar_w, 100 + bar_h, true);
  platform::UpdateWindow(c->window());  // without a file: the bars appear, nothing is stored
  platform::Rect client;
  platform::GetClientRect(c->window(), &client);
  ASSERT_EQ(client.right, 200);
  ASSERT_EQ(client.bottom, 100);
  Open(c, StripeDesign());
  ASSERT_TRUE(IsOpen(c));
  platform::InvalidateRect(c->window(), nullptr, false);
  platform::UpdateWindow(c->window());
  int low = -1, high = -1, pos = -1;
  Range(c, platform::SB_VERT, &low, &high, &pos);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 500);
  EXPECT_EQ(pos, 250);
  Range(c, platform::SB_HORZ, &low, &high, &pos);
  EXPECT_EQ(high, 1000);
  EXPECT_EQ(pos, 500);
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->ScrollPositionV, 250);
  EXPECT_EQ(GetInstanceRecord(c->instance_index())->ScrollPositionH, 500);
}

// One line down moves the bar from 250 to 253, so a scroll line is three pixels. Row 0 afterwards
// is compared with row 3 before, that is index 0 with index 600, and the three rows newly exposed
// at the bottom are left out. The thumb message carries its code in the low word and the position
// in the high word, hence 500 << 16.
TEST_F(ControlPaint, ALineDownPansThePictureByTheScrollLine) {
  const int bar_w = platform::GetSystemMetrics(platform::SM_CXVSCROLL);
  const int bar_h = platform::GetSystemMetrics(platform::SM_CYHSCROLL);
  KrtcustomCtrl* c = Embed(200 + bar_w, 100 + bar_h, true);
  platform::UpdateWindow(c->window());
  Open(c, StripeDesign());
  Put(c, "Zoom", Variant::I2(7));
  const std::vector<platform::ColorRef> before = Pixels(c, 200, 100);

  platform::SendMessage(c->window(), platform::WM_VSCROLL, platform::SB_LINEDOWN, 0);
  EXPECT_EQ(platform::GetScrollPos(c->window(), platform::SB_VERT), 253);
  const std::vector<platform::ColorRef> after = Pixels(c, 200, 100);
  // What showed at row y + 3 now shows at row y.
  size_t differing = 0;
  for (int y = 0; y + 3 < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (after[static_cast<size_t>(y * 200 + x)] != before[static_cast<size_t>((y + 3) * 200 + x)]) ++differing;
  EXPECT_EQ(differing, 0u);
  // Two blank pictures would also match row for row, so the picture must have changed as well.
  EXPECT_NE(after, before);

  // The end of the range: a click past it changes nothing.
  platform::SendMessage(c->window(), platform::WM_VSCROLL, platform::SB_THUMBPOSITION | (500u << 16), 0);
  EXPECT_EQ(platform::GetScrollPos(c->window(), platform::SB_VERT), 500);
  const std::vector<platform::ColorRef> at_end = Pixels(c, 200, 100);
  platform::SendMessage(c->window(), platform::WM_VSCROLL, platform::SB_LINEDOWN, 0);
  EXPECT_EQ(platform::GetScrollPos(c->window(), platform::SB_VERT), 500);
  platform::Rect dirty;
  EXPECT_FALSE(platform::GetUpdateRect(c->window(), &dirty));
  EXPECT_EQ(Pixels(c, 200, 100), at_end);

  // The end of a scroll is not handled at all.
  platform::SendMessage(c->window(), platform::WM_VSCROLL, platform::SB_ENDSCROLL, 0);
  EXPECT_EQ(platform::GetScrollPos(c->window(), platform::SB_VERT), 500);
  EXPECT_FALSE(platform::GetUpdateRect(c->window(), &dirty));
}

// The range depends on the window size, so the window is resized too: 300 x 150 would give ranges
// of 1500 and 750 if bars were in use. Here both must stay 0 to 0.
TEST_F(ControlPaint, WithoutScrollBarsNoRangeIsEverSet) {
  KrtcustomCtrl* c = Embed(200, 100, false);
  platform::UpdateWindow(c->window());
  Open(c, StripeDesign());
  platform::UpdateWindow(c->window());
  platform::MoveWindow(c->window(), 0, 0, 300, 150, true);
  platform::UpdateWindow(c->window());
  for (int bar : {platform::SB_VERT, platform::SB_HORZ}) {
    int low = -1, high = -1, pos = -1;
    Range(c, bar, &low, &high, &pos);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 0);
    EXPECT_FALSE(platform::IsScrollBarVisible(c->window(), bar));
  }
}

TEST_F(ControlPaint, WithoutAFileTheControlShowsItsBackColour) {
  KrtcustomCtrl* c = Embed();
  Put(c, "BackColor", Variant::Colour(0x0000FF));
  EXPECT_EQ(Pixel(c, 10, 10), 0x0000FFu);
  Open(c, StripeDesign());
  ASSERT_TRUE(IsOpen(c));
  Put(c, "DesignFileFunction", Variant::I2(kVerbClose));
  EXPECT_FALSE(IsOpen(c));
  EXPECT_EQ(Pixel(c, 100, 50), 0x0000FFu);
  EXPECT_EQ(Pixel(c, 0, 0), 0x0000FFu);
}

// The test drives the message clock itself. A paint without a file followed by 1000 ticks yields
// no WM_TIMER, while 300 ticks after the paint with a file are enough for one, whose wParam is the
// timer's id.
TEST_F(ControlPaint, TimerTwentyTwoStartsAtTheFirstPaintWithAFile) {
  uint64_t now = 1000;
  platform::SetMessageClock([&now] { return now; });
  KrtcustomCtrl* c = Embed();
  platform::UpdateWindow(c->window());
  now += 1000;
  platform::Message m;
  EXPECT_FALSE(platform::PeekMessage(&m, c->window(), platform::WM_TIMER, platform::WM_TIMER, platform::PM_REMOVE));
  Open(c, StripeDesign());
  platform::UpdateWindow(c->window());
  now += 300;
  ASSERT_TRUE(platform::PeekMessage(&m, c->window(), platform::WM_TIMER, platform::WM_TIMER, platform::PM_REMOVE));
  EXPECT_EQ(m.wParam, kControlTimer);
  // The clock refers to the local variable now, so it has to be removed before that variable goes
  // out of scope.
  platform::SetMessageClock(nullptr);
}

platform::LRESULT CountKeys(platform::Window w, uint32_t message, platform::WPARAM wp, platform::LPARAM lp);
platform::WindowProc g_control_proc = nullptr;
std::vector<platform::WPARAM> g_keys;
// Notes each key press and passes every message on to the procedure it replaced, so the control
// goes on working. g_control_proc must therefore hold the old procedure before the next message
// arrives.
platform::LRESULT CountKeys(platform::Window w, uint32_t message, platform::WPARAM wp, platform::LPARAM lp) {
  if (message == platform::WM_KEYDOWN) g_keys.push_back(wp);
  return g_control_proc(w, message, wp, lp);
}

// A true result means the control took the key and the container should not see it. The arrow
// reaches the control's own window although the message names no window, while the letter is left
// alone and is not recorded.
TEST_F(ControlPaint, ArrowKeysGoToTheControlBeforeTheContainer) {
  KrtcustomCtrl* c = Embed();
  g_keys.clear();
  g_control_proc = platform::SetWindowProc(c->window(), CountKeys);
  platform::Message arrow{platform::Window(), platform::WM_KEYDOWN, platform::VK_LEFT, 0};
  platform::Message letter{platform::Window(), platform::WM_KEYDOWN, 'A', 0};
  EXPECT_TRUE(c->PreTranslateMessage(arrow));
  EXPECT_FALSE(c->PreTranslateMessage(letter));
  EXPECT_EQ(g_keys, std::vector<platform::WPARAM>{platform::VK_LEFT});
  // The old procedure is put back so that later messages to this window, its destruction included,
  // no longer pass through the counter.
  platform::SetWindowProc(c->window(), g_control_proc);
}

// ViewNum counts from zero and OpenDesignForViewing from one, so ViewNum 1 has to show the same
// area as a reference instance opened on view 2. Putting 8 is ignored without an error: both the
// number and the area stay as they were.
TEST_F(ControlPaint, ViewNumOpensTheViewAfterTheNumberAndIgnoresEight) {
  test::DesignBuilder b;
  b.View(1, 0x0001, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {1000, 1000, 0});
  b.View(2, 0x0001, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {5000, 6000, 0}, {300, 200, 0});
  b.Line2d(0, 0, 1000, 1000);
  b.EndWord();
  const std::string path = b.WriteTo("views.dgn");
  KrtcustomCtrl* c = Embed();
  Open(c, path);
  Put(c, "ViewNum", Variant::I2(1));
  EXPECT_EQ(Get(c, "ViewNum").value.i2(), 1);
  std::string why;
  const int reference = OpenDesignForViewing(path, 2, &why);
  ASSERT_GT(reference, 0) << why;
  // Copies the six range values of the instance's current view, so the result does not change when
  // the view does.
  auto area = [](int instance) {
    const InstanceRecord* r = GetInstanceRecord(instance);
    const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
    return std::vector<double>(v->ViewRange, v->ViewRange + 6);
  };
  EXPECT_EQ(area(c->instance_index()), area(reference));
  Put(c, "ViewNum", Variant::I2(8));
  EXPECT_EQ(Get(c, "ViewNum").value.i2(), 1);
  EXPECT_EQ(area(c->instance_index()), area(reference));
  // The reference was opened without a control, so the test has to close it.
  CloseInstance(reference);
}

// The only element lies on level 0, so a fit that skipped that level would have nothing to size
// the view by. The line spans 100000 by 50000 units, the same 2:1 shape as the window, and the
// bound of 50 pixels leaves ample room for margins.
TEST_F(ControlPaint, FitAllShowsADesignDrawnOnlyOnLevelZero) {
  test::DesignBuilder b;
  b.Line2d(100000, 100000, 200000, 150000, 0);
  b.EndWord();
  KrtcustomCtrl* c = Embed(200, 100);
  Put(c, "BackColor", Variant::Colour(0x00FF00));
  Open(c, b.WriteTo("level0.dgn"));
  ASSERT_TRUE(IsOpen(c));
  Put(c, "Zoom", Variant::I2(7));
  const std::vector<platform::ColorRef> pixels = Pixels(c, 200, 100);
  const platform::ColorRef background = pixels[0];
  size_t drawn = 0;
  for (platform::ColorRef p : pixels) drawn += p != background;
  EXPECT_GT(drawn, 50u) << "the line crosses the fitted window";
  // Zoom in waits for its point.
  const platform::InvokeResult zoom_in = Put(c, "Zoom", Variant::I2(1));
  EXPECT_FALSE(zoom_in.error);
  EXPECT_TRUE(HasToolHandler(c->instance_index(), ToolSlot::DataPoint));
}

TEST_F(ControlPaint, AnOwnStatusBarInstanceCompilesTheStartUpMacroAtItsFirstPaint) {
  KrtcustomCtrl* c = Embed();
  Open(c, StripeDesign());
  ClearNotBuilt();
  platform::UpdateWindow(c->window());
  EXPECT_EQ(NotBuiltService(), "") << "a file opened by name draws no status bar";
  // Setting the flag by hand puts a plainly opened design into the state of a downloaded or
  // packaged one. The window was painted just before, so it must be invalidated or the update
  // would have nothing to do.
  GetInstanceRecord(c->instance_index())->OwnsStatusBar = 1;
  platform::InvalidateRect(c->window(), nullptr, false);
  platform::UpdateWindow(c->window());
  EXPECT_EQ(Engine().macro.interpreter->StartupCompileCount(), 1);
}

// The command of the menu, searched through its sub-menus; 0 when it has none of that id.
uint32_t FindCommand(platform::Menu menu, uint32_t id) {
  for (int i = 0; i < platform::GetMenuItemCount(menu); ++i) {
    if (platform::GetMenuItemID(menu, i) == id) return id;
    // An item without a sub-menu gives an empty handle and ends this branch. Otherwise the search
    // goes down into the sub-menu before it looks at the next item.
    if (const platform::Menu sub = platform::GetSubMenu(menu, i); sub && FindCommand(sub, id)) return id;
  }
  return 0;
}

// Sends a full click, down and up at the same point, then pumps the queue so that a command posted
// by the menu has run before the caller checks its effect.
void RightClick(KrtcustomCtrl* c, int x, int y) {
  platform::SendMessage(c->window(), platform::WM_RBUTTONDOWN, 0, platform::MakeLParam(x, y));
  platform::SendMessage(c->window(), platform::WM_RBUTTONUP, 0, platform::MakeLParam(x, y));
  platform::PumpMessages();
}

// A package's design draws its own status strip and menus from its first paint; a right click
// shows its popup menu owned by the menu-bar window, and the choice comes back to the control
// as a menu command. A design opened by name has no such menu.
TEST_F(ControlPaint, APackageDrawsItsStripAndItsPopupMenuRunsTheChosenCommand) {
  constexpr uint32_t kZoomInCommand = 200;
  int shown = 0;
  platform::Window owner;
  // The responder plays the user: it receives the popup menu and answers with the id of the chosen
  // item, where 0 chooses nothing. It writes to locals of this test, so it is removed at the end.
  platform::SetMenuResponder([&](platform::Menu menu, platform::Point, platform::Window o) -> uint32_t {
    ++shown;
    owner = o;
    return FindCommand(menu, kZoomInCommand);
  });
  KrtcustomCtrl* plain = Embed(300, 200);
  Open(plain, StripeDesign());
  ASSERT_TRUE(IsOpen(plain));
  platform::UpdateWindow(plain->window());
  RightClick(plain, 50, 50);
  EXPECT_EQ(shown, 0) << "a design opened by name shows no popup menu";
  EXPECT_FALSE(GetInstanceRecord(plain->instance_index())->MenuBarWindow);

  KrtcustomCtrl* c = Embed(300, 200);
  test::PackageWriter w;
  w.Add(2, "STRIPES.DGN", "stripes.dgn", test::ReadWholeFile(StripeDesign()));
  Open(c, test::WriteScratchFile("stripes.pkg", w.Bytes()));
  ASSERT_TRUE(IsOpen(c));
  Put(c, "Zoom", Variant::I2(7));
  const std::vector<platform::ColorRef> pixels = Pixels(c, 300, 200);
  InstanceRecord* r = GetInstanceRecord(c->instance_index());
  EXPECT_EQ(r->OwnsStatusBar, 1);
  EXPECT_TRUE(r->StatusBarBitmap) << "the strip is built for the window's width";
  EXPECT_TRUE(r->Popup && r->MainMenu);
  ASSERT_TRUE(r->MenuBarWindow);
  platform::WindowClass bar;
  EXPECT_TRUE(platform::GetWindowClassInfo("KRTTOOL", &bar));
  // The strip along the bottom is not the view's background.
  const platform::ColorRef background = pixels[static_cast<size_t>(100 * 300 + 2)];
  size_t strip = 0;
  for (int y = 200 - 20; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      if (pixels[static_cast<size_t>(y * 300 + x)] != background) ++strip;
  EXPECT_GT(strip, 300u * 20 / 4);

  // Without a data point handler beforehand, finding one after the click proves that the menu's
  // choice was carried out.
  ResetTool(c->instance_index());
  ASSERT_FALSE(HasToolHandler(c->instance_index(), ToolSlot::DataPoint));
  RightClick(c, 50, 50);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(owner, r->MenuBarWindow);
  EXPECT_TRUE(HasToolHandler(c->instance_index(), ToolSlot::DataPoint)) << "zoom in waits for its point";

  // While a dynamic pan waits for its menu, the right click shows the view menu instead.
  ToolEvent e;
  e.Instance = c->instance_index();
  e.Window = c->window().raw();
  StartDynamicPan(e);
  int items = 0;
  platform::SetMenuResponder([&](platform::Menu menu, platform::Point, platform::Window) -> uint32_t {
    items = platform::GetMenuItemCount(menu);
    return 0;
  });
  RightClick(c, 60, 60);
  EXPECT_EQ(items, 4) << "Exit, a separator, Pan and Zoom";
  EXPECT_EQ(r->PopupRequest, 0);
  platform::SetMenuResponder(nullptr);
}

// A view that was opened while the control had no window is opened again, for the window, by
// the first paint.
TEST_F(ControlPaint, AViewOpenedWithoutAWindowIsOpenedAgainAtTheFirstPaint) {
  KrtcustomCtrl* c = Embed(200, 100);
  Open(c, StripeDesign());
  ASSERT_TRUE(IsOpen(c));
  InstanceRecord* r = GetInstanceRecord(c->instance_index());
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  ASSERT_NE(v, nullptr);
  const double opened[6] = {v->WindowArea[0], v->WindowArea[1], v->WindowArea[2],
                            v->WindowArea[3], v->WindowArea[4], v->WindowArea[5]};
  // A zero area and an empty window handle imitate a view opened before the control had a window.
  // The real values were saved above because the paint must work them out again.
  for (double& a : v->WindowArea) a = 0;
  v->Window = platform::Window();
  platform::InvalidateRect(c->window(), nullptr, false);
  platform::UpdateWindow(c->window());
  // Reopening may replace the view record, so the pointer is fetched again and the old one is not
  // used after the paint.
  v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  EXPECT_EQ(v->Window, c->window());
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(v->WindowArea[k], opened[k]) << k;
}

}  // namespace
}  // namespace krt::control
