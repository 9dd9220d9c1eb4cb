// The menu bar of a design that came by URL, in krtview's window under a real X server: the bar
// shows its labels on the view's top edge, a click on a label opens its items below it, an item
// runs its command, and Escape or a click elsewhere closes the column. Every click aims at what
// krtview's --events lines say, once the server shows the window. Skipped without a display or
// the shared test data.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/hosts/windowed_krtview.h"
#include "tests/support/http_server.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Row {
  unsigned id = 0;  // a bar item's position, a column row's command
  std::string label;
  int x = 0, y = 0, w = 0, h = 0;
};

// "baritem N "Label" X Y W H" or "menuitem ID "Label" X Y W H".
Row ParseRow(const std::string& line) {
  Row r;
  const size_t open = line.find('"'), close = line.rfind('"');
  if (open == std::string::npos || close <= open) return r;
  r.id = static_cast<unsigned>(std::strtoul(line.c_str() + line.find(' ') + 1, nullptr, 10));
  r.label = line.substr(open + 1, close - open - 1);
  std::sscanf(line.c_str() + close + 1, "%d %d %d %d", &r.x, &r.y, &r.w, &r.h);
  return r;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Whether the server shows the window; false for one that is gone.
bool Viewable(Display* display, unsigned long window) {
  XWindowAttributes a{};
  return XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable;
}

// Waits until the server shows (or no longer shows) the window.
bool WaitViewable(Display* display, unsigned long window, bool shown) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (Viewable(display, window) != shown) {
    if (std::chrono::steady_clock::now() > until) return false;
    XSync(display, False);
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

void ClickAt(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}
void ClickOn(Display* display, const Row& r) { ClickAt(display, r.x + r.w / 2, r.y + r.h / 2); }

class MenuBarX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    design_ = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
    if (design_.empty()) GTEST_SKIP() << "shared test data absent";
    display_ = XOpenDisplay(nullptr);
    if (!display_) GTEST_SKIP() << "the X display cannot be opened";
    XSetErrorHandler(IgnoreErrors);
    folder_ = fs::temp_directory_path() / ("menu bar x11 " + std::to_string(::getpid()));
    fs::create_directories(folder_ / "served");
    fs::copy_file(design_, folder_ / "served/smalltest.dgn", fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  // The bar's X window and its four labels, once krtview says it shows them.
  bool ReadBar(krt::test::WindowedKrtview& viewer, unsigned long* window, std::vector<Row>* items) {
    const std::string line = viewer.WaitForLine("menubar 0x", 60s);
    if (line.empty()) return false;
    *window = std::strtoul(line.c_str() + 8, nullptr, 16);
    items->clear();
    for (int i = 0; i < 4; ++i) items->push_back(ParseRow(viewer.WaitForLine("baritem ", 10s)));
    return true;
  }
  // The column that opens next: its X window and its rows.
  bool ReadColumn(krt::test::WindowedKrtview& viewer, size_t rows, unsigned long* window, std::vector<Row>* items) {
    const std::string line = viewer.WaitForLine("menu 0x", 20s);
    if (line.empty()) return false;
    *window = std::strtoul(line.c_str() + 5, nullptr, 16);
    items->clear();
    for (size_t i = 0; i < rows; ++i) items->push_back(ParseRow(viewer.WaitForLine("menuitem ", 10s)));
    return WaitViewable(display_, *window, true);
  }

  Display* display_ = nullptr;
  std::string design_;
  fs::path folder_;
};

TEST_F(MenuBarX11, TheBarOfADownloadedDesignOpensItsItemsAndRunsThem) {
  krt::test::HttpServer server((folder_ / "served").string());
  ASSERT_TRUE(server.Running());
  std::ofstream(folder_ / "s.txt") << "DesignFile = \"" << server.Url("/smalltest.dgn")
                                   << "\"\nDesignFileFunction = 1\nZoom = 7\n";
  krt::test::WindowedKrtview viewer({"--script", "s.txt", "--window", "--events"}, folder_.string());
  unsigned long bar = 0;
  std::vector<Row> labels;
  ASSERT_TRUE(ReadBar(viewer, &bar, &labels));
  ASSERT_EQ(labels.size(), 4u);
  const std::vector<std::string> expected{"File", "Edit", "View", "About"};
  for (size_t i = 0; i < 4; ++i) {
    // As the definition writes them: "About = 106" keeps its blank before the "=".
    EXPECT_EQ(labels[i].label.substr(0, labels[i].label.find_last_not_of(' ') + 1), expected[i]);
    EXPECT_EQ(labels[i].h, 20);
  }
  ASSERT_TRUE(WaitViewable(display_, bar, true));
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display_, bar, &a));
  EXPECT_EQ(a.height, 20) << "the bar's row and nothing else";

  // The pointer comes to the view's top row; the bar shows the face with each label's ink.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), labels[3].x + labels[3].w + 40, labels[3].y + 10,
                       CurrentTime);
  XFlush(display_);
  const int left = labels[0].x;
  auto ink_in = [&](const krt::test::Picture& p, const Row& r) {
    int ink = 0;
    for (int y = 0; y < p.h; ++y)
      for (int x = r.x - left; x < r.x - left + r.w && x < p.w; ++x) {
        const size_t at = static_cast<size_t>(y * p.w + x) * 3;
        ink += p.rgb[at] < 64 && p.rgb[at + 1] < 64 && p.rgb[at + 2] < 64;
      }
    return ink;
  };
  krt::test::Picture shot;
  const auto until = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    shot = krt::test::Grab(display_, bar, a.width, a.height);
    bool all = !shot.rgb.empty();
    for (const Row& r : labels) all = all && ink_in(shot, r) > 10;
    if (all || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(20ms);
  }
  for (const Row& r : labels) EXPECT_GT(ink_in(shot, r), 10) << r.label;
  const int beyond = labels[3].x + labels[3].w - left + 4;
  ASSERT_LT(beyond, shot.w);
  for (int y = 0; y < shot.h; ++y) {
    const size_t at = static_cast<size_t>(y * shot.w + beyond) * 3;
    EXPECT_EQ(shot.rgb[at] << 16 | shot.rgb[at + 1] << 8 | shot.rgb[at + 2], 0xC0C0C0) << "face at row " << y;
  }

  // File, then Print: the column opens below the label and Print opens "Print Size".
  unsigned long column = 0;
  std::vector<Row> rows;
  ClickOn(display_, labels[0]);
  ASSERT_TRUE(ReadColumn(viewer, 1, &column, &rows));
  EXPECT_EQ(rows[0].id, 3001u);
  // Below the label, inside the column's one-pixel border.
  EXPECT_EQ(rows[0].x, labels[0].x + 1);
  EXPECT_EQ(rows[0].y, labels[0].y + 20 + 1);
  ClickOn(display_, rows[0]);
  const std::string dialog = viewer.WaitForLine("dialog 0x", 30s);
  ASSERT_NE(dialog.find("\"Print Size\""), std::string::npos) << dialog;
  const unsigned long print_size = std::strtoul(dialog.c_str() + 7, nullptr, 16);
  Row cancel;
  for (std::string line; !(line = viewer.WaitForLine("item ", 5s)).empty();)
    if (line.rfind("item 153 ", 0) == 0) {
      std::sscanf(line.c_str(), "item 153 %*s %d %d %d %d", &cancel.x, &cancel.y, &cancel.w, &cancel.h);
      break;
    }
  ASSERT_GT(cancel.w, 0) << "Print Size's Cancel";
  ASSERT_TRUE(WaitViewable(display_, print_size, true));
  krt::test::FakePointerAt(display_, print_size, cancel.x + cancel.w / 2, cancel.y + cancel.h / 2);
  krt::test::FakeButton(display_, 1, true);
  krt::test::FakeButton(display_, 1, false);
  ASSERT_TRUE(WaitViewable(display_, print_size, false));

  // Escape closes a column, and so does a click elsewhere; nothing is chosen.
  ClickOn(display_, labels[1]);
  ASSERT_TRUE(ReadColumn(viewer, 2, &column, &rows));
  EXPECT_EQ(rows[0].id, 503u);
  krt::test::FakeKey(display_, XK_Escape);
  EXPECT_TRUE(WaitViewable(display_, column, false));
  ClickOn(display_, labels[1]);
  ASSERT_TRUE(ReadColumn(viewer, 2, &column, &rows));
  ClickAt(display_, labels[0].x + 300, labels[0].y + 200);
  EXPECT_TRUE(WaitViewable(display_, column, false));
  EXPECT_TRUE(Viewable(display_, bar));

  // View, then fit: command 203 reaches the bar's window, which hides the bar before the fit.
  ClickOn(display_, labels[2]);
  ASSERT_TRUE(ReadColumn(viewer, 7, &column, &rows));
  const Row* fit = nullptr;
  for (const Row& r : rows)
    if (r.id == 203) fit = &r;
  ASSERT_NE(fit, nullptr);
  ClickOn(display_, *fit);
  EXPECT_NE(viewer.WaitForLine("event KrtCommandDone 203", 30s), "");
  EXPECT_TRUE(WaitViewable(display_, bar, false));
  // Back at the view's top, the pointer shows the bar again.
  XTestFakeMotionEvent(display_, DefaultScreen(display_), labels[0].x + 200, labels[0].y + 30, CurrentTime);
  XTestFakeMotionEvent(display_, DefaultScreen(display_), labels[0].x + 210, labels[0].y + 10, CurrentTime);
  XFlush(display_);
  EXPECT_NE(viewer.WaitForLine("menubar 0x", 20s), "");
  EXPECT_TRUE(WaitViewable(display_, bar, true));
}

}  // namespace
