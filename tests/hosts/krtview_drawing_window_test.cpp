// A drawing in krtview's window under the X server (the test command's Xvfb, XTest): an arrow
// key, a left drag and a wheel step move the picture as the same pans and zoom of a rendered
// picture do, and the pointer's readout speaks the drawing's units. Each step waits on what the
// window shows or prints. Skipped without a display, XTest or the shared test data.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/ink_compare.h"
#include "tests/hosts/windowed_krtview.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using krt::test::Picture;
using krt::test::WindowedKrtview;

constexpr int kWidth = 400, kHeight = 300;
constexpr std::chrono::seconds kWait{10};

class DrawingWindowNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    display_ = krt::test::OpenXTestDisplay(&why);
    if (!display_) GTEST_SKIP() << why;
    folder_ = fs::path(krt::test::ScratchDir()) / "drawing window";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    fs::remove_all(folder_);
  }

  // krtview's picture of the file at the window's size, with more arguments.
  krt::test::Ink Rendered(const std::string& file, const std::string& more) {
    const std::string png = (folder_ / "expected.png").string();
    const std::string command = "env -u DISPLAY '" + std::string(KRTVIEW_PATH) + "' '" + file + "' --png '" + png +
                                "' --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) + " " + more +
                                " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(krt::test::ReadPng(png, &w, &h, &rgb));
    return krt::test::InkOf(w, h, rgb);
  }

  // How close the window's ink comes to the picture's: as soon as it is close, else as it is
  // when the wait ends.
  krt::test::InkMatch ShownWhenClose(unsigned long window, const krt::test::Ink& expected) {
    krt::test::InkMatch m;
    const auto limit = std::chrono::steady_clock::now() + kWait;
    do {
      const Picture got = krt::test::Grab(display_, window, kWidth, kHeight);
      m = krt::test::MatchInk(expected, krt::test::InkOf(got.w, got.h, got.rgb));
      if (m.Close()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < limit);
    return m;
  }

  Display* display_ = nullptr;
  fs::path folder_;
};

std::string Said(const krt::test::InkMatch& m) {
  return std::to_string(m.same) + " of " + std::to_string(m.fresh) + " ink pixels in place, " +
         std::to_string(m.beyond) + " more than a pixel off";
}

TEST_F(DrawingWindowNavigation, ArrowsDragAndWheelMoveThePictureAsPansAndZoomsDo) {
  KRT_REQUIRE_TESTDATA(file, "dwg/sample_2000.dwg");
  WindowedKrtview viewer(file, std::to_string(kWidth) + "x" + std::to_string(kHeight));
  const unsigned long control = viewer.ControlWindow();
  ASSERT_NE(control, 0u) << "krtview printed no window line";
  const krt::test::Ink fitted = Rendered(file, "");
  krt::test::InkMatch m = ShownWhenClose(control, fitted);
  ASSERT_TRUE(m.Close()) << "the first picture: " << Said(m);
  // f fits again: the steps below start from the view a fit leaves, as a user's often do.
  krt::test::FakePointerAt(display_, control, 5, 5);
  krt::test::FakeKey(display_, XK_f);
  ASSERT_FALSE(viewer.WaitForLine("view ", kWait).empty()) << "f gave no fitted view";
  m = ShownWhenClose(control, fitted);
  ASSERT_TRUE(m.Close()) << "the fitted picture: " << Said(m);

  // The right arrow pans a tenth of the window: what lay 40 pixels right comes into view.
  krt::test::FakeKey(display_, XK_Right);
  m = ShownWhenClose(control, Rendered(file, "--pan 40,0"));
  EXPECT_TRUE(m.Close()) << "after the right arrow: " << Said(m);

  // A drag by (40, 20) carries the picture along: a pan of (-40, -20), the arrow's undone in x.
  krt::test::FakePointerAt(display_, control, 100, 80);
  krt::test::FakeButton(display_, 1, true);
  krt::test::FakePointerAt(display_, control, 120, 90);
  krt::test::FakePointerAt(display_, control, 140, 100);
  krt::test::FakeButton(display_, 1, false);
  m = ShownWhenClose(control, Rendered(file, "--pan 0,-20"));
  EXPECT_TRUE(m.Close()) << "after the drag: " << Said(m);

  // A wheel step up at the window's middle zooms in two times about it.
  krt::test::FakePointerAt(display_, control, kWidth / 2, kHeight / 2);
  krt::test::FakeButton(display_, Button4, true);
  krt::test::FakeButton(display_, Button4, false);
  m = ShownWhenClose(control, Rendered(file, "--pan 0,-20 --zoom 2"));
  EXPECT_TRUE(m.Close()) << "after the wheel step: " << Said(m);
}

// Where the pointer rests, KrtMouseMove gives the drawing point and its text as the drawing's
// units write it: decimal (LUNITS 2) with four places (LUPREC 4), and the header's zero
// suppression 8 dropping the trailing zeros of a value above 0; one blank apart.
TEST_F(DrawingWindowNavigation, ThePointersReadoutSpeaksTheDrawingsUnits) {
  KRT_REQUIRE_TESTDATA(file, "dwg/line_r2000.dwg");
  WindowedKrtview viewer(file, std::to_string(kWidth) + "x" + std::to_string(kHeight));
  const unsigned long control = viewer.ControlWindow();
  ASSERT_NE(control, 0u) << "krtview printed no window line";
  const int x = kWidth / 2, y = kHeight / 2;
  // Moved off the pixel first, so that arriving on it is a move.
  krt::test::FakePointerAt(display_, control, x + 3, y + 3);
  krt::test::FakePointerAt(display_, control, x, y);
  const std::string line =
      viewer.WaitForLine("event KrtMouseMove " + std::to_string(x) + " " + std::to_string(y) + " ", kWait);
  ASSERT_FALSE(line.empty()) << "no KrtMouseMove at the window's middle";
  const std::vector<double> v = krt::test::EventArguments(line);
  ASSERT_GE(v.size(), 5u) << line;
  // The fitted line's middle, (75, 75), lies at the window's middle.
  EXPECT_EQ(v[2], 75) << line;
  EXPECT_EQ(v[3], 75) << line;
  EXPECT_EQ(v[4], 0) << line;
  EXPECT_NE(line.find(" \"75 75 0.0000\""), std::string::npos) << line;
}


}  // namespace
