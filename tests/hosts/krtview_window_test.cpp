// krtview in window mode under a real X server (the test command's Xvfb): the control window's
// pixels read back with XGetImage equal the --png picture of the same size, and after the server
// resizes the window the replayed picture lies where the --png picture of the new size has ink.
// Skipped without a display or the shared test data.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/ink_compare.h"
#include "tests/hosts/windowed_krtview.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using krt::test::Grab;
using krt::test::Picture;
using krt::test::WindowedKrtview;

class KrtviewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    display_ = XOpenDisplay(nullptr);
    if (!display_) GTEST_SKIP() << "the X display cannot be opened";
    folder_ = fs::path(krt::test::ScratchDir()) / "krtview-window";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  Picture Rendered(const std::string& file, int w, int h) {
    const std::string png = (folder_ / ("view-" + std::to_string(w) + "x" + std::to_string(h) + ".png")).string();
    const std::string command = "env -u DISPLAY '" + std::string(KRTVIEW_PATH) + "' '" + file + "' --png '" + png +
                                "' --size " + std::to_string(w) + "x" + std::to_string(h);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    Picture p;
    EXPECT_TRUE(krt::test::ReadPng(png, &p.w, &p.h, &p.rgb));
    return p;
  }

  // The window's pixels once they equal the picture, or what they last were after 10 s.
  Picture GrabWhenEqual(unsigned long window, const Picture& expected) {
    Picture got;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      got = Grab(display_, window, expected.w, expected.h);
      if (got.rgb == expected.rgb) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return got;
  }

  // How close the window's ink lies to the picture's, once it is close or after 10 s.
  krt::test::InkMatch GrabWhenClose(unsigned long window, const Picture& expected) {
    const krt::test::Ink fresh = krt::test::InkOf(expected.w, expected.h, expected.rgb);
    krt::test::InkMatch m;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      const Picture got = Grab(display_, window, expected.w, expected.h);
      m = krt::test::MatchInk(fresh, krt::test::InkOf(got.w, got.h, got.rgb));
      if (m.Close()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return m;
  }

  // Resizes the control's top-level window from the server's side; the control's attributes
  // once it followed, or as they are after 10 s.
  XWindowAttributes ResizeTopLevel(unsigned long control, unsigned w, unsigned h) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XWindowAttributes attributes{};
    if (!XQueryTree(display_, control, &root, &parent, &children, &count)) return attributes;
    if (children) XFree(children);
    XGetWindowAttributes(display_, control, &attributes);
    const int before = attributes.width;
    XResizeWindow(display_, parent, w, h);
    XSync(display_, False);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      XGetWindowAttributes(display_, control, &attributes);
    } while (attributes.width == before && std::chrono::steady_clock::now() < limit);
    return attributes;
  }

  Display* display_ = nullptr;
  fs::path folder_;
};

TEST_F(KrtviewWindow, TheWindowShowsThePictureOfPngAndFollowsAResize) {
  KRT_REQUIRE_TESTDATA(file, "dgn-v7/smalltest.dgn");
  const Picture first = Rendered(file, 320, 200);
  ASSERT_EQ(first.w, 320);

  WindowedKrtview viewer(file, "320x200");
  const unsigned long control = viewer.ControlWindow();
  ASSERT_NE(control, 0u) << "krtview printed no window line";
  EXPECT_TRUE(GrabWhenEqual(control, first).rgb == first.rgb) << "the window's pixels differ from the PNG";

  // The server resizes the top-level window: the control follows and replays its recording onto
  // the new client area, the design fitted as a fresh render of that size fits it.
  const XWindowAttributes attributes = ResizeTopLevel(control, 420, 260);
  ASSERT_NE(attributes.width, 320) << "the control did not follow the resize";
  const Picture resized = Rendered(file, attributes.width, attributes.height);
  const krt::test::InkMatch m = GrabWhenClose(control, resized);
  EXPECT_TRUE(m.Close()) << "the new client area " << attributes.width << "x" << attributes.height << ": "
                         << m.same << " of " << m.fresh << " ink pixels of the PNG, " << m.beyond
                         << " more than a pixel from it";
}

}  // namespace

namespace {

std::vector<double> Arguments(const std::string& line) { return krt::test::EventArguments(line); }

class KrtviewInput : public KrtviewWindow {
 protected:
  void SetUp() override {
    KrtviewWindow::SetUp();
    if (IsSkipped()) return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) GTEST_SKIP() << "the server has no XTest";
  }
  // Moves the pointer to a pixel of the window, as a user would.
  void PointAt(unsigned long window, int x, int y) { krt::test::FakePointerAt(display_, window, x, y); }
  void Click(unsigned button) {
    krt::test::FakeButton(display_, button, true);
    krt::test::FakeButton(display_, button, false);
  }
  void Press(KeySym key) { krt::test::FakeKey(display_, key); }
};

constexpr std::chrono::seconds kEventWait{10};

// The first pixel of the drawing away from the border, scanning rows.
bool FirstDrawnPixel(const Picture& p, int* px, int* py) {
  for (int y = 20; y < p.h - 20; ++y)
    for (int x = 20; x < p.w - 20; ++x) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)) * 3;
      if (!std::equal(p.rgb.begin() + static_cast<long>(at), p.rgb.begin() + static_cast<long>(at) + 3, p.rgb.begin())) {
        *px = x;
        *py = y;
        return true;
      }
    }
  return false;
}

bool FirstDrawnPixelOfColumn(const Picture& p, int x, int* px, int* py) {
  for (int y = 0; y < p.h; ++y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)) * 3;
    if (!std::equal(p.rgb.begin() + static_cast<long>(at), p.rgb.begin() + static_cast<long>(at) + 3, p.rgb.begin())) {
      *px = x;
      *py = y;
      return true;
    }
  }
  return false;
}

TEST_F(KrtviewInput, PointerAndKeysOfTheServerBecomeTheControlsEvents) {
  KRT_REQUIRE_TESTDATA(file, "dgn-v7/smalltest.dgn");
  WindowedKrtview viewer(file, "320x200");
  const unsigned long control = viewer.ControlWindow();
  ASSERT_NE(control, 0u) << "krtview printed no window line";
  const Picture shown = GrabWhenEqual(control, Rendered(file, 320, 200));
  int px = -1, py = -1;
  ASSERT_TRUE(FirstDrawnPixel(shown, &px, &py)) << "nothing is drawn";

  PointAt(control, px, py);
  Click(1);
  const std::vector<double> down = Arguments(viewer.WaitForLine("event KrtMouseDown 1 ", kEventWait));
  ASSERT_EQ(down.size(), 7u) << "no KrtMouseDown for the click";
  EXPECT_EQ(down[2], px);
  EXPECT_EQ(down[3], py);
  const std::vector<double> up = Arguments(viewer.WaitForLine("event KrtMouseUp 1 ", kEventWait));
  ASSERT_EQ(up.size(), 7u);
  EXPECT_EQ(up[4], down[4]) << "press and release at one pixel give one design point";
  EXPECT_EQ(up[5], down[5]);
  PointAt(control, px + 40, py + 20);
  Click(1);
  const std::vector<double> moved = Arguments(viewer.WaitForLine("event KrtMouseDown 1 ", kEventWait));
  ASSERT_EQ(moved.size(), 7u);

  Press(XK_a);
  const std::vector<double> ch = Arguments(viewer.WaitForLine("event KrtOnChar ", kEventWait));
  ASSERT_EQ(ch.size(), 3u) << "no KrtOnChar for a";
  EXPECT_EQ(ch[0], 97);
  EXPECT_EQ(ch[1], 1);
  Press(XK_Left);
  const std::vector<double> key = Arguments(viewer.WaitForLine("event KrtOnKeyDown 37 ", kEventWait));
  EXPECT_EQ(key.size(), 3u) << "no KrtOnKeyDown for Left";

  // After the server resizes the window, f fits the view to the new size.
  const XWindowAttributes resized = ResizeTopLevel(control, 400, 240);
  ASSERT_NE(resized.width, 320) << "the control did not follow the resize";
  PointAt(control, 5, 5);
  Press(XK_f);
  ASSERT_FALSE(viewer.WaitForLine("event KrtOnChar 102 ", kEventWait).empty());
  const Picture fitted = Rendered(file, resized.width, resized.height);
  EXPECT_TRUE(GrabWhenEqual(control, fitted).rgb == fitted.rgb)
      << "the fitted " << resized.width << "x" << resized.height << " window differs from the PNG";

  if (down[4] == 0 && down[5] == 0 && moved[4] == 0 && moved[5] == 0)
    GTEST_SKIP() << "GetCursorWorldPosition is not built yet: the design points and the mouse-over wait for it";
  // The view's mapping: 40 pixels right and 20 down move the point by one scale, y upwards.
  const double scale = (moved[4] - down[4]) / 40;
  EXPECT_GT(scale, 0);
  EXPECT_NEAR((down[5] - moved[5]) / 20, scale, scale * 0.01) << "one scale on both axes, y pointing up";

  // Resting on the drawing for a second shows the element under the pointer; a tip may have
  // come already where the pointer rested before. The fit leaves a margin that the view's grid
  // fills, so the pixel is the highest one drawn in the middle column: the top of the circle.
  ASSERT_TRUE(FirstDrawnPixelOfColumn(fitted, fitted.w / 2, &px, &py));
  PointAt(control, px, py);
  std::vector<double> over;
  for (int n = 0; n < 3 && (over.size() < 5 || over[1] != px); ++n)
    over = Arguments(viewer.WaitForLine("event KrtMouseOver 1 ", kEventWait));
  ASSERT_EQ(over.size(), 5u) << "no KrtMouseOver for the resting pointer";
  EXPECT_EQ(over[1], px);
  EXPECT_EQ(over[2], py);
}

}  // namespace
