// The level grid of krtview under a real X server: the server's pointer (XTest) drags across
// four level cells of "LEVELS", the dialog's window shows each cell in its new colour, and after
// Apply the view krtview repaints has lost the elements of those levels. Skipped without a
// display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/windowed_krtview.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using krt::test::Picture;

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The item line "item ID CLASS X Y W H" of the control printed after the dialog line.
bool ItemBox(krt::test::WindowedKrtview& krtview, int id, Box* box) {
  const std::string line = krtview.WaitForLine("item " + std::to_string(id) + " ", std::chrono::seconds(10));
  if (line.empty()) return false;
  std::istringstream in(line);
  std::string word, cls;
  in >> word >> word >> cls >> box->x >> box->y >> box->w >> box->h;
  return static_cast<bool>(in);
}

unsigned long FindTopLevel(Display* display, const char* title) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  unsigned long found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      XWindowAttributes a{};
      if (std::string(name) == title && XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const uint8_t* Pixel(const Picture& p, int x, int y) {
  return &p.rgb[(static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)) * 3];
}

class LevelDialogsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    display_ = XOpenDisplay(nullptr);
    if (!display_) GTEST_SKIP() << "the X display cannot be opened";
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) GTEST_SKIP() << "the server has no XTest";
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  Display* display_ = nullptr;
  fs::path folder_;
};

TEST_F(LevelDialogsX11, ADragAcrossFourCellsAndApplyTakeTheirElementsOffTheView) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/samp15.dgn");
  folder_ = fs::temp_directory_path() / ("krtview-levels-x11-" + std::to_string(::getpid()));
  fs::create_directories(folder_);
  fs::copy_file(design, folder_ / "samp15.dgn", fs::copy_options::overwrite_existing);
  std::ofstream(folder_ / "s.txt") << "KrtDialogs = 9\n";
  krt::test::WindowedKrtview krtview({"samp15.dgn", "--script", "s.txt", "--window", "--events"}, folder_.string());
  const std::string shown = krtview.WaitForLine("dialog 0x", std::chrono::seconds(30));
  ASSERT_NE(shown.find("\"LEVELS\""), std::string::npos) << shown;
  const unsigned long dialog = std::strtoul(shown.c_str() + 9, nullptr, 16);
  Box grid, apply;
  ASSERT_TRUE(ItemBox(krtview, 2312, &grid));
  ASSERT_TRUE(ItemBox(krtview, 67, &apply));
  const unsigned long page = FindTopLevel(display_, "krtview");
  ASSERT_NE(page, 0u) << "krtview's page window";
  Wait(700);

  // Levels 19-22 are row 2, columns 3-6; samp15 draws on 19, 20 and 21.
  const int cw = grid.w / 8, ch = grid.h / 8;
  auto centre = [&](int level) {
    return std::pair<int, int>{grid.x + (level % 8) * cw + cw / 2, grid.y + (level / 8) * ch + ch / 2};
  };
  // A point of a cell's background, clear of its label.
  auto background = [&](const Picture& p, int level) {
    return Pixel(p, grid.x + (level % 8) * cw + cw - 3, grid.y + (level / 8) * ch + ch - 3);
  };
  XWindowAttributes da{}, pa{};
  ASSERT_TRUE(XGetWindowAttributes(display_, dialog, &da));
  ASSERT_TRUE(XGetWindowAttributes(display_, page, &pa));
  const Picture cells_before = krt::test::Grab(display_, dialog, da.width, da.height);
  ASSERT_FALSE(cells_before.rgb.empty());
  for (int level : {18, 19, 20, 21, 22, 23}) EXPECT_EQ(background(cells_before, level)[0], 0) << "on: " << level;

  // The dialog's place in the page, to leave it out of the view's pixels.
  int dx = 0, dy = 0;
  ::Window child = 0;
  XTranslateCoordinates(display_, dialog, page, 0, 0, &dx, &dy, &child);
  auto ink = [&](const Picture& p) {
    long n = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        if (x >= dx && x < dx + da.width && y >= dy && y < dy + da.height) continue;
        const uint8_t* px = Pixel(p, x, y);
        n += (px[0] | px[1] | px[2]) != 0;
      }
    return n;
  };
  const Picture view_before = krt::test::Grab(display_, page, pa.width, pa.height);
  const long ink_before = ink(view_before);
  ASSERT_GT(ink_before, 0) << "the view shows the design";

  auto [x0, y0] = centre(19);
  krt::test::FakePointerAt(display_, dialog, x0, y0);
  Wait(50);
  krt::test::FakeButton(display_, 1, true);
  Wait(50);
  for (int level : {19, 20, 21, 22}) {
    auto [x, y] = centre(level);
    krt::test::FakePointerAt(display_, dialog, x - 3, y);
    Wait(40);
    krt::test::FakePointerAt(display_, dialog, x + 3, y);
    Wait(40);
  }
  krt::test::FakeButton(display_, 1, false);
  Wait(400);
  const Picture cells_after = krt::test::Grab(display_, dialog, da.width, da.height);
  for (int level : {19, 20, 21, 22}) {
    const uint8_t* px = background(cells_after, level);
    EXPECT_EQ(px[0] & px[1] & px[2], 255) << "off and white, as the window shows it: " << level;
  }
  for (int level : {18, 23}) EXPECT_EQ(background(cells_after, level)[0], 0) << "not entered: " << level;

  // Nothing is applied before Apply.
  const Picture view_dragged = krt::test::Grab(display_, page, pa.width, pa.height);
  EXPECT_EQ(ink(view_dragged), ink_before);

  krt::test::FakePointerAt(display_, dialog, apply.x + apply.w / 2, apply.y + apply.h / 2);
  Wait(50);
  krt::test::FakeButton(display_, 1, true);
  krt::test::FakeButton(display_, 1, false);
  // The redraw after Apply is awaited by what the window shows, not by a fixed pause: a loaded
  // machine may take many times as long.
  Picture view_after = krt::test::Grab(display_, page, pa.width, pa.height);
  for (int tries = 0; tries < 200 && ink(view_after) >= ink_before; ++tries) {
    Wait(100);
    view_after = krt::test::Grab(display_, page, pa.width, pa.height);
  }
  Wait(300);
  view_after = krt::test::Grab(display_, page, pa.width, pa.height);
  ASSERT_EQ(view_after.rgb.size(), view_before.rgb.size());
  const long ink_after = ink(view_after);
  EXPECT_LT(ink_after, ink_before) << "the elements of levels 19-21 are gone";
  // Taking levels off only takes ink away: no pixel outside the dialog gains any.
  long gained = 0;
  for (int y = 0; y < view_after.h; ++y)
    for (int x = 0; x < view_after.w; ++x) {
      if (x >= dx && x < dx + da.width && y >= dy && y < dy + da.height) continue;
      const uint8_t* b = Pixel(view_before, x, y);
      const uint8_t* a = Pixel(view_after, x, y);
      gained += (b[0] | b[1] | b[2]) == 0 && (a[0] | a[1] | a[2]) != 0;
    }
  EXPECT_EQ(gained, 0);
}

}  // namespace
