// krtview's replayed zooms and pans against fresh renders of the area they end on: a zoom of a
// recorded picture draws the pixels a fresh draw of the narrower area draws, small texts
// included, and a raster's pan fills the strips it uncovers as a fresh draw does.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/ink_compare.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800, kHeight = 600;  // the window the script's control shows

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

class ReplayExact : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::path(krt::test::ScratchDir()) / ("replay-exact-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  int Run(const std::string& args, std::string* out = nullptr) {
    const fs::path o = folder_ / "out", e = folder_ / "err";
    const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder_.string() + "' '" +
                                std::string(KRTVIEW_PATH) + "' " + args + " >'" + o.string() + "' 2>'" +
                                e.string() + "'";
    const int status = std::system(command.c_str());
    if (out) *out = krt::test::ReadWholeFile(o.string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The view's window after the fit and the script's further lines.
  bool AreaAfter(const std::string& design, const std::string& lines, double area[4]) {
    const fs::path script = folder_ / "range.txt";
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "Zoom = 7\n%sViewGetRange 0\nViewGetRange 1\nViewGetRange 3\nViewGetRange 4\n", lines.c_str());
    std::fclose(f);
    std::string out;
    if (Run("'" + design + "' --script '" + script.string() + "'", &out) != 0) return false;
    std::stringstream text(out);
    std::vector<double> values;
    for (std::string line; std::getline(text, line);) {
      const size_t at = line.rfind(' ');
      values.push_back(std::strtod(line.c_str() + (at == std::string::npos ? 0 : at + 1), nullptr));
    }
    if (values.size() < 4) return false;
    for (int k = 0; k < 4; ++k) area[k] = values[values.size() - 4 + k];
    return area[2] > area[0] && area[3] > area[1];
  }

  Picture Render(const std::string& design, const double area[4], const std::string& more) {
    // Every digit the doubles hold: an area rounded to a millionth puts a raster's edge a few
    // billionths of a pixel below a whole pixel, and the picture one pixel apart.
    char text[200];
    std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g,%.17g", area[0], area[1], area[2], area[3]);
    const fs::path png = folder_ / "picture.png";
    fs::remove(png);
    EXPECT_EQ(Run("'" + design + "' --png '" + png.string() + "' --size " + std::to_string(kWidth) + "x" +
                  std::to_string(kHeight) + " --area " + text + " " + more),
              0)
        << design << " " << more;
    Picture p;
    krt::test::ReadPng(png.string(), &p.w, &p.h, &p.rgb);
    return p;
  }

  // Pixels of the rectangle that differ between the pictures; -1 when their sizes differ.
  static int Differing(const Picture& a, const Picture& b, int x0 = 0, int y0 = 0, int x1 = kWidth,
                       int y1 = kHeight) {
    if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size() || a.w != kWidth) return -1;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const size_t i = 3 * (static_cast<size_t>(y) * a.w + x);
        n += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
      }
    return n;
  }

  fs::path folder_;
};

// The zoom is the one krtview's --zoom makes: about the window's middle, cut to whole units.
// Arcs are stroked again at the zoomed scale, texts are judged at it, and samp7 lands pixel for
// pixel. A recorded point keeps a 256th of the fitted pixel, a 64th of the zoomed one: where a
// point of samp15 lies closer than that to a pixel's edge, its line lands a pixel over (367
// pixels), never more than one pixel from the fresh ink and never a text drawn as its one line
// (that differs by thousands).
TEST_F(ReplayExact, AZoomByFourOfTheRecordedPictureDrawsTheFreshPicture) {
  struct Case {
    const char* name;
    bool exact;
  };
  for (const Case& c : {Case{"samp15.dgn", false}, Case{"samp7.dgn", true}}) {
    const char* name = c.name;
    SCOPED_TRACE(name);
    const std::string design = krt::test::TestDataFile(std::string("dgn-v7/") + name);
    if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/" << name;
    double fitted[4], zoomed[4];
    ASSERT_TRUE(AreaAfter(design, "", fitted));
    char zoom[128];
    std::snprintf(zoom, sizeof zoom, "ZoomByUors \"%.0f,%.0f,-4\"\n", std::trunc((fitted[0] + fitted[2]) / 2),
                  std::trunc((fitted[1] + fitted[3]) / 2));
    ASSERT_TRUE(AreaAfter(design, zoom, zoomed));
    const Picture replayed = Render(design, fitted, "--zoom 4");
    const Picture fresh = Render(design, zoomed, "");
    const int differing = Differing(replayed, fresh);
    if (c.exact) {
      EXPECT_EQ(differing, 0);
      continue;
    }
    EXPECT_GE(differing, 0);
    EXPECT_LE(differing, kWidth * kHeight / 1200);
    const krt::test::InkMatch m =
        krt::test::MatchInk(krt::test::InkOf(fresh.w, fresh.h, fresh.rgb), krt::test::InkOf(replayed.w, replayed.h, replayed.rgb));
    EXPECT_TRUE(m.Close()) << m.same << " of " << m.fresh << ", " << m.beyond << " beyond";
  }
}

// The back buffer moves by the pan and the strips it uncovers are drawn: the whole window shows
// what a fresh draw of the moved area shows, the TIFF's 4.6875 screen pixels a source pixel
// included (its sampling keeps its phase to the image's corner).
TEST_F(ReplayExact, ARastersPanFillsTheUncoveredStripsAsAFreshDraw) {
  for (const char* file : {"intergraph/frmt24.cit", "intergraph/frmt02.cot", "tiff/hopper_g4.tif"}) {
    SCOPED_TRACE(file);
    const std::string raster = krt::test::TestDataFile(file);
    if (raster.empty()) GTEST_SKIP() << "shared test data absent: " << file;
    double area[4];
    ASSERT_TRUE(AreaAfter(raster, "", area));
    const double sx = kWidth / (area[2] - area[0]), sy = kHeight / (area[3] - area[1]);
    // The content moves left by 20 and down by 10 pixels: the window right by 20, up by 10.
    const double moved[4] = {area[0] + 20 / sx, area[1] + 10 / sy, area[2] + 20 / sx, area[3] + 10 / sy};
    const Picture panned = Render(raster, area, "--pan 20,-10");
    const Picture fresh = Render(raster, moved, "");
    EXPECT_EQ(Differing(panned, fresh, 0, 0, kWidth, 10), 0) << "the rows that came into view";
    EXPECT_EQ(Differing(panned, fresh, kWidth - 20, 0, kWidth, kHeight), 0) << "the columns that came into view";
    EXPECT_EQ(Differing(panned, fresh), 0);
  }
}

// A fresh draw of a narrow area records only what the area shows. out.dgn's filled square is a
// complex shape whose header carries the complex bit after an element the area leaves out: it is
// judged on its own (the index holds no entry for it), so its fill covers a third of the window.
TEST_F(ReplayExact, ANarrowAreaDrawsAComplexBitShapeAfterAnElementLeftOut) {
  const std::string design = krt::test::TestDataFile("dgn-v7/out.dgn");
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/out.dgn";
  double fitted[4];
  ASSERT_TRUE(AreaAfter(design, "", fitted));
  const double w = fitted[2] - fitted[0], h = fitted[3] - fitted[1];
  const double cx = fitted[0] + 0.3 * w, cy = fitted[1] + 0.7 * h;
  const double narrow[4] = {cx - w / 20, cy - h / 20, cx + w / 20, cy + h / 20};
  const Picture p = Render(design, narrow, "");
  ASSERT_EQ(p.rgb.size(), static_cast<size_t>(kWidth) * kHeight * 3);
  int cyan = 0;
  for (size_t i = 0; i < p.rgb.size(); i += 3) cyan += p.rgb[i] == 0 && p.rgb[i + 1] == 255 && p.rgb[i + 2] == 255;
  EXPECT_GT(cyan, kWidth * kHeight / 4);
}

}  // namespace
