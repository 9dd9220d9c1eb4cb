// krtview on a server package: the design shows with its own status strip, and in a window a
// right click opens the package's popup menu, whose item runs its command, whose sub-menu opens
// beside it, and which a click elsewhere dismisses.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/hosts/windowed_krtview.h"
#include "tests/support/package_writer.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320, kHeight = 240, kStripHeight = 20;

// The package of a design whose popup menu's first item is Zoom Out (command 201).
std::string MenuPackage(const std::string& design) {
  krt::test::PackageWriter w;
  w.Add(2, "SAMP15.DGN", "samp15.dgn", krt::test::ReadWholeFile(design));
  w.Add(15, "KRTMENU.CTR", "krtmenu.ctr", "zoom out = 201\r\nfit = 203\r\n");
  return krt::test::WriteScratchFile("krtview-package/menu.pkg", w.Bytes());
}

// The same design whose popup menu holds a sub-menu first: View, with Zoom Out in it.
std::string SubMenuPackage(const std::string& design) {
  krt::test::PackageWriter w;
  w.Add(2, "SAMP15.DGN", "samp15.dgn", krt::test::ReadWholeFile(design));
  w.Add(15, "KRTMENU.CTR", "krtmenu.ctr",
        ">View\r\nzoom out of the drawing two times = 201\r\n<\r\nfit = 203\r\n");
  return krt::test::WriteScratchFile("krtview-package/submenu.pkg", w.Bytes());
}

// The next KrtPrompt event with words in it (Zoom Out asking for its point), "" when none
// comes in 10 s.
std::string NextWordedPrompt(krt::test::WindowedKrtview& viewer) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string line = viewer.WaitForLine("event KrtPrompt", std::chrono::seconds(2));
    if (line.find_first_of("abcdefghijklmnopqrstuvwxyz", std::string("event KrtPrompt").size()) != std::string::npos)
      return line;
  }
  return "";
}

// Pixels of rows [top, bottom) that are not the colour of the view's top-left pixel.
size_t Differing(int w, const std::vector<uint8_t>& rgb, int top, int bottom) {
  size_t n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = static_cast<size_t>(y * w + x) * 3;
      if (rgb[at] != rgb[0] || rgb[at + 1] != rgb[1] || rgb[at + 2] != rgb[2]) ++n;
    }
  return n;
}

TEST(KrtviewPackage, ThePictureShowsThePackagesStatusStrip) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/samp15.dgn");
  fs::create_directories(fs::path(krt::test::ScratchDir()) / "krtview-package");
  const std::string package = MenuPackage(design);
  const std::string png = krt::test::ScratchDir() + "/krtview-package/strip.png";
  const std::string command = "env -u DISPLAY '" + std::string(KRTVIEW_PATH) + "' '" + package + "' --png '" +
                              png + "' --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng(png, &w, &h, &rgb));
  ASSERT_EQ(w, kWidth);
  // The strip fills the bottom rows with its own colour; the design's ink shows above it.
  EXPECT_GT(Differing(w, rgb, h - kStripHeight + 2, h - 2), static_cast<size_t>(w * (kStripHeight - 4)) / 2);
  EXPECT_GT(Differing(w, rgb, kStripHeight, h - kStripHeight), 0u) << "the design has ink";
}

TEST(KrtviewPackage, ARightClickOpensThePopupMenuWhoseItemRunsItsCommand) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/samp15.dgn");
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "the X display cannot be opened";
  fs::create_directories(fs::path(krt::test::ScratchDir()) / "krtview-package");
  krt::test::WindowedKrtview viewer(MenuPackage(design), std::to_string(kWidth) + "x" + std::to_string(kHeight));
  const unsigned long window = viewer.ControlWindow();
  ASSERT_NE(window, 0u);
  const int x = 120, y = 100;
  const int shown = krt::test::ShownTopLevels(display);
  krt::test::FakePointerAt(display, window, x, y);
  krt::test::FakeButton(display, 3, true);
  krt::test::FakeButton(display, 3, false);
  // The menu opens at the pointer, a window of its own; its first item lies just below and
  // right of it.
  ASSERT_TRUE(krt::test::WaitShownTopLevels(display, shown + 1, std::chrono::seconds(10))) << "no menu opened";
  krt::test::FakePointerAt(display, window, x + 12, y + 6);
  krt::test::FakeButton(display, 1, true);
  krt::test::FakeButton(display, 1, false);
  // Zoom Out starts and asks for its point: a prompt with words, not the blank that clears one.
  std::string prompt;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string line = viewer.WaitForLine("event KrtPrompt", std::chrono::seconds(2));
    if (line.find_first_of("abcdefghijklmnopqrstuvwxyz", std::string("event KrtPrompt").size()) != std::string::npos) {
      prompt = line;
      break;
    }
  }
  EXPECT_NE(prompt, "") << "no prompt came after the menu's first item";
  XCloseDisplay(display);
}

TEST(KrtviewPackage, APopupSubMenuOpensBesideItAndAClickElsewhereDismissesTheMenu) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/samp15.dgn");
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "the X display cannot be opened";
  fs::create_directories(fs::path(krt::test::ScratchDir()) / "krtview-package");
  krt::test::WindowedKrtview viewer(SubMenuPackage(design), std::to_string(kWidth) + "x" + std::to_string(kHeight));
  const unsigned long window = viewer.ControlWindow();
  ASSERT_NE(window, 0u);
  const int x = 120, y = 100;
  // A drawn menu is a window of its own: the clicks wait until the server shows, or no longer
  // shows, the menu they open or close.
  const int shown = krt::test::ShownTopLevels(display);
  auto right_click = [&] {
    krt::test::FakePointerAt(display, window, x, y);
    krt::test::FakeButton(display, 3, true);
    krt::test::FakeButton(display, 3, false);
  };
  auto left_click = [&](int at_x, int at_y) {
    krt::test::FakePointerAt(display, window, at_x, at_y);
    krt::test::FakeButton(display, 1, true);
    krt::test::FakeButton(display, 1, false);
  };
  const auto limit = std::chrono::seconds(10);
  // A click left of and below the menu ends it. Were it still open, the next right click would
  // only dismiss it, and no menu would be there for the clicks after.
  right_click();
  ASSERT_TRUE(krt::test::WaitShownTopLevels(display, shown + 1, limit)) << "no menu opened";
  left_click(20, 200);
  ASSERT_TRUE(krt::test::WaitShownTopLevels(display, shown, limit)) << "the click elsewhere left the menu open";
  // View opens its column to the right of the first one, at the row's height; its item (far
  // wider than "View  >") runs Zoom Out.
  right_click();
  ASSERT_TRUE(krt::test::WaitShownTopLevels(display, shown + 1, limit)) << "no menu opened";
  left_click(x + 12, y + 6);
  // The column beside is drawn in the menu's own window, which the server shows already.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  left_click(x + 110, y + 6);
  EXPECT_NE(NextWordedPrompt(viewer), "") << "no prompt came after the sub-menu's item";
  XCloseDisplay(display);
}

}  // namespace
