// A headless window of a given client size for a view to draw into and be read back from.
#pragma once

#include "platform/window/window.h"

namespace krt::test {

inline platform::Window MakeViewWindow(int width, int height) {
  platform::WindowClass c;
  c.className = "krt-view-test";
  c.proc = platform::DefWindowProc;
  c.background = platform::COLOR_WINDOW + 1;
  platform::RegisterWindowClass(c);  // 0 once it exists
  return platform::CreateWindowEx(0, c.className, "", platform::WS_POPUP | platform::WS_VISIBLE, 0, 0, width,
                                  height, platform::Window(), platform::Menu());
}

}  // namespace krt::test
