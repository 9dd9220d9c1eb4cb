// The "Settings" dialog over a krtview window under a real X server: the server's pointer and
// keys (XTest) aim at the items krtview lists when the dialog shows, the control's members read
// the settings back, and the colour sample is read from the window's pixels. Skipped without a
// display or the shared test data.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
using namespace std::chrono_literals;

// The colour sample right under the grid: 60 x 20 pixels.
constexpr int kSampleWidth = 60, kSampleHeight = 20;

struct Item {
  std::string cls;
  int x = 0, y = 0, w = 0, h = 0;
};

// krtview DESIGN --script s.txt --window --events in its own folder, its stdout read by line.
class ScriptedKrtview {
 public:
  ScriptedKrtview(const fs::path& folder, const std::string& design) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      ::execl(KRTVIEW_PATH, "krtview", design.c_str(), "--script", "s.txt", "--window", "--events", nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~ScriptedKrtview() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ScriptedKrtview(const ScriptedKrtview&) = delete;
  ScriptedKrtview& operator=(const ScriptedKrtview&) = delete;

  // The next whole line, "" when none comes within the time.
  std::string NextLine(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const size_t end = text_.find('\n', taken_);
      if (end != std::string::npos) {
        std::string line = text_.substr(taken_, end - taken_);
        taken_ = end + 1;
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return "";
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100))) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return "";
      text_.append(buffer, static_cast<size_t>(n));
    }
  }
  std::string LineStarting(const std::string& prefix, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      const std::string line =
          NextLine(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      if (line.rfind(prefix, 0) == 0) return line;
      if (line.empty() && out_ < 0) break;
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
  size_t taken_ = 0;
};

void Settle() { std::this_thread::sleep_for(300ms); }

void ClickAt(Display* display, unsigned long window, int x, int y) {
  krt::test::FakePointerAt(display, window, x, y);
  Settle();
  krt::test::FakeButton(display, 1, true);
  krt::test::FakeButton(display, 1, false);
  Settle();
}

TEST(SettingsDialogX11, AColourCellAndTypedFontReachTheControlAndTheSampleShowsTheColour) {
  const std::string design = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  if (!fs::exists(design)) GTEST_SKIP() << "the shared test data is not here";
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "no X display";
  int event, error, major, minor;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    GTEST_SKIP() << "the X server has no XTest";
  }
  const fs::path folder = fs::temp_directory_path() / ("krtview-settings-x11-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // The dialog stays while the script waits; the members are read once the user is done.
  std::ofstream(folder / "s.txt") << "KrtDialogs = 14\nwait 6000\nActiveColor\nActiveFont\n";
  {
    ScriptedKrtview viewer(folder, design);
    const std::string shown = viewer.LineStarting("dialog 0x", 30s);
    ASSERT_FALSE(shown.empty()) << "krtview showed no dialog";
    ASSERT_NE(shown.find("\"Settings\""), std::string::npos) << shown;
    const unsigned long window = std::strtoul(shown.c_str() + 7, nullptr, 16);
    std::map<int, Item> items;
    for (std::string line; !(line = viewer.NextLine(2s)).empty() && line.rfind("item ", 0) == 0;) {
      std::istringstream in(line.substr(5));
      int id = 0;
      Item it;
      in >> id >> it.cls >> it.x >> it.y >> it.w >> it.h;
      items[id] = it;
    }
    ASSERT_TRUE(items.count(2313) && items.count(317)) << "the grid placeholder and the font field";
    Settle();

    // Colour cell 37 of the 16 x 16 grid: column 5, row 2.
    const Item& grid = items[2313];
    const int cw = grid.w / 16, ch = grid.h / 16;
    ClickAt(display, window, grid.x + 5 * cw + cw / 2, grid.y + 2 * ch + ch / 2);
    // The font field holds the design's font: a click at its right end, the old digits rubbed
    // out, then "1", "2" and Tab.
    const Item& font = items[317];
    ClickAt(display, window, font.x + font.w - 3, font.y + font.h / 2);
    for (KeySym key : {XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_BackSpace, XK_1, XK_2, XK_Tab}) {
      krt::test::FakeKey(display, key);
      Settle();
    }

    // The sample under the grid and the grid's own cell 37, as the server shows them.
    const int width = grid.x + grid.w + 10, height = grid.y + grid.h + kSampleHeight + 10;
    const krt::test::Picture picture = krt::test::Grab(display, window, width, height);
    ASSERT_EQ(picture.rgb.size(), static_cast<size_t>(width * height * 3));
    auto rgb = [&](int x, int y) {
      const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
      return std::array<int, 3>{picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
    };
    const std::array<int, 3> cell = rgb(grid.x + 5 * cw + cw / 2, grid.y + 2 * ch + ch / 2);
    const int sample_top = grid.y + grid.h;
    for (int y = sample_top + 1; y < sample_top + kSampleHeight - 1; y += 4)
      for (int x = grid.x + 1; x < grid.x + kSampleWidth - 1; x += 7) EXPECT_EQ(rgb(x, y), cell) << x << "," << y;
    EXPECT_NE(cell, (std::array<int, 3>{192, 192, 192})) << "entry 37 is not the dialog's face";

    EXPECT_EQ(viewer.LineStarting("ActiveColor -> ", 20s), "ActiveColor -> 37");
    EXPECT_EQ(viewer.LineStarting("ActiveFont -> ", 5s), "ActiveFont -> 12");
  }
  XCloseDisplay(display);
  fs::remove_all(folder);
}

}  // namespace
