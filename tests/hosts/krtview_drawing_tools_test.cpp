// The Move and Copy tools by clicks on a drawing in krtview's window, under a real X server
// (XTest): the user identifies a line and places it to the right; closing the window saves the
// drawing, and python3-ezdxf reads where the lines went. Every step waits for what krtview
// reports (the window mapped, the pointer's design point, the locate, the command done), never
// for a fixed time. Skipped without a display, XTest or python3-ezdxf.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/hosts/windowed_krtview.h"
#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using krt::test::WindowedKrtview;

constexpr std::chrono::seconds kWait{20};

bool HaveEzdxf() {
  return fs::exists("/usr/bin/python3") &&
         krt::test::RunProgram("/usr/bin/python3", {"-c", "import ezdxf"}).exit_code == 0;
}

class DrawingToolClicks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
    display_ = XOpenDisplay(nullptr);
    if (!display_) GTEST_SKIP() << "the X display cannot be opened";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) GTEST_SKIP() << "the server has no XTest";
    folder_ = fs::path(krt::test::ScratchDir()) / ("krtview drawing tools " + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  void Click(unsigned long page, double x, double y) {
    krt::test::FakePointerAt(display_, page, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
    krt::test::FakeButton(display_, 1, true);
    krt::test::FakeButton(display_, 1, false);
  }
  // The drawing's LINEs after the tool: "x1 y1 x2 y2" each.
  std::string RunTool(const std::string& keyin) {
    const fs::path drawing = folder_ / (keyin + ".dxf");
    const krt::test::ProgramOutcome made = krt::test::RunProgram(
        "/usr/bin/python3", {"-c",
                             "import ezdxf,sys\nd=ezdxf.new('R2013'); m=d.modelspace()\n"
                             "m.add_line((0,0),(100,100)); m.add_line((0,100),(100,0))\nd.saveas(sys.argv[1])\n",
                             drawing.string()});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    // Fitted with room around it, so that the place to the right of the lines is in the window.
    std::ofstream(folder_ / "tool.txt", std::ios::binary)
        << "DesignFile = \"" << drawing.string() << "\"\nDesignFileFunction = 4\nFitZoomFactor = 1\nZoom = 7\nSendKeyin \"" << keyin
        << "\"\n";
    {
      WindowedKrtview viewer({"--script", "tool.txt", "--window", "--events"}, folder_.string());
      if (viewer.WaitForLine("SendKeyin -> 0", kWait).empty()) return "the tool did not start";
      unsigned long page = 0;
      for (auto until = std::chrono::steady_clock::now() + kWait; !page && std::chrono::steady_clock::now() < until;)
        if (!(page = krt::test::FindTopLevel(display_, "krtview"))) viewer.WaitForLine("\x01", std::chrono::milliseconds(50));
      if (!page) return "no window";
      // The design point of two pixels gives the view's scale and place.
      const std::vector<double> a = krt::test::DesignPointAt(display_, viewer, page, 100, 100, kWait),
                                b = krt::test::DesignPointAt(display_, viewer, page, 300, 200, kWait);
      if (a.size() != 2 || b.size() != 2 || a[0] == b[0] || a[1] == b[1]) return "no design points";
      auto pixel_x = [&](double x) { return 100 + (x - a[0]) * 200 / (b[0] - a[0]); };
      auto pixel_y = [&](double y) { return 100 + (y - a[1]) * 100 / (b[1] - a[1]); };
      Click(page, pixel_x(25), pixel_y(25));
      if (viewer.WaitForLine("event KrtLocate ", kWait).empty()) return "the line was not identified";
      Click(page, pixel_x(125), pixel_y(25));
      if (viewer.WaitForLine("event KrtCommandDone 4", kWait).empty()) return "the tool did not finish";
      // Closing the page ends the run, and the drawing is saved as it closes.
      XEvent close{};
      close.xclient.type = ClientMessage;
      close.xclient.window = page;
      close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
      close.xclient.format = 32;
      close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
      XSendEvent(display_, page, False, NoEventMask, &close);
      XFlush(display_);
      viewer.WaitForLine("\x01", kWait);  // until krtview's output ends
    }
    const krt::test::ProgramOutcome peer = krt::test::RunProgram(
        "/usr/bin/python3",
        {"-c",
         "import ezdxf,sys\n"
         "for e in ezdxf.readfile(sys.argv[1]).modelspace().query('LINE'):\n"
         "  print('%g %g %g %g' % (round(e.dxf.start.x,6),round(e.dxf.start.y,6),round(e.dxf.end.x,6),round(e.dxf.end.y,6)))\n",
         drawing.string()});
    EXPECT_EQ(peer.exit_code, 0) << peer.err;
    return peer.out;
  }

  Display* display_ = nullptr;
  fs::path folder_;
};

TEST_F(DrawingToolClicks, MoveLeavesTwoLinesAndCopyThree) {
  // The picked line (0,0)-(100,100) is moved by the pixel of (125,25) less that of (25,25): about
  // (100,0), within the rounding of a pixel.
  const std::string moved = RunTool("move");
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ASSERT_EQ(std::sscanf(moved.c_str(), "%f %f %f %f", &x1, &y1, &x2, &y2), 4) << moved;
  EXPECT_NEAR(x1, 100, 1.5);
  EXPECT_NEAR(y1, 0, 1.5);
  EXPECT_NEAR(x2 - x1, 100, 1e-6);
  EXPECT_NEAR(y2 - y1, 100, 1e-6);
  EXPECT_NE(moved.find("\n0 100 100 0\n"), std::string::npos) << moved;
  EXPECT_EQ(std::count(moved.begin(), moved.end(), '\n'), 2) << moved;

  const std::string copied = RunTool("copy");
  EXPECT_EQ(copied.rfind("0 0 100 100\n0 100 100 0\n", 0), 0u) << copied;
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 3) << copied;
}

}  // namespace
