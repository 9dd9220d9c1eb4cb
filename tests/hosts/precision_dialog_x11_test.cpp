// krtview in a window under a real X server with "Precision Input" open over the small test
// design: the server's pointer and keys (XTest) type X and Y into the dialog, their boxes show
// marks in the window's pixels, and the next data point the container sends lands where they
// say. Skipped without a display or the shared test data.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/windowed_krtview.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

using krt::test::FakeButton;
using krt::test::FakeKey;
using krt::test::FakePointerAt;
using krt::test::Grab;
using krt::test::Picture;
using krt::test::WindowedKrtview;

struct Item {
  int x = 0, y = 0, w = 0, h = 0;
};

// The dark pixels of a box's square: the left part of a check box, as tall as the control.
int DarkPixels(Display* display, unsigned long window, const Item& box) {
  const Picture p = Grab(display, window, box.x + box.h, box.y + box.h);
  int dark = 0;
  for (int y = box.y; y < box.y + box.h && y < p.h; ++y)
    for (int x = box.x; x < box.x + box.h && x < p.w; ++x) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(p.w) + static_cast<size_t>(x)) * 3;
      if (p.rgb[at] < 64 && p.rgb[at + 1] < 64 && p.rgb[at + 2] < 64) ++dark;
    }
  return dark;
}

class PrecisionDialogX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    display_ = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (!display_ || !XTestQueryExtension(display_, &event, &error, &major, &minor))
      GTEST_SKIP() << "no X server with XTest";
    folder_ = fs::path(krt::test::ScratchDir()) / "precision-x11";
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }
  void Click(unsigned long window, const Item& item) {
    FakePointerAt(display_, window, item.x + item.w / 2, item.y + item.h / 2);
    FakeButton(display_, 1, true);
    FakeButton(display_, 1, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  void Type(const std::vector<KeySym>& keys) {
    for (KeySym k : keys) {
      FakeKey(display_, k);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  }
  Display* display_ = nullptr;
  fs::path folder_;
};

TEST_F(PrecisionDialogX11, TypedXAndYLockTheNextDataPoint) {
  KRT_REQUIRE_TESTDATA(design, "dgn-v7/smalltest.dgn");
  const fs::path script = folder_ / "s.txt";
  // The container opens the dialog, gives the user time to type, then measures from the data
  // point under test to 100, 50 master units (of 10 sub-units of 1000 positional units).
  std::ofstream(script) << "GetWorkingUnitString\nKrtDialogs = 27\nwait 12000\nMeasure = 4\n"
                           "SendDataPoint \"7,7,0\"\nSendDataPoint \"1000000,500000,0\"\n";
  WindowedKrtview krtview(design, "400x300", {"--script", script.string(), "--window"});
  const std::string shown = krtview.WaitForLine("dialog 0x", std::chrono::seconds(20));
  ASSERT_FALSE(shown.empty()) << "the dialog did not show";
  EXPECT_NE(shown.find("\"Precision Input\""), std::string::npos) << shown;
  const unsigned long dialog = std::strtoul(shown.c_str() + 9, nullptr, 16);
  // The controls' lines follow the dialog's, in template order.
  std::map<int, Item> items;
  while (items.size() < 5) {
    const std::string line = krtview.WaitForLine("item ", std::chrono::seconds(5));
    ASSERT_FALSE(line.empty()) << "the dialog's controls were not all listed";
    std::istringstream in(line);
    std::string word, cls;
    int id = 0;
    Item item;
    in >> word >> id >> cls >> item.x >> item.y >> item.w >> item.h;
    if (id == 4001 || id == 4002 || id == 4007 || id == 4018 || id == 4019) items[id] = item;
  }
  ASSERT_TRUE(krt::test::WaitViewable(display_, dialog, std::chrono::seconds(10))) << "the dialog was not mapped";
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int x_before = DarkPixels(display_, dialog, items[4001]);
  const int y_before = DarkPixels(display_, dialog, items[4002]);
  const int delta_before = DarkPixels(display_, dialog, items[4007]);
  XSetInputFocus(display_, static_cast<::Window>(dialog), RevertToParent, CurrentTime);
  Click(dialog, items[4018]);
  Type({XK_1, XK_0, XK_0});
  Click(dialog, items[4019]);
  Type({XK_5, XK_0});
  // The marks show when the dialog has read the keys, which a busy machine takes a while to do.
  for (int i = 0; i < 100 && (DarkPixels(display_, dialog, items[4001]) <= x_before ||
                              DarkPixels(display_, dialog, items[4002]) <= y_before); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GT(DarkPixels(display_, dialog, items[4001]), x_before) << "X shows its mark";
  EXPECT_GT(DarkPixels(display_, dialog, items[4002]), y_before) << "Y shows its mark";
  EXPECT_EQ(DarkPixels(display_, dialog, items[4007]), delta_before) << "Delta X stays clear";

  const std::string units = krtview.WaitForLine("GetWorkingUnitString -> ", std::chrono::seconds(1));
  const std::string first = krtview.WaitForLine("event KrtMessage \"Dis = ", std::chrono::seconds(20));
  const std::string second = krtview.WaitForLine("event KrtMessage \"Dis = ", std::chrono::seconds(5));
  ASSERT_FALSE(second.empty()) << "the measure did not take both points: " << first;
  // The first point took the typed X and Y, not the 7, 7 sent: none is left to measure.
  EXPECT_EQ(second.rfind("event KrtMessage \"Dis = 0.0000mu", 0), 0u) << second << " " << units;
}

}  // namespace
