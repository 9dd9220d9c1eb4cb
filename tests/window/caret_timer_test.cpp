// The caret, timers that call back (a thread's own and a window's), and the search of top-level
// windows by class and title.
#include <gtest/gtest.h>

#include <vector>

#include "tests/window/window_fixture.h"

using namespace platform;
using krt::test::WindowLayer;

namespace {

// Drives the windowing layer on a clock the fixture owns: a test moves now_ forward, pumps
// messages, and reads what the timer callback appended to a static list. The fixture empties that
// list before a test starts, so an index such as Ticks()[3] counts from the test's own first
// callback. The caret and window-search tests share the fixture but leave the clock alone, and
// they destroy the top-level windows they create.
struct Tick {
  Window window;
  uintptr_t id;
};
std::vector<Tick>& Ticks() {
  static std::vector<Tick> ticks;
  return ticks;
}
// A free function has no fixture to write into, so it records through the static list, and the
// tests judge a tick by its position there.
void OnTick(Window window, uint32_t message, uintptr_t id, uint32_t) {
  EXPECT_EQ(message, WM_TIMER);
  Ticks().push_back(Tick{window, id});
}

class CaretAndTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    Ticks().clear();
    // The clock reads now_ through this, so TearDown has to take it away before the fixture is
    // destroyed.
    SetMessageClock([this] { return now_; });
  }
  void TearDown() override { SetMessageClock(nullptr); }
  WindowLayer layer_;
  uint64_t now_ = 1000;
};

TEST_F(CaretAndTimers, AThreadTimerCallsBackFromTheLoopUntilKilled) {
  const uintptr_t a = SetTimer(Window(), 0, 100, OnTick), b = SetTimer(Window(), 0, 250, OnTick);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(SetTimer(Window(), 0, 100, nullptr), 0u) << "a thread timer needs its callback";
  PumpMessages();
  EXPECT_TRUE(Ticks().empty());
  // At 1100 the 100 ms timer is due and the 250 ms one, due at 1250, is not.
  now_ += 100;
  PumpMessages();
  ASSERT_EQ(Ticks().size(), 1u);
  EXPECT_EQ(Ticks()[0].id, a);
  EXPECT_FALSE(Ticks()[0].window);
  // At 1250 both are due, so one pump adds two ticks to the first.
  now_ += 150;
  PumpMessages();
  EXPECT_EQ(Ticks().size(), 3u);
  EXPECT_TRUE(KillTimer(Window(), a));
  EXPECT_FALSE(KillTimer(Window(), a));
  // By 1750 two periods of b have passed, at 1500 and 1750, yet one pump gives one tick: missed
  // periods are merged, not made up.
  now_ += 500;
  PumpMessages();
  ASSERT_EQ(Ticks().size(), 4u);
  EXPECT_EQ(Ticks()[3].id, b);
  EXPECT_TRUE(KillTimer(Window(), b));
  // A window's timer with a callback calls it instead of the window's procedure.
  const Window w = WindowLayer::Popup(0, 0, 50, 50);
  // A window's timer keeps the id the caller chose, where the thread timers above passed 0 and
  // were given theirs.
  EXPECT_EQ(SetTimer(w, 7, 100, OnTick), 7u);
  now_ += 100;
  PumpMessages();
  ASSERT_EQ(Ticks().size(), 5u);
  EXPECT_EQ(Ticks()[4].window, w);
  EXPECT_EQ(Ticks()[4].id, 7u);
  EXPECT_EQ(krt::test::CountReceived(WM_TIMER), 0);
  DestroyWindow(w);
  now_ += 500;
  PumpMessages();
  EXPECT_EQ(Ticks().size(), 5u) << "its timer went with the window";
}

TEST_F(CaretAndTimers, OneCaretInOneWindow) {
  const Window w = WindowLayer::Popup(10, 10, 100, 60), other = WindowLayer::Popup(200, 10, 100, 60);
  CaretState state;
  EXPECT_FALSE(GetCaretState(&state));
  EXPECT_FALSE(ShowCaret(w));
  ASSERT_TRUE(CreateCaret(w, BitmapHandle(), 0, 12));
  ASSERT_TRUE(GetCaretState(&state));
  EXPECT_EQ(state.window, w);
  EXPECT_FALSE(state.shown) << "a new caret is hidden";
  // A width of 0 makes a caret one pixel wide, hence the right edge at 1.
  EXPECT_EQ(state.rect, (Rect{0, 0, 1, 12}));
  EXPECT_TRUE(SetCaretPos(20, 5));
  EXPECT_TRUE(ShowCaret(w));
  EXPECT_FALSE(ShowCaret(other)) << "the caret is another window's";
  Point at;
  ASSERT_TRUE(GetCaretPos(&at));
  EXPECT_EQ(at, (Point{20, 5}));
  ASSERT_TRUE(GetCaretState(&state));
  EXPECT_TRUE(state.shown);
  // The position moves the whole rectangle: 20 + 1 = 21 and 5 + 12 = 17.
  EXPECT_EQ(state.rect, (Rect{20, 5, 21, 17}));
  // The back buffer never holds the caret.
  EXPECT_EQ(GetWindowPixel(w, 20, 6), GetWindowPixel(w, 30, 6));
  // An empty window hides the caret whichever window owns it.
  EXPECT_TRUE(HideCaret(Window()));
  ASSERT_TRUE(GetCaretState(&state));
  EXPECT_FALSE(state.shown);
  // A second caret replaces the first; it goes with its window.
  ASSERT_TRUE(CreateCaret(other, BitmapHandle(), 2, 10));
  ASSERT_TRUE(GetCaretState(&state));
  EXPECT_EQ(state.window, other);
  DestroyWindow(other);
  EXPECT_FALSE(GetCaretState(&state));
  // The caret went with its window, so there is nothing left to destroy.
  EXPECT_FALSE(DestroyCaret());
  ASSERT_TRUE(CreateCaret(w, BitmapHandle(), 1, 10));
  EXPECT_TRUE(DestroyCaret());
  EXPECT_FALSE(GetCaretState(&state));
  DestroyWindow(w);
}

TEST_F(CaretAndTimers, TopLevelWindowsByClassAndTitle) {
  const Window a = CreateWindowEx(0, "rec", "Properties", WS_OVERLAPPED, 0, 0, 50, 50, Window(), Menu());
  const Window b = CreateWindowEx(0, "rec", "Other", WS_OVERLAPPED, 0, 0, 50, 50, Window(), Menu());
  const Window child = CreateWindowEx(0, "rec", "Inner", WS_CHILD, 0, 0, 10, 10, a, Menu());
  EXPECT_EQ(FindWindow("rec", "Properties"), a);
  EXPECT_EQ(FindWindow("REC", "Properties"), a) << "class names without regard to case";
  EXPECT_FALSE(FindWindow("rec", "properties")) << "titles exactly";
  EXPECT_EQ(FindWindow("", "Other"), b);
  EXPECT_FALSE(FindWindow("", "Inner")) << "children are not top-level windows";
  EXPECT_FALSE(FindWindow("nosuch", "Properties"));
  // An empty title matches whatever the title is. Both a and b fit, so the test asks just that one
  // is found.
  EXPECT_TRUE(FindWindow("rec", ""));
  DestroyWindow(a);
  EXPECT_FALSE(FindWindow("rec", "Properties"));
  EXPECT_FALSE(IsWindow(child));
  DestroyWindow(b);
}

}  // namespace
