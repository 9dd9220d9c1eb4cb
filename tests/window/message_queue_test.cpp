// The per-thread message queue: order, filters, sends across threads, quitting and timers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/window/window_fixture.h"

using namespace platform;
using krt::test::CountReceived;
using krt::test::ReceivedLog;
using krt::test::WindowLayer;

namespace {

// Pumps the calling thread until `done` holds (bounded, so a fault fails instead of hanging).
template <typename Done>
bool PumpUntil(Done done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string g_voiceText;
std::thread::id g_handledOn;
LRESULT VoiceProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 88) {
    // The text is the sender's: valid only while the sender waits for this result.
    g_voiceText = reinterpret_cast<const char*>(lp);
    g_handledOn = std::this_thread::get_id();
    return static_cast<LRESULT>(wp) * 2;
  }
  return DefWindowProc(w, m, wp, lp);
}

LRESULT NestedSendProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1) return wp == 0 ? 1 : 1 + SendMessage(w, WM_USER + 1, wp - 1, 0);
  return DefWindowProc(w, m, wp, lp);
}

}  // namespace

TEST(MessageQueue, PostedMessagesKeepTheirOrderAndFilters) {
  WindowLayer layer;
  Window a = WindowLayer::Popup(0, 0, 10, 10);
  Window b = WindowLayer::Popup(20, 0, 10, 10);
  PumpMessages();
  ReceivedLog().clear();
  for (int i = 0; i < 5; ++i) PostMessage(i % 2 ? a : b, WM_USER + i, i, 0);
  PostMessage(a, WM_MOUSEMOVE, 0, MakeLParam(1, 1));

  // By window: only b's messages, in order, the rest stays.
  Message m;
  std::vector<WPARAM> ofB;
  while (PeekMessage(&m, b, 0, 0, PM_REMOVE)) ofB.push_back(m.wParam);
  EXPECT_EQ(ofB, (std::vector<WPARAM>{0, 2, 4}));
  // By range, without removing.
  ASSERT_TRUE(PeekMessage(&m, Window(), WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE));
  EXPECT_EQ(m.window, a);
  EXPECT_EQ(PumpMessages(), 3);
  ASSERT_EQ(ReceivedLog().size(), 3u);
  EXPECT_EQ(ReceivedLog()[0].message, WM_USER + 1);
  EXPECT_EQ(ReceivedLog()[1].message, WM_USER + 3);
  EXPECT_EQ(ReceivedLog()[2].message, WM_MOUSEMOVE);
  // A message left for a destroyed window is dropped with it.
  PostMessage(a, WM_USER, 0, 0);
  DestroyWindow(a);
  EXPECT_FALSE(PeekMessage(&m, Window(), WM_USER, WM_USER, PM_NOREMOVE));
}

TEST(MessageQueue, AbortPollRemovesMouseMovesAndRightPressesOnly) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 100, 100);
  PumpMessages();
  ReceivedLog().clear();
  InjectMouseMove(Point{5, 5});
  PostMessage(w, WM_USER + 0x50, 0, 0);
  InjectMouseMove(Point{6, 6});
  InjectMouseButton(2, true, Point{6, 6});
  InjectKey('A', true);

  Message m;
  int moves = 0;
  while (PeekMessage(&m, Window(), WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) ++moves;
  EXPECT_EQ(moves, 2);
  ASSERT_TRUE(PeekMessage(&m, Window(), WM_RBUTTONDOWN, WM_RBUTTONDOWN, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&m, Window(), WM_RBUTTONDOWN, WM_RBUTTONDOWN, PM_REMOVE));
  PumpMessages();
  ASSERT_EQ(ReceivedLog().size(), 2u);
  EXPECT_EQ(ReceivedLog()[0].message, WM_USER + 0x50);
  EXPECT_EQ(ReceivedLog()[1].message, WM_KEYDOWN);
}

TEST(MessageQueue, SendFromAnotherThreadBlocksUntilHandled) {
  WindowLayer layer;
  WindowClass c;
  c.className = "voice";
  c.proc = VoiceProc;
  ASSERT_NE(RegisterWindowClass(c), 0);
  Window w = CreateWindowEx(0, "voice", "", WS_POPUP, 0, 0, 10, 10, Window(), Menu());
  g_voiceText.clear();

  std::atomic<bool> done{false};
  LRESULT result = 0;
  std::thread sender([&] {
    std::string text = "Stop";
    result = SendMessage(w, WM_USER + 88, 21, reinterpret_cast<LPARAM>(text.c_str()));
    text = "overwritten";  // only after the handler is done with it
    done = true;
  });
  // Nothing can finish the send but this thread's pump.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done);
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  sender.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(g_voiceText, "Stop");
  EXPECT_EQ(g_handledOn, std::this_thread::get_id());

  // On the window's own thread a send is a direct, re-entrant call.
  WindowClass n;
  n.className = "nested";
  n.proc = NestedSendProc;
  ASSERT_NE(RegisterWindowClass(n), 0);
  Window nested = CreateWindowEx(0, "nested", "", WS_POPUP, 0, 0, 10, 10, Window(), Menu());
  EXPECT_EQ(SendMessage(nested, WM_USER + 1, 4, 0), 5);
}

TEST(MessageQueue, SendToAWindowDestroyedWhileWaitingReturnsZero) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 10, 10);
  std::atomic<bool> done{false};
  LRESULT result = -1;
  std::thread sender([&] {
    result = SendMessage(w, WM_USER + 5, 0, 0);
    done = true;
  });
  // Wait until the send is queued (it shows as nothing to peek, so watch the sender instead).
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  DestroyWindow(w);
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(done);
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(CountReceived(WM_USER + 5), 0);
}

TEST(MessageQueue, QuitEndsGetMessage) {
  WindowLayer layer;
  Window w = WindowLayer::Popup(0, 0, 10, 10);
  PumpMessages();
  PostMessage(w, WM_USER, 0, 0);
  PostQuitMessage(3);
  Message m;
  ASSERT_TRUE(GetMessage(&m, Window(), 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_FALSE(GetMessage(&m, Window(), 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
}

TEST(MessageQueue, TimerFiresOnThePumpingClockUntilKilled) {
  WindowLayer layer;
  uint64_t now = 0;
  SetMessageClock([&] { return now; });
  Window w = WindowLayer::Popup(0, 0, 10, 10);
  Window other = WindowLayer::Popup(20, 0, 10, 10);
  PumpMessages();
  ReceivedLog().clear();
  ASSERT_EQ(SetTimer(w, 22, 300), 22u);
  ASSERT_EQ(SetTimer(other, 1, 400), 1u);
  for (now = 0; now <= 1000; now += 10) PumpMessages();
  int ofW = 0, ofOther = 0;
  for (auto& r : ReceivedLog()) {
    if (r.message != WM_TIMER) continue;
    (r.window == w ? ofW : ofOther) += 1;
    if (r.window == w) {
      EXPECT_EQ(r.wParam, 22u);
    }
  }
  EXPECT_EQ(ofW, 3);
  EXPECT_EQ(ofOther, 2);

  // A pump that comes late gets one message, not the missed ones.
  ReceivedLog().clear();
  now += 5000;
  PumpMessages();
  EXPECT_EQ(CountReceived(WM_TIMER), 2);

  ASSERT_TRUE(KillTimer(w, 22));
  EXPECT_FALSE(KillTimer(w, 22));
  ReceivedLog().clear();
  for (int i = 0; i < 100; ++i, now += 10) PumpMessages();
  for (auto& r : ReceivedLog()) EXPECT_FALSE(r.message == WM_TIMER && r.window == w);
  EXPECT_EQ(SetTimer(Window(), 1, 10), 0u);
  DestroyWindow(other);  // takes its timer with it
  EXPECT_FALSE(KillTimer(other, 1));
}
