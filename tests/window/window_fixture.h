// Shared pieces of the window tests: a clean window layer per test and a window procedure that
// records what it receives.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/window/window.h"

namespace krt::test {

struct Received {
  platform::Window window;
  uint32_t message = 0;
  platform::WPARAM wParam = 0;
  platform::LPARAM lParam = 0;
};

inline std::vector<Received>& ReceivedLog() {
  static std::vector<Received> log;
  return log;
}
// The paint rectangle of every WM_PAINT the recording procedure handled.
inline std::vector<platform::Rect>& PaintLog() {
  static std::vector<platform::Rect> log;
  return log;
}

inline platform::LRESULT RecordingProc(platform::Window w, uint32_t m, platform::WPARAM wp, platform::LPARAM lp) {
  ReceivedLog().push_back(Received{w, m, wp, lp});
  if (m == platform::WM_PAINT) {
    platform::PaintStruct ps;
    if (platform::BeginPaint(w, &ps)) {
      PaintLog().push_back(ps.paint);
      platform::EndPaint(w, ps);
    }
    return 0;
  }
  return platform::DefWindowProc(w, m, wp, lp);
}

inline int CountReceived(uint32_t message) {
  int n = 0;
  for (const Received& r : ReceivedLog()) n += r.message == message;
  return n;
}

// Starts every test on a fresh headless layer with a "rec" class, and checks at the end that
// nothing was left behind: no window, no menu, no drawing object.
class WindowLayer {
 public:
  WindowLayer() {
    platform::ShutdownWindowing();
    ReceivedLog().clear();
    PaintLog().clear();
    gdiBefore_ = platform::LiveGdiObjectCount();
    platform::WindowClass c;
    c.className = "rec";
    c.proc = RecordingProc;
    c.style = platform::CS_DBLCLKS;
    c.windowExtraBytes = 2 * sizeof(platform::LPARAM);
    c.background = platform::COLOR_WINDOW + 1;
    EXPECT_NE(platform::RegisterWindowClass(c), 0);
  }
  ~WindowLayer() {
    platform::ShutdownWindowing();
    EXPECT_EQ(platform::LiveWindowCount(), 0u);
    EXPECT_EQ(platform::LiveMenuCount(), 0u);
    EXPECT_EQ(platform::LiveGdiObjectCount(), gdiBefore_);
  }
  // A visible top-level window without frame at a screen position.
  static platform::Window Popup(int x, int y, int w, int h, uint32_t extra = 0) {
    return platform::CreateWindowEx(0, "rec", "", platform::WS_POPUP | platform::WS_VISIBLE | extra, x, y, w, h,
                                    platform::Window(), platform::Menu());
  }

 private:
  size_t gdiBefore_ = 0;
};

}  // namespace krt::test
