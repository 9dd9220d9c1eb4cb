// Navigating in krtview with real input of the X server (the test command's Xvfb, XTest): the
// wheel zooms two times about the pointer, a left drag pans, + and - zoom about the middle, the
// arrows pan a tenth of the window and f fits; and a script zooms about the range's centre.
// Skipped without a display, XTest or the shared test data.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hosts/windowed_krtview.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using krt::test::EventArguments;
using krt::test::WindowedKrtview;

constexpr int kWidth = 320, kHeight = 200;
constexpr std::chrono::seconds kWait{10};

// The view's window (x0, y0, x1, y1) that krtview prints after each navigation step.
using Range = std::array<double, 4>;
double WidthOf(const Range& r) { return r[2] - r[0]; }
double HeightOf(const Range& r) { return r[3] - r[1]; }

class KrtviewNavigation : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    display_ = krt::test::OpenXTestDisplay(&why);
    if (!display_) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // The numbers of the next "view" line; false when none comes.
  static bool ReadRange(WindowedKrtview& viewer, Range* out) {
    const std::string line = viewer.WaitForLine("view ", kWait);
    return !line.empty() && std::sscanf(line.c_str(), "view %lf %lf %lf %lf", &(*out)[0], &(*out)[1], &(*out)[2],
                                        &(*out)[3]) == 4;
  }
  // The design point KrtMouseMove gives for the pointer at the pixel (moved off it first, so
  // that a move is reported).
  std::vector<double> DesignPointAt(WindowedKrtview& viewer, unsigned long window, int x, int y) {
    krt::test::FakePointerAt(display_, window, x + 3, y + 3);
    krt::test::FakePointerAt(display_, window, x, y);
    const std::string prefix = "event KrtMouseMove " + std::to_string(x) + " " + std::to_string(y) + " ";
    const std::vector<double> v = EventArguments(viewer.WaitForLine(prefix, kWait));
    return v.size() >= 4 ? std::vector<double>{v[2], v[3]} : std::vector<double>{};
  }
  void Wheel(unsigned button) {
    krt::test::FakeButton(display_, button, true);
    krt::test::FakeButton(display_, button, false);
  }

  Display* display_ = nullptr;
};

// The design point of a pixel of the window showing the range.
std::array<double, 2> PointOf(const Range& r, int x, int y) {
  return {r[0] + WidthOf(r) * x / kWidth, r[3] - HeightOf(r) * y / kHeight};
}

TEST_F(KrtviewNavigation, WheelDragKeysAndFitMoveTheViewAsAUserExpects) {
  KRT_REQUIRE_TESTDATA(file, "dgn-v7/smalltest.dgn");
  WindowedKrtview viewer(file, std::to_string(kWidth) + "x" + std::to_string(kHeight));
  const unsigned long control = viewer.ControlWindow();
  ASSERT_NE(control, 0u) << "krtview printed no window line";
  krt::test::FakePointerAt(display_, control, 5, 5);
  krt::test::FakeKey(display_, XK_f);
  Range fitted{};
  ASSERT_TRUE(ReadRange(viewer, &fitted)) << "f gives no fitted view";
  ASSERT_GT(WidthOf(fitted), 0);

  // A step up at P zooms in two times about P: P's design point stays under the pointer.
  const int px = 80, py = 60;
  const std::vector<double> before = DesignPointAt(viewer, control, px, py);
  Wheel(Button4);
  Range in{};
  ASSERT_TRUE(ReadRange(viewer, &in)) << "the wheel step up did not zoom";
  EXPECT_NEAR(WidthOf(in), WidthOf(fitted) / 2, WidthOf(fitted) * 1e-3);
  const double pixel = WidthOf(in) / kWidth;
  const std::array<double, 2> kept = PointOf(fitted, px, py), now = PointOf(in, px, py);
  EXPECT_NEAR(now[0], kept[0], pixel);
  EXPECT_NEAR(now[1], kept[1], pixel);
  const std::vector<double> after = DesignPointAt(viewer, control, px, py);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  if (before[0] != 0 || before[1] != 0) {
    EXPECT_NEAR(after[0], before[0], pixel) << "KrtMouseMove at P gives the same design point";
    EXPECT_NEAR(after[1], before[1], pixel);
  }

  // A step down zooms out two times about the same pixel.
  Wheel(Button5);
  Range out{};
  ASSERT_TRUE(ReadRange(viewer, &out));
  EXPECT_NEAR(WidthOf(out), WidthOf(fitted), WidthOf(fitted) * 1e-3);
  EXPECT_NEAR(PointOf(out, px, py)[0], kept[0], 2 * pixel);
  EXPECT_NEAR(PointOf(out, px, py)[1], kept[1], 2 * pixel);

  // A left drag from A to B: the point under A comes to lie under B.
  const int ax = 100, ay = 80, bx = 140, by = 100;
  krt::test::FakePointerAt(display_, control, ax, ay);
  krt::test::FakeButton(display_, 1, true);
  krt::test::FakePointerAt(display_, control, 120, 90);
  krt::test::FakePointerAt(display_, control, bx, by);
  krt::test::FakeButton(display_, 1, false);
  Range dragged{};
  ASSERT_TRUE(ReadRange(viewer, &dragged)) << "the drag did not pan";
  const double scale = WidthOf(out) / kWidth;
  EXPECT_NEAR(PointOf(dragged, bx, by)[0], PointOf(out, ax, ay)[0], scale);
  EXPECT_NEAR(PointOf(dragged, bx, by)[1], PointOf(out, ax, ay)[1], scale);
  EXPECT_NEAR(WidthOf(dragged), WidthOf(out), scale);

  // + and - zoom two times about the middle; the arrows pan a tenth of the window.
  struct Step {
    KeySym key;
    double width;  // of the range after, in widths before
    double dx, dy;  // the middle's move in pixels of the window before
  };
  const Step steps[] = {{XK_KP_Add, 0.5, 0, 0},          {XK_KP_Subtract, 2.0, 0, 0},
                        {XK_Right, 1.0, kWidth / 10, 0}, {XK_Left, 1.0, -kWidth / 10, 0},
                        {XK_Down, 1.0, 0, kHeight / 10}, {XK_Up, 1.0, 0, -kHeight / 10}};
  Range was = dragged;
  for (const Step& s : steps) {
    krt::test::FakeKey(display_, s.key);
    Range r{};
    ASSERT_TRUE(ReadRange(viewer, &r)) << XKeysymToString(s.key) << " did not move the view";
    const double unit = WidthOf(was) / kWidth;
    EXPECT_NEAR(WidthOf(r), WidthOf(was) * s.width, unit) << XKeysymToString(s.key);
    const std::array<double, 2> middle_was = PointOf(was, kWidth / 2, kHeight / 2);
    EXPECT_NEAR((r[0] + r[2]) / 2, middle_was[0] + s.dx * unit, 2 * unit) << XKeysymToString(s.key);
    EXPECT_NEAR((r[1] + r[3]) / 2, middle_was[1] - s.dy * unit, 2 * unit) << XKeysymToString(s.key);
    was = r;
  }

  krt::test::FakeKey(display_, XK_f);
  Range refitted{};
  ASSERT_TRUE(ReadRange(viewer, &refitted));
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(refitted[i], fitted[i], WidthOf(fitted) * 1e-6) << i;
}

// A script zooms about the range's centre four times in and back out to the first width.
TEST_F(KrtviewNavigation, AScriptZoomsByUorsAboutTheRangesCentreAndBack) {
  KRT_REQUIRE_TESTDATA(file, "dgn-v7/samp15.dgn");
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "krtview-navigation";
  fs::create_directories(folder);
  auto run = [&](const std::string& lines) {
    const fs::path script = folder / "zoom.txt", out = folder / "out";
    std::ofstream(script, std::ios::binary) << "Zoom = 7\n" << lines;
    const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" +
                                std::string(KRTVIEW_PATH) + "' '" + file + "' --script '" + script.string() +
                                "' >'" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<double> values;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ViewGetRange -> ", 0) == 0) values.push_back(std::strtod(line.c_str() + 16, nullptr));
    return values;
  };
  const std::string range = "ViewGetRange 0\nViewGetRange 1\nViewGetRange 3\nViewGetRange 4\n";
  const std::vector<double> first = run(range);
  ASSERT_EQ(first.size(), 4u);
  const double width = first[2] - first[0];
  ASSERT_GT(width, 0);
  const long cx = std::lround(std::trunc((first[0] + first[2]) / 2)), cy = std::lround(std::trunc((first[1] + first[3]) / 2));
  const std::string centre = std::to_string(cx) + "," + std::to_string(cy);
  const std::vector<double> zoomed =
      run("ZoomByUors \"" + centre + ",-4\"\n" + range + "ZoomByUors \"" + centre + ",4\"\n" + range);
  ASSERT_EQ(zoomed.size(), 8u);
  EXPECT_NEAR(zoomed[2] - zoomed[0], width / 4, width * 1e-6) << "four times narrower";
  EXPECT_NEAR((zoomed[0] + zoomed[2]) / 2, cx, width * 1e-6) << "about the centre";
  EXPECT_NEAR((zoomed[1] + zoomed[3]) / 2, cy, width * 1e-6);
  EXPECT_NEAR(zoomed[6] - zoomed[4], width, width * 1e-6) << "the first width again";
}

// A script starts from the window the user would see: the design is fitted before its first
// line, so its first range is that of a fit and not an empty one.
TEST_F(KrtviewNavigation, AScriptStartsFromTheFittedWindow) {
  KRT_REQUIRE_TESTDATA(file, "dgn-v7/samp15.dgn");
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "krtview-first-range";
  fs::create_directories(folder);
  auto run = [&](const std::string& lines) {
    const fs::path script = folder / "range.txt", out = folder / "out";
    std::ofstream(script, std::ios::binary) << lines;
    const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" +
                                std::string(KRTVIEW_PATH) + "' '" + file + "' --script '" + script.string() +
                                "' >'" + out.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<double> values;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("ViewGetRange -> ", 0) == 0) values.push_back(std::strtod(line.c_str() + 16, nullptr));
    return values;
  };
  const std::string range = "ViewGetRange 0\nViewGetRange 1\nViewGetRange 3\nViewGetRange 4\n";
  const std::vector<double> first = run(range), fitted = run("Zoom = 7\n" + range);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_GT(first[2], first[0]);
  EXPECT_GT(first[3], first[1]);
  EXPECT_EQ(first, fitted);
  fs::remove_all(folder);
}

}  // namespace
