// krtview --pan and --zoom through the control: the picture the control moves on the screen is
// the one a fresh render of the moved area draws.
#include <gtest/gtest.h>

#include <sys/wait.h>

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

// Runs the viewer as a child process with no display and has it write PNG pictures, then compares
// their ink masks. The fixture first asks the viewer, through a script, which area a design's fit
// covers. Each test renders that area with a pan or zoom option, works out by arithmetic the area
// this should end on, and renders that one directly. The pan has to match almost pixel for pixel,
// the zoom only by overlap. Output, script and picture share fixed names in one folder, so each
// run overwrites the last.
constexpr int kWidth = 800, kHeight = 600;  // the window the script's control shows

using krt::test::Count;
using krt::test::Dilated;
using krt::test::Ink;

class KrtviewPanZoom : public ::testing::Test {
 protected:
  // The process id keeps test processes that run side by side out of each other's folder, which
  // also serves as the viewer's configuration home.
  void SetUp() override {
    folder_ = fs::path(krt::test::ScratchDir()) / ("pan-zoom-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The shell parses args as they stand, so callers must quote the paths inside them. Returns the
  // exit code, or -1 when the status is not a normal exit.
  int Run(const std::string& args, std::string* out = nullptr) {
    const fs::path o = folder_ / "out", e = folder_ / "err";
    const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder_.string() + "' '" +
                                std::string(KRTVIEW_PATH) + "' " + args + " >'" + o.string() + "' 2>'" +
                                e.string() + "'";
    const int status = std::system(command.c_str());
    if (out) *out = krt::test::ReadWholeFile(o.string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The area the design's fit shows in the script's window.
  bool FittedArea(const std::string& design, double area[4]) {
    const fs::path script = folder_ / "range.txt";
    FILE* f = std::fopen(script.c_str(), "w");
    if (!f) return false;
    std::fputs("Zoom = 7\nViewGetRange 0\nViewGetRange 1\nViewGetRange 3\nViewGetRange 4\n", f);
    std::fclose(f);
    std::string out;
    if (Run("'" + design + "' --script '" + script.string() + "'", &out) != 0) return false;
    std::stringstream lines(out);
    std::vector<double> values;
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.rfind(' ');
      // Takes the text after a line's last space, so a line ending in "-> 250" gives 250. A line
      // without a number gives 0, which does no harm before the last four lines.
      values.push_back(std::strtod(line.c_str() + (at == std::string::npos ? 0 : at + 1), nullptr));
    }
    if (values.size() < 4) return false;
    for (int k = 0; k < 4; ++k) area[k] = values[values.size() - 4 + k];
    // An empty or inverted area is refused, as the pan test divides by its width and height.
    return area[2] > area[0] && area[3] > area[1];
  }

  Ink Render(const std::string& design, const double area[4], const std::string& more) {
    char text[200];
    std::snprintf(text, sizeof text, "%.6f,%.6f,%.6f,%.6f", area[0], area[1], area[2], area[3]);
    const fs::path png = folder_ / "picture.png";
    // Each render reuses this path; a picture left from the previous one would otherwise be read
    // as the result of a failed run.
    fs::remove(png);
    EXPECT_EQ(Run("'" + design + "' --png '" + png.string() + "' --size " + std::to_string(kWidth) + "x" +
                  std::to_string(kHeight) + " --area " + text + " " + more),
              0)
        << design << " " << more;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!krt::test::ReadPng(png.string(), &w, &h, &rgb)) return Ink{};
    // The corner pixel shows the background in these designs.
    return krt::test::InkOf(w, h, rgb);
  }

  fs::path folder_;
};

const char* const kDesigns[] = {"samp15.dgn", "samp27.dgn", "samp7.dgn"};

TEST_F(KrtviewPanZoom, APanShowsWhatAFreshRenderOfTheMovedAreaShows) {
  for (const char* name : kDesigns) {
    const std::string design = krt::test::TestDataFile(std::string("dgn-v7/") + name);
    if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/" << name;
    double r0[4];
    ASSERT_TRUE(FittedArea(design, r0)) << name;
    // Pixels per design unit: an area 8000 units wide gives 0.1, so 137 pixels are 1370 units.
    const double sx = kWidth / (r0[2] - r0[0]), sy = kHeight / (r0[3] - r0[1]);
    // The content moves left by 137 and up by -61 pixels: the window right by 137, up by 61.
    const double moved[4] = {r0[0] + 137 / sx, r0[1] + 61 / sy, r0[2] + 137 / sx, r0[3] + 61 / sy};
    // Both areas have the same size and differ by whole pixels, so the ink can be compared without
    // widening it first.
    const Ink panned = Render(design, r0, "--pan 137,-61");
    const Ink fresh = Render(design, moved, "");
    ASSERT_EQ(panned.on.size(), fresh.on.size()) << name;
    // Two blank pictures would meet the 97 percent check below with 0 of 0.
    ASSERT_GT(Count(fresh), 100) << name;
    const krt::test::InkMatch m = krt::test::MatchInk(fresh, panned);
    EXPECT_GE(m.same, 0.97 * m.fresh) << name << ": " << m.same << " of " << m.fresh;
    EXPECT_EQ(m.beyond, 0) << name << ": ink more than a pixel from the fresh render";
  }
}

TEST_F(KrtviewPanZoom, AZoomByTwoShowsWhatAFreshRenderOfTheNarrowerAreaShows) {
  for (const char* name : kDesigns) {
    const std::string design = krt::test::TestDataFile(std::string("dgn-v7/") + name);
    if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/" << name;
    double r0[4];
    ASSERT_TRUE(FittedArea(design, r0)) << name;
    const double cx = (r0[0] + r0[2]) / 2, cy = (r0[1] + r0[3]) / 2;
    // A quarter of the extent on either side of the centre leaves half of it: 800 units wide gives
    // 200 each way, 400 in all.
    const double hw = (r0[2] - r0[0]) / 4, hh = (r0[3] - r0[1]) / 4;
    const double narrower[4] = {cx - hw, cy - hh, cx + hw, cy + hh};
    const Ink zoomed = Dilated(Render(design, r0, "--zoom 2"));
    const Ink fresh = Dilated(Render(design, narrower, ""));
    ASSERT_EQ(zoomed.on.size(), fresh.on.size()) << name;
    int both = 0, either = 0;
    for (size_t i = 0; i < fresh.on.size(); ++i) {
      both += fresh.on[i] && zoomed.on[i];
      either += fresh.on[i] || zoomed.on[i];
    }
    // Also keeps the division below from having a zero divisor.
    ASSERT_GT(either, 100) << name;
    // Ink in both pictures over ink in either: 900 of 1000 passes, 700 of 1000 does not.
    EXPECT_GE(static_cast<double>(both) / either, 0.8) << name << ": IoU " << both << "/" << either;
  }
}

}  // namespace
