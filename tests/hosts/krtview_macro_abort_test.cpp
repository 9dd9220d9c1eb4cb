// A macro that never ends by itself, run by krtview's script in a window: the user's Escape ends
// it, and the script goes on.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/hosts/windowed_krtview.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The largest window shown on the screen: krtview's, on a server that shows nothing else.
unsigned long LargestShownWindow(Display* display) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0, best_area = 0;
  unsigned long best = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
    const auto area = static_cast<unsigned>(a.width) * static_cast<unsigned>(a.height);
    if (area > best_area) {
      best_area = area;
      best = children[i];
    }
  }
  if (children) XFree(children);
  return best;
}

TEST(KrtviewMacroAbort, EscapeEndsAnEndlessLoopAndTheScriptGoesOn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "the X display cannot be opened";
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "krtview-macro-abort";
  fs::create_directories(folder);
  std::ofstream(folder / "loop.txt", std::ios::binary) << "ActiveLevel\n"
                                                          "SendKeyin \"dowhile 1 ; endwhile\"\n"
                                                          "SendKeyin \"p \\\"after\\\"\"\n";
  krt::test::WindowedKrtview viewer({design, "--script", (folder / "loop.txt").string(), "--events", "--window"},
                                    folder.string());
  ASSERT_FALSE(viewer.WaitForLine("ActiveLevel -> ", std::chrono::seconds(20)).empty());
  // The loop line starts right after; an Escape that comes before it is the window's, so the
  // key is given until the run takes one.
  std::string after;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (after.empty() && std::chrono::steady_clock::now() < until) {
    if (const unsigned long window = LargestShownWindow(display)) {
      XWindowAttributes a{};
      XGetWindowAttributes(display, window, &a);
      krt::test::FakePointerAt(display, window, a.width / 2, a.height / 2);
    }
    krt::test::FakeKey(display, XK_Escape);
    after = viewer.WaitForLine("event KrtError 333 \"after\"", std::chrono::milliseconds(200));
  }
  XCloseDisplay(display);
  EXPECT_FALSE(after.empty()) << "the loop did not end on Escape within 2 s";
}

}  // namespace
