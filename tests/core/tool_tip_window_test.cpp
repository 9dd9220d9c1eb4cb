// The tool tip window over a real headless view window: its class, where it sits, what it paints.
#include "engine/core/tool_tip_window.h"

#include <gtest/gtest.h>

#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "platform/gdi/gdi.h"
#include "platform/window/window.h"
#include "tests/support/engine_fixture.h"

// The suite's name is the class's: the tests live outside krt.
namespace tool_tip_window_test {
namespace {

using namespace krt;
namespace p = platform;

// The popup has no frame, so its client area begins at its corner and a view point maps to the
// screen by adding these: (10, 20) becomes (110, 120).
constexpr int kViewLeft = 100, kViewTop = 100, kViewWidth = 300, kViewHeight = 200;

// Inside the tests the bare name means this fixture, so the class under test is written
// krt::ToolTipWindow. Each test gets instance 1 with one visible view window as its current view.
class ToolTipWindow : public test::EngineTest {
 protected:
  void SetUp() override {
    test::EngineTest::SetUp();
    p::WindowClass wc;
    wc.className = "TipTestView";
    wc.proc = p::DefWindowProc;
    p::RegisterWindowClass(wc);
    view_ = p::CreateWindowEx(0, "TipTestView", "", p::WS_POPUP | p::WS_VISIBLE, kViewLeft, kViewTop,
                              kViewWidth, kViewHeight, p::Window(), p::Menu());
    ASSERT_TRUE(view_);
    ASSERT_EQ(AllocateInstance(), 1);
    InstanceRecord* r = GetInstanceRecord(1);
    r->Views[0] = std::make_unique<ViewRecord>(1, 0);
    r->Views[0]->Window = view_;
    r->CurrentView = 0;
  }
  void TearDown() override {
    p::DestroyWindow(view_);
    // The view goes first because a class cannot be unregistered while a window still uses it.
    // Dropping the tip's class lets the next test start without it.
    p::UnregisterWindowClass(kToolTipClass);
    p::UnregisterWindowClass("TipTestView");
    test::EngineTest::TearDown();
  }
  // " text " in the stock variable font three pixels smaller.
  int ExpectedWidth(const std::string& text) {
    p::LogFont font;
    p::GetFontDescription(p::GetStockObject(p::ANSI_VAR_FONT), &font);
    // Shrinks only a positive height: 12 becomes 9, while -12 would become -15 and give a larger
    // font.
    font.height -= 3;
    p::DcHandle dc = p::GetDC(view_);
    const p::FontHandle made = p::CreateFontIndirect(font);
    const p::FontHandle old = p::SelectObject(dc, made);
    p::Size size;
    p::GetTextExtentPoint(dc, " " + text + " ", &size);
    // The old font goes back before the delete, since a font must not be deleted while a device
    // context holds it.
    p::SelectObject(dc, old);
    p::DeleteObject(made);
    p::ReleaseDC(view_, dc);
    return size.cx;
  }
  p::Window view_;
};

TEST_F(ToolTipWindow, RegistersItsClassOnce) {
  krt::ToolTipWindow first(1), second(1);
  p::WindowClass wc;
  ASSERT_TRUE(p::GetWindowClassInfo("KRTTIP", &wc));
  EXPECT_EQ(wc.style, p::CS_SAVEBITS | p::CS_HREDRAW);
  EXPECT_EQ(wc.background, 16u);
  EXPECT_EQ(wc.cursor, p::LoadCursor(p::IDC_ARROW));
  EXPECT_EQ(wc.windowExtraBytes, 0);
  // Constructing a tip registers the class but makes no window; that waits for Show.
  EXPECT_FALSE(first.Handle());
}

TEST_F(ToolTipWindow, StartsAtItsPointOrEndsThereNearTheRightEdge) {
  struct Case {
    int x, y;
    const char* text;
    bool ends_at_point;
  };
  // The view is 300 wide: x 10 leaves plenty of room to the right, x 290 leaves 10 pixels, too few
  // for the text, so that tip must extend to the left.
  const Case cases[] = {{10, 20, "Pump 12", false}, {290, 40, "Valve house, north", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    krt::ToolTipWindow tip(1);
    ASSERT_EQ(tip.Show(c.x, c.y, c.text), 0);
    ASSERT_TRUE(tip.Handle());
    const int w = ExpectedWidth(c.text);
    const int sx = kViewLeft + c.x, sy = kViewTop + c.y;
    p::Rect r;
    ASSERT_TRUE(p::GetWindowRect(tip.Handle(), &r));
    // With x 290 the point is at screen 390; a tip 100 wide then starts at 291 and its last
    // column, 291 + 99, is the point itself.
    EXPECT_EQ(r.left, c.ends_at_point ? sx - w + 1 : sx);
    EXPECT_EQ(r.top, sy);
    EXPECT_EQ(r.right - r.left, w);
    EXPECT_EQ(r.bottom - r.top, kToolTipHeight);
    EXPECT_EQ(static_cast<uint32_t>(p::GetWindowLong(tip.Handle(), p::GWL_STYLE)) &
                  (p::WS_POPUP | p::WS_BORDER),
              p::WS_POPUP | p::WS_BORDER);
    EXPECT_EQ(p::GetParent(tip.Handle()), view_);
    EXPECT_NE(p::GetActiveWindow(), tip.Handle());
  }
}

TEST_F(ToolTipWindow, PaintsYellowWithTheTextAndMoves) {
  krt::ToolTipWindow tip(1);
  ASSERT_EQ(tip.Show(10, 20, "Hydrant"), 0);
  const p::Window window = tip.Handle();
  // Runs the pending paint; the pixels read below depend on it.
  p::PumpMessages();
  p::Rect client;
  ASSERT_TRUE(p::GetClientRect(window, &client));
  // The trailing blank is never covered by the text.
  EXPECT_EQ(p::GetWindowPixel(window, client.right - 1, client.bottom - 1), p::RgbColor(255, 255, 128));
  int dark = 0;
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x)
      if (p::GetWindowPixel(window, x, y) != p::RgbColor(255, 255, 128)) ++dark;
  EXPECT_GT(dark, 20) << "the text was not drawn";

  // A second Show keeps the window; Move keeps the size.
  ASSERT_EQ(tip.Show(30, 30, "Other"), 0);
  EXPECT_EQ(tip.Handle(), window);
  p::Rect before, after;
  p::GetWindowRect(window, &before);
  tip.Move(5, 6);
  p::GetWindowRect(window, &after);
  // Move takes screen coordinates, unlike Show: 5 is not shifted by the view's 100.
  EXPECT_EQ(after.left, 5);
  EXPECT_EQ(after.top, 6);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  tip.Hide();
  EXPECT_FALSE(tip.Handle());
  EXPECT_FALSE(p::IsWindow(window));
}

TEST_F(ToolTipWindow, WithoutAViewWindowTheTipStandsAlone) {
  GetInstanceRecord(1)->Views[0]->Window = p::Window();
  krt::ToolTipWindow tip(1);
  EXPECT_EQ(tip.Show(7, 8, "x"), 0);
  ASSERT_TRUE(tip.Handle());
  EXPECT_FALSE(p::GetParent(tip.Handle()));
  p::Rect r;
  p::GetWindowRect(tip.Handle(), &r);
  // With no view window there is no origin to add, so the point given is taken as a screen point.
  EXPECT_EQ(r.left, 7);
  EXPECT_EQ(r.top, 8);
}

}  // namespace
}  // namespace tool_tip_window_test
