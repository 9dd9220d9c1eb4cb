// Drawings in krtview's views: a pan moves the picture and leaves nothing behind, the view range
// is the drawing's window and follows pans and zooms, a zoom keeps its point in the middle, and
// a paper layout shows the model through its viewports as python3-ezdxf's drawing add-on does.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/ink_compare.h"
#include "tests/support/child_process.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800, kHeight = 600;

using krt::test::Ink;

class KrtviewDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(krt::test::ScratchDir()) / ("drawing views " + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  int Run(const std::string& args, std::string* out = nullptr) {
    const fs::path o = folder_ / "out", e = folder_ / "err";
    const std::string command = "cd '" + folder_.string() + "' && env -u DISPLAY KRT_CONFIG_HOME='" +
                                folder_.string() + "' '" + std::string(KRTVIEW_PATH) + "' " + args + " >'" +
                                o.string() + "' 2>'" + e.string() + "'";
    const int status = std::system(command.c_str());
    if (out) *out = krt::test::ReadWholeFile(o.string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static bool HaveEzdxf(const char* module = "ezdxf") {
    return fs::exists("/usr/bin/python3") &&
           krt::test::RunProgram("/usr/bin/python3", {"-c", std::string("import ") + module}).exit_code == 0;
  }

  // Runs a python3-ezdxf script with the folder as its first argument.
  void Python(const std::string& script) {
    const krt::test::ProgramOutcome r = krt::test::RunProgram("/usr/bin/python3", {"-c", script, folder_.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // krtview's picture of the file at 800 x 600 with more arguments.
  Ink Picture(const std::string& file, const std::string& more = "") {
    const fs::path png = folder_ / "picture.png";
    fs::remove(png);
    EXPECT_EQ(Run("'" + file + "' --png '" + png.string() + "' --size " + std::to_string(kWidth) + "x" +
                  std::to_string(kHeight) + " " + more),
              0)
        << file << " " << more << ": " << krt::test::ReadWholeFile((folder_ / "err").string());
    return Read(png);
  }

  static Ink Read(const fs::path& png) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!krt::test::ReadPng(png.string(), &w, &h, &rgb)) return Ink{};
    return krt::test::InkOf(w, h, rgb);
  }

  // The numbers the script's ViewGetRange calls print, in order.
  std::vector<double> Script(const std::string& file, const std::string& calls) {
    const fs::path script = folder_ / "calls.txt";
    std::ofstream(script, std::ios::binary) << calls;
    std::string out;
    EXPECT_EQ(Run("'" + file + "' --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                  " --script '" + script.string() + "'", &out),
              0);
    std::vector<double> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("ViewGetRange -> ", 0) != 0) continue;
      const size_t at = line.rfind(' ');
      values.push_back(std::strtod(line.c_str() + (at == std::string::npos ? 0 : at + 1), nullptr));
    }
    return values;
  }

  fs::path folder_;
};

class DrawingViewNavigation : public KrtviewDrawing {};
class PaperSpaceViewports : public KrtviewDrawing {};
class DrawingAsReference : public KrtviewDrawing {};

bool On(const Ink& a, int x, int y) {
  return x >= 0 && y >= 0 && x < a.w && y < a.h && a.on[static_cast<size_t>(y) * a.w + x];
}

// Ink grown by r pixels each way.
Ink Grown(const Ink& a, int r) {
  Ink g = a;
  for (int i = 0; i < r; ++i) g = krt::test::Dilated(g);
  return g;
}

// Intersection over union of two pictures' ink inside [x0, x1) x [y0, y1), each grown by r.
double InkIoU(const Ink& a, const Ink& b, int x0, int y0, int x1, int y1, int r) {
  const Ink ga = Grown(a, r), gb = Grown(b, r);
  int both = 0, either = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const bool p = On(ga, x, y), q = On(gb, x, y);
      both += p && q;
      either += p || q;
    }
  return either ? static_cast<double>(both) / either : 0;
}

int InkIn(const Ink& a, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += On(a, x, y);
  return n;
}

// ---- Pans ---------------------------------------------------------------------------------------

TEST_F(DrawingViewNavigation, APanShiftsThePictureAndUncoversNothing) {
  KRT_REQUIRE_TESTDATA(drawing, "dwg/sample_2000.dwg");
  const Ink fit = Picture(drawing);
  ASSERT_GT(krt::test::Count(fit), 100);
  const int pans[][2] = {{200, 0}, {0, 150}, {-120, 80}};
  for (const auto& pan : pans) {
    const int dx = pan[0], dy = pan[1];
    const Ink moved = Picture(drawing, "--pan " + std::to_string(dx) + "," + std::to_string(dy));
    ASSERT_EQ(moved.w, kWidth);
    // moved(x, y) shows fit(x + dx, y + dy).
    Ink shifted{kWidth, kHeight, std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight)};
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) shifted.on[static_cast<size_t>(y) * kWidth + x] = On(fit, x + dx, y + dy);
    const int x0 = std::max(0, -dx), x1 = std::min(kWidth, kWidth - dx);
    const int y0 = std::max(0, -dy), y1 = std::min(kHeight, kHeight - dy);
    EXPECT_GE(InkIoU(shifted, moved, x0, y0, x1, y1, 1), 0.95) << dx << "," << dy;
    // What the pan uncovers lay outside the fitted picture: empty.
    EXPECT_EQ(InkIn(moved, 0, 0, kWidth, kHeight) - InkIn(moved, x0, y0, x1, y1), 0) << dx << "," << dy;
  }
}

// ---- The view range -----------------------------------------------------------------------------

TEST_F(DrawingViewNavigation, TheRangeIsTheWindowAndFollowsPansAndZooms) {
  KRT_REQUIRE_TESTDATA(drawing, "dwg/line_r2000.dwg");
  const std::string range = "ViewGetRange 0\nViewGetRange 1\nViewGetRange 2\nViewGetRange 3\nViewGetRange 4\n"
                            "ViewGetRange 5\n";
  const std::vector<double> v = Script(drawing, range + "ViewPan 80 0 0\n" + range + "ZoomByUors \"75,75,-2\"\n" + range);
  ASSERT_EQ(v.size(), 18u);
  const double* fit = v.data();
  EXPECT_LT(fit[0], 50);
  EXPECT_GT(fit[3], 100);
  EXPECT_LT(fit[1], 50);
  EXPECT_GT(fit[4], 100);
  const double w = fit[3] - fit[0], h = fit[4] - fit[1];
  EXPECT_NEAR(w / h, 4.0 / 3.0, 4.0 / 3.0 * 0.005);
  EXPECT_EQ(fit[2], fit[5]);
  // The line's ends map through that window onto its ink.
  const Ink ink = Picture(drawing);
  for (const double p : {50.0, 100.0}) {
    const double px = (p - fit[0]) / w * kWidth, py = (fit[4] - p) / h * kHeight;
    int nearest = 1 << 30;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (On(ink, x, y)) nearest = std::min(nearest, static_cast<int>(std::hypot(x - px, y - py)));
    EXPECT_LE(nearest, 2) << p;
  }
  // A pan of 80 pixels to the right shows what lay 80 pixels right; the zoom halves the window
  // about its point.
  const double* panned = v.data() + 6;
  EXPECT_NEAR(panned[0] - fit[0], 80 * w / kWidth, 1e-6 * w);
  EXPECT_NEAR(panned[4], fit[4], 1e-6 * h);
  const double* zoomed = v.data() + 12;
  EXPECT_NEAR(zoomed[3] - zoomed[0], w / 2, 1e-6 * w);
  EXPECT_NEAR((zoomed[0] + zoomed[3]) / 2, 75, 1e-6 * w);
  EXPECT_NEAR((zoomed[1] + zoomed[4]) / 2, 75, 1e-6 * h);
}

// The circle's radius and middle in pixels, from the ink crossing the middle row and column
// nearest to the window's middle on each side.
struct Ring {
  double radius = 0, cx = 0, cy = 0;
};
Ring RingAtMiddle(const Ink& ink) {
  auto nearest = [&](int x, int y, int sx, int sy) {
    for (int k = 1; k < kWidth; ++k)
      if (On(ink, x + sx * k, y + sy * k)) return k;
    return -1;
  };
  const int mx = kWidth / 2, my = kHeight / 2;
  const int l = nearest(mx, my, -1, 0), r = nearest(mx, my, 1, 0);
  const int u = nearest(mx, my, 0, -1), d = nearest(mx, my, 0, 1);
  if (l < 0 || r < 0 || u < 0 || d < 0) return {};
  return {(l + r + u + d) / 4.0, mx + (r - l) / 2.0, my + (d - u) / 2.0};
}

TEST_F(DrawingViewNavigation, AZoomDoublesAboutTheMiddle) {
  if (!HaveEzdxf()) GTEST_SKIP() << "python3-ezdxf absent (scripts/setup installs it)";
  Python(
      "import ezdxf,sys,os\n"
      "d=ezdxf.new('R2000'); m=d.modelspace()\n"
      "m.add_lwpolyline([(990,990),(1010,990),(1010,1010),(990,1010)], close=True)\n"
      "m.add_circle((1000,1000),5)\n"
      "d.saveas(os.path.join(sys.argv[1],'offset_square.dxf'))\n"
      "d=ezdxf.new('R2000'); m=d.modelspace()\n"
      "m.add_lwpolyline([(0,0),(1,0),(1,1),(0,1)], close=True)\n"
      "m.add_circle((0.5,0.5),0.2)\n"
      "d.saveas(os.path.join(sys.argv[1],'small.dxf'))\n");
  for (const char* name : {"offset_square.dxf", "small.dxf"}) {
    const std::string file = (folder_ / name).string();
    const Ring fit = RingAtMiddle(Picture(file));
    ASSERT_GT(fit.radius, 10) << name;
    for (const char* zoom : {"1", "2"}) {
      const Ring z = RingAtMiddle(Picture(file, std::string("--zoom ") + zoom));
      EXPECT_NEAR(z.radius, fit.radius * std::atoi(zoom), 2) << name << " --zoom " << zoom;
      EXPECT_NEAR(z.cx, fit.cx, 2) << name << " --zoom " << zoom;
      EXPECT_NEAR(z.cy, fit.cy, 2) << name << " --zoom " << zoom;
    }
  }
}

// ---- A drawing as a design's reference -------------------------------------------------------

// The ink inside its bounding box.
Ink InkBox(const Ink& a) {
  int x0 = a.w, y0 = a.h, x1 = -1, y1 = -1;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      if (On(a, x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  if (x1 < x0) return Ink{};
  Ink out{x1 - x0 + 1, y1 - y0 + 1, {}};
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) out.on.push_back(On(a, x, y));
  return out;
}

// The ink stretched onto w x h pixels, each taking the nearest of the source's.
Ink Stretched(const Ink& a, int w, int h) {
  Ink out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int u = w > 1 ? static_cast<int>(std::lround(static_cast<double>(x) * (a.w - 1) / (w - 1))) : 0;
      const int v = h > 1 ? static_cast<int>(std::lround(static_cast<double>(y) * (a.h - 1) / (h - 1))) : 0;
      out.on[static_cast<size_t>(y) * w + x] = On(a, u, v);
    }
  return out;
}

// Over a design that draws nothing of its own, the attached drawing is all the picture shows:
// the drawing's own picture, at the scale and place the design's fit gives it.
TEST_F(DrawingAsReference, TheDrawingIsDrawnOverTheDesignAsItsOwnPictureShowsIt) {
  KRT_REQUIRE_TESTDATA(seed, "dgn-v7/seed_2d.dgn");
  for (const char* relative : {"dwg/sample_2000.dwg", "dxf/gdal_circle.dxf"}) {
    const std::string drawing = krt::test::TestDataFile(relative);
    if (drawing.empty()) GTEST_SKIP() << "shared test data absent: " << relative;
    const std::string name = fs::path(drawing).filename().string();
    fs::copy_file(seed, folder_ / "seed_2d.dgn", fs::copy_options::overwrite_existing);
    fs::copy_file(drawing, folder_ / name, fs::copy_options::overwrite_existing);
    const Ink own = Picture((folder_ / name).string());
    const Ink over = Picture((folder_ / "seed_2d.dgn").string(), "--reference '" + name + "'");
    ASSERT_GT(krt::test::Count(own), 20) << name;
    ASSERT_GT(krt::test::Count(over), 20) << name;
    // The fit shows all of the drawing: none of it stops at the window's edges.
    EXPECT_EQ(InkIn(over, 0, 0, kWidth, kHeight) - InkIn(over, 1, 1, kWidth - 1, kHeight - 1), 0) << name;
    // Both cut to their ink, the design's picture stretched onto the drawing's; grown by 3 pixels as
    // the paper pictures are: a small shape gains or loses a pixel at another scale.
    const Ink a = InkBox(own), b = Stretched(InkBox(over), a.w, a.h);
    EXPECT_GE(InkIoU(a, b, 0, 0, a.w, a.h, 3), 0.85) << name;
  }
}

// ---- Given points --------------------------------------------------------------------------------

TEST_F(DrawingViewNavigation, AGivenPointLocatesWhatLiesThere) {
  KRT_REQUIRE_TESTDATA(line, "dwg/line_r2000.dwg");
  KRT_REQUIRE_TESTDATA(sample, "dwg/sample_2000.dwg");
  struct Case {
    const std::string* file;
    const char* point;
    const char* said;  // the message, or "" when nothing is found
    const char* located;
  };
  const Case cases[] = {
      {&line, "75,75,0", "Line level 0", "event KrtLocate 0 75 75 0 "},
      {&line, "75,85,0", "", nullptr},
      // The rectangle's left side lies at x = -50.32.
      {&sample, "-50,0,0", "Lightweight Polyline level 0", "event KrtLocate 0 -50.3187372547813 0 0 "},
  };
  for (const Case& c : cases) {
    const fs::path script = folder_ / "locate.txt";
    std::ofstream(script, std::ios::binary) << "LocateElement\nSendDataPoint \"" << c.point << "\"\n";
    std::string out;
    ASSERT_EQ(Run("'" + *c.file + "' --size 800x600 --script '" + script.string() + "' --events", &out), 0);
    if (c.located) {
      EXPECT_NE(out.find(std::string("event KrtMessage \"") + c.said + "\""), std::string::npos) << c.point << out;
      EXPECT_NE(out.find(c.located), std::string::npos) << c.point << out;
    } else {
      EXPECT_NE(out.find("\"Element Not Found\""), std::string::npos) << c.point << out;
      EXPECT_EQ(out.find("event KrtLocate"), std::string::npos) << c.point << out;
    }
  }
}

// ---- Paper space --------------------------------------------------------------------------------

// Layout1 of the drawing the fixture writes, drawn by ezdxf's drawing add-on over the same area.
constexpr const char* kPaperDrawing =
    "import ezdxf,sys,os\n"
    "d=ezdxf.new('R2000'); m=d.modelspace()\n"
    "d.layers.new('NOTES')\n"
    "m.add_circle((50,50),40)\n"
    "m.add_line((0,50),(100,50),dxfattribs={'layer':'NOTES'})\n"
    "m.add_line((200,200),(300,300))\n"
    "p=d.layouts.get('Layout1')\n"
    "p.add_viewport(center=(60,80),size=(100,100),view_center_point=(50,50),view_height=100)\n"
    "v=p.add_viewport(center=(200,80),size=(100,100),view_center_point=(50,50),view_height=200)\n"
    "v.frozen_layers=['NOTES']\n"
    "p.add_line((0,150),(260,150))\n"
    "d.header['$TILEMODE']=0\n"
    "d.set_modelspace_vport(height=100)\n"
    "d.saveas(os.path.join(sys.argv[1],'paper.dxf'))\n";

constexpr double kPaperArea[4] = {-20, -10, 280, 215};  // 4:3

TEST_F(PaperSpaceViewports, EachViewportShowsTheModelAsEzdxfDoes) {
  if (!HaveEzdxf() || !HaveEzdxf("matplotlib")) GTEST_SKIP() << "python3-ezdxf or python3-matplotlib absent";
  Python(kPaperDrawing);
  char area[160];
  std::snprintf(area, sizeof area, "%g,%g,%g,%g", kPaperArea[0], kPaperArea[1], kPaperArea[2], kPaperArea[3]);
  Python(std::string(
             "import ezdxf,sys,os\n"
             "import matplotlib\nmatplotlib.use('Agg')\nimport matplotlib.pyplot as plt\n"
             "from ezdxf.addons.drawing import RenderContext, Frontend\n"
             "from ezdxf.addons.drawing.matplotlib import MatplotlibBackend\n"
             "d=ezdxf.readfile(os.path.join(sys.argv[1],'paper.dxf'))\n"
             "f=plt.figure(figsize=(8,6),dpi=100); a=f.add_axes([0,0,1,1]); a.set_axis_off()\n"
             "Frontend(RenderContext(d),MatplotlibBackend(a)).draw_layout(d.layouts.get('Layout1'),finalize=False)\n"
             "a.set_xlim(") +
         std::to_string(kPaperArea[0]) + "," + std::to_string(kPaperArea[2]) + "); a.set_ylim(" +
         std::to_string(kPaperArea[1]) + "," + std::to_string(kPaperArea[3]) +
         ")\n"
         "f.savefig(os.path.join(sys.argv[1],'peer.png'),dpi=100,facecolor='white')\n");
  const Ink peer = Read(folder_ / "peer.png");
  ASSERT_EQ(peer.w, kWidth);
  const Ink ours = Picture((folder_ / "paper.dxf").string(), std::string("--area ") + area);
  ASSERT_EQ(ours.w, kWidth);
  auto px = [](double x) { return (x - kPaperArea[0]) / (kPaperArea[2] - kPaperArea[0]) * kWidth; };
  auto py = [](double y) { return (kPaperArea[3] - y) / (kPaperArea[3] - kPaperArea[1]) * kHeight; };
  // Inside each viewport, out of reach of its border (which ezdxf does not draw) once grown.
  const double boxes[2][4] = {{10, 30, 110, 130}, {150, 30, 250, 130}};
  for (const auto& b : boxes) {
    const int x0 = static_cast<int>(px(b[0])) + 6, x1 = static_cast<int>(px(b[2])) - 6;
    const int y0 = static_cast<int>(py(b[3])) + 6, y1 = static_cast<int>(py(b[1])) - 6;
    EXPECT_GT(InkIn(ours, x0, y0, x1, y1), 100) << b[0];
    EXPECT_GE(InkIoU(ours, peer, x0, y0, x1, y1, 3), 0.75) << b[0];
  }
  // The second viewport shows the model at half the scale: its NOTES line would cross its
  // middle row, and the far line (200, 200) .. (300, 300) lies beyond both viewports.
  const int row = static_cast<int>(py(80));
  int across = 0;
  for (int x = static_cast<int>(px(150)) + 3; x < static_cast<int>(px(250)) - 3; ++x) across += On(ours, x, row);
  EXPECT_LE(across, 6) << "the frozen NOTES line shows in the second viewport";
  // What lies beyond a viewport is cut away: the far line would enter the area's upper right.
  EXPECT_EQ(InkIn(ours, static_cast<int>(px(262)), 0, kWidth, static_cast<int>(py(131))), 0);
  // Between the viewports nothing draws.
  EXPECT_EQ(InkIn(ours, static_cast<int>(px(112)), static_cast<int>(py(140)), static_cast<int>(px(148)),
                  static_cast<int>(py(20))),
            0);
}

}  // namespace
