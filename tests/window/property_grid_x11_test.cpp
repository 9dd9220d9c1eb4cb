// The property grid in a real X window: the server's pointer and keys (XTest) drive it, and what
// the server shows is read back (XGetImage). Skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/dialogs/property_grid.h"
#include "tests/support/engine_fixture.h"

// After the engine's headers: Xlib's macros (None, Status, ...) would rename their words.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace krt {
namespace {

namespace p = platform;

// Drives a grid of 20 rows and 5 columns the way a user would and checks it from two sides: its
// own state, and the pixels the server really shows. SetUp creates a listener window, fills the
// grid, tells it to notify the listener and gives its window the server's focus. Fake events go
// out on the test's own connection and take effect as messages are pumped, so the input helpers
// are followed by a Settle or a PumpUntil before anything is checked. Values() gathers the
// notifications and outlives a single test, so SetUp clears it.
constexpr uint32_t kValueMsg = p::WM_USER + 5;
constexpr int kRows = 20, kColumns = 5;

struct Heard {
  int row, column;
};
// A window procedure is a plain function with no fixture to write to, so the log lives in a static
// that both it and the tests can reach.
std::vector<Heard>& Values() {
  static std::vector<Heard> log;
  return log;
}
// The grid's notification carries the row in wp and the column in lp; everything else gets the
// default handling.
p::LRESULT Listener(p::Window w, uint32_t m, p::WPARAM wp, p::LPARAM lp) {
  if (m == kValueMsg) {
    Values().push_back(Heard{static_cast<int>(wp), static_cast<int>(lp)});
    return 0;
  }
  return p::DefWindowProc(w, m, wp, lp);
}

class PropertyGridX11 : public test::EngineTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!p::InitializeWindowing(p::Backend::kX11, &why)) GTEST_SKIP() << "no X display: " << why;
    windowing_ = true;
    display_ = XOpenDisplay(nullptr);
    int event, error, major, minor;
    // The four numbers are required by the call but not used; only the answer whether the
    // extension exists matters.
    if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "the X server has no XTest";
    test::EngineTest::SetUp();
    engine_ = true;
    Values().clear();
    p::WindowClass c;
    c.className = "krt.gridx11listener";
    c.proc = Listener;
    p::RegisterWindowClass(c);
    listener_ = p::CreateWindowEx(0, "krt.gridx11listener", "listener", p::WS_OVERLAPPED, 0, 0, 10, 10, p::Window(),
                                  p::Menu());
    grid_ = std::make_unique<PropWindow>(0, kRows, kColumns);
    grid_->SetValueNotify(listener_, kValueMsg);
    grid_->SetFixedArea(1, 1);
    const char* headers[kColumns] = {"Name", "Text", "Display", "More", "Last"};
    for (int c = 0; c < kColumns; ++c) grid_->SetTextCell(0, c, headers[c]);
    // Row 0 holds the headers, so the data rows run from 1 to 19. Column 1 is left empty for the
    // typing test, and column 2 starts on choice 0, "On", so that picking "Off" is a real change.
    for (int r = 1; r < kRows; ++r) {
      grid_->SetTextCell(r, 0, "row " + std::to_string(r));
      grid_->SetTextCell(r, 1, "");
      grid_->SetChoiceCell(r, 2, "On|Off", 0);
      grid_->SetTextCell(r, 3, "x");
      grid_->SetTextCell(r, 4, "y");
    }
    window_ = grid_->CreateOwnWindow(kEngineResourceModule, "Grid", PropPlacement{30, 30, 460, 200}, p::Window());
    ASSERT_TRUE(window_);
    // The window has to be on the screen before the next call, as X rejects the focus for a window
    // that is not viewable.
    Settle();
    XSetInputFocus(display_, static_cast<::Window>(p::GetNativeWindow(window_)), RevertToParent, CurrentTime);
    XSync(display_, False);
    Settle();
  }
  void TearDown() override {
    if (engine_) {
      // The window goes while its PropWindow object still exists, and the listener goes after the
      // grid that notifies it.
      if (p::IsWindow(window_)) p::DestroyWindow(window_);
      grid_.reset();
      if (p::IsWindow(listener_)) p::DestroyWindow(listener_);
      test::EngineTest::TearDown();
    }
    if (display_) XCloseDisplay(display_);
    if (windowing_) p::ShutdownWindowing();
  }
  void PumpFor(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      p::PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // A fixed wait for input whose effect has no single condition to poll. Where there is one,
  // PumpUntil returns as soon as it holds.
  void Settle() { PumpFor(150); }
  bool PumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      p::PumpMessages();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  p::Point Screen(int x, int y) {
    p::Point at{x, y};
    p::ClientToScreen(window_, &at);
    return at;
  }
  void MoveTo(int x, int y) {
    const p::Point at = Screen(x, y);
    // XTest wants positions on the root window, which is why Screen converts first. The -1 keeps
    // the pointer on the screen it is already on.
    XTestFakeMotionEvent(display_, -1, at.x, at.y, 0);
    XFlush(display_);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, 0);
    XFlush(display_);
  }
  void Click(int x, int y) {
    MoveTo(x, y);
    Button(true);
    Button(false);
    Settle();
    // The next click must not pair with this one into a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
  }
  void ClickCell(int row, int column) {
    p::Rect r;
    ASSERT_TRUE(grid_->CellRectOf(row, column, &r));
    // 8 pixels in from the left and halfway down keeps clear of the column edges, which can be
    // dragged, and of the 12 pixel drop button at the right of a choice cell.
    Click(r.left + 8, (r.top + r.bottom) / 2);
  }
  void Type(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
    Settle();
  }
  // What the server shows at a client pixel of the grid.
  unsigned long Shown(int x, int y) {
    XSync(display_, False);
    XImage* image = XGetImage(display_, static_cast<::Window>(p::GetNativeWindow(window_)), x, y, 1, 1, AllPlanes,
                              ZPixmap);
    // Wider than the 24 bits kept below, so a failed read can never equal a real colour.
    if (!image) return 0xDEADBEEF;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }
  // The back buffer's pixel as X orders it (red high).
  static unsigned long AsX(p::ColorRef c) {
    return (static_cast<unsigned long>(p::RedOf(c)) << 16) | (p::GreenOf(c) << 8) | p::BlueOf(c);
  }
  // Measures text on a memory DC in a font set up here, giving the caret test a distance that does
  // not come from the grid itself. The font must match the one the grid draws with.
  int TextWidth(const std::string& text) {
    const p::DcHandle dc = p::CreateCompatibleDC(p::DcHandle());
    p::LogFont f;
    f.height = 12;
    f.width = 6;
    f.pitchAndFamily = 1;
    std::strcpy(f.faceName, "MS Sans Serif");
    const p::FontHandle font = p::CreateFontIndirect(f);
    const p::FontHandle old = p::SelectObject(dc, font);
    p::Size s;
    p::GetTextExtentPoint(dc, text, &s);
    // The old font goes back first, since a font should not be deleted while it is selected into a
    // DC.
    p::SelectObject(dc, old);
    p::DeleteObject(font);
    p::DeleteDC(dc);
    return s.cx;
  }

  Display* display_ = nullptr;
  bool windowing_ = false, engine_ = false;
  std::unique_ptr<PropWindow> grid_;
  p::Window window_, listener_;
};

TEST_F(PropertyGridX11, AChoiceListOpensBelowItsCellAndTakesAPick) {
  ClickCell(1, 2);
  ASSERT_EQ(grid_->GetCurrentRow(), 1);
  ASSERT_EQ(grid_->GetCurrentColumn(), 2);
  p::Rect cell;
  ASSERT_TRUE(grid_->CellRectOf(1, 2, &cell));
  const p::Rect drop = grid_->DropButtonRect();
  EXPECT_EQ(drop.left, cell.right - 12);
  // The button is 12 pixels wide, so 6 in from its left is the middle.
  Click(drop.left + 6, drop.top + 6);
  ASSERT_TRUE(PumpUntil([&] { return grid_->ChoiceListOpen(); }));
  Settle();
  const p::Rect list = grid_->ChoiceListRect();
  EXPECT_GE(list.top, cell.top + grid_->FontHeight()) << "below the cell";
  EXPECT_FALSE(grid_->ListOpensUpward());
  // White with a black frame, as the server shows it.
  EXPECT_EQ(Shown(list.left, list.bottom - 3), 0x000000u);
  EXPECT_EQ(Shown(list.left + 5, list.bottom - 1), 0x000000u);
  EXPECT_EQ(Shown(list.right - 4, list.bottom - 3), 0xFFFFFFu);
  ASSERT_EQ(grid_->ChoiceItemRects().size(), 2u);
  // Item 1 of "On|Off" is "Off". Its pixel is sampled near the right end, away from the text.
  const p::Rect off = grid_->ChoiceItemRects()[1];
  EXPECT_EQ(Shown(off.right - 4, off.top + 1), 0xFFFFFFu);
  Click(off.left + 8, (off.top + off.bottom) / 2);
  ASSERT_TRUE(PumpUntil([&] { return !grid_->ChoiceListOpen(); }));
  char text[20] = {};
  grid_->GetCellText(1, 2, text, sizeof text);
  EXPECT_STREQ(text, "Off");
  // One pick must give exactly one notification.
  ASSERT_EQ(Values().size(), 1u);
  EXPECT_EQ(Values()[0].row, 1);
  EXPECT_EQ(Values()[0].column, 2);
  // The list is gone from the screen: the grid's rows show there again.
  Settle();
  EXPECT_NE(Shown(off.right - 4, off.top + 1), 0xFFFFFFu);
  EXPECT_EQ(Shown(off.right - 4, off.top + 1), AsX(p::GetWindowPixel(window_, off.right - 4, off.top + 1)));
}

TEST_F(PropertyGridX11, TypingMovesTheCaretByTheCharacters) {
  ClickCell(2, 1);
  p::CaretState before;
  // Waits for the shown state, as the pixel below is inverted only while the caret is visible.
  ASSERT_TRUE(PumpUntil([&] { return p::GetCaretState(&before) && before.shown; }));
  // The caret shows inverted over what the grid drew.
  const p::ColorRef drawn = p::GetWindowPixel(window_, before.rect.left, before.rect.top + 2);
  // XOR with 0xFFFFFF inverts all three colours: a white pixel must show as black.
  EXPECT_EQ(Shown(before.rect.left, before.rect.top + 2), AsX(drawn) ^ 0xFFFFFFu);
  Type(XK_a);
  Type(XK_b);
  Type(XK_c);
  char text[20] = {};
  grid_->GetCellText(2, 1, text, sizeof text);
  EXPECT_STREQ(text, "abc");
  p::CaretState after;
  ASSERT_TRUE(p::GetCaretState(&after));
  EXPECT_TRUE(after.shown);
  // The cell was empty, so the caret must have moved by exactly the width of the three letters.
  EXPECT_EQ(after.rect.left - before.rect.left, TextWidth("abc"));
  EXPECT_EQ(after.rect.top, before.rect.top);
  const p::ColorRef under = p::GetWindowPixel(window_, after.rect.left, after.rect.top + 2);
  EXPECT_EQ(Shown(after.rect.left, after.rect.top + 2), AsX(under) ^ 0xFFFFFFu);
  // Its old place shows the grid's own pixel again.
  const p::ColorRef old_place = p::GetWindowPixel(window_, before.rect.left, before.rect.top + 2);
  EXPECT_EQ(Shown(before.rect.left, before.rect.top + 2), AsX(old_place));
}

TEST_F(PropertyGridX11, DraggingAColumnEdgeMovesItsSeparator) {
  const int edge = grid_->ScrolledEdge(2), y = grid_->RowHeight() / 2;
  // The drag happens in the header row, but the separator is sampled further down, among the data
  // rows, to show that the line moves over the grid's height.
  const int probe = grid_->DataTop() + 3 * grid_->RowHeight() + 4;
  EXPECT_EQ(Shown(edge, probe), 0x808080u);
  EXPECT_EQ(Shown(edge + 1, probe), 0xFFFFFFu);
  MoveTo(edge, y);
  Settle();
  // The grid must have noticed the edge from the motion alone, before the button goes down.
  ASSERT_TRUE(grid_->OverEdge());
  Button(true);
  Settle();
  // Six moves of 5 pixels, each pumped on its own, so the grid sees a drag in progress and not one
  // jump of 30.
  for (int dx = 5; dx <= 30; dx += 5) {
    MoveTo(edge + dx, y);
    PumpFor(30);
  }
  Button(false);
  Settle();
  EXPECT_EQ(grid_->ScrolledEdge(2), edge + 30);
  EXPECT_EQ(Shown(edge + 30, probe), 0x808080u);
  EXPECT_EQ(Shown(edge + 31, probe), 0xFFFFFFu);
  EXPECT_NE(Shown(edge, probe), 0x808080u);
}

TEST_F(PropertyGridX11, HoldingTheDownArrowStepsWithTheClock) {
  PropScrollBar& bar = grid_->VerticalBar();
  ASSERT_TRUE(bar.needed);
  ASSERT_EQ(bar.GetFirst(), 0);
  // At most 6 steps are expected from 0, so with 7 available the end of the range cannot cut the
  // count short.
  ASSERT_GE(bar.total - bar.page, 7) << "room for the steps";
  const p::Rect down = bar.forward_arrow;
  MoveTo(down.left + 8, down.top + 8);
  Settle();
  Button(true);
  PumpFor(550);
  Button(false);
  Settle();
  const int steps = bar.GetFirst();
  // 5 or 6 steps in 550 ms is about one per 100 ms; the spread of one allows for a tick falling on
  // either side of the release.
  EXPECT_GE(steps, 5);
  EXPECT_LE(steps, 6);
  // Released, it steps no more.
  PumpFor(300);
  EXPECT_EQ(bar.GetFirst(), steps);
  // The release must also have ended the timer, not just left the position alone.
  EXPECT_EQ(bar.timer, 0u);
}

}  // namespace
}  // namespace krt
