// krtview's opening fit over real designs: the ink of every displayed element lies inside the
// window with a margin on each side, the margins of opposite sides alike (centred on both axes).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800, kHeight = 600;

// Pixels between the ink and each edge; all -1 when the picture has no ink.
struct Margins {
  int left = -1, right = -1, top = -1, bottom = -1;
  int ink = 0;
};

// The background is what the window shows where nothing is drawn: the corner pixel of a fit
// that leaves a margin.
Margins MarginsOf(int w, int h, const std::vector<uint8_t>& rgb) {
  Margins m;
  int min_x = w, max_x = -1, min_y = h, max_y = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = 3 * (static_cast<size_t>(y) * w + x);
      if (rgb[i] == rgb[0] && rgb[i + 1] == rgb[1] && rgb[i + 2] == rgb[2]) continue;
      ++m.ink;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  if (m.ink == 0) return m;
  m.left = min_x, m.right = w - 1 - max_x, m.top = min_y, m.bottom = h - 1 - max_y;
  return m;
}

struct FitCase {
  const char* file;
  int view;  // 0: the design's first open view
  // The ink's middle is the range's middle: false where the file's element ranges reach past
  // what the elements draw (a writer's test file), so only the margins are checked.
  bool centred = true;
};

class FitWhole : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitWhole, TheOpeningFitShowsTheWholeDesignCentred) {
  const FitCase c = GetParam();
  const std::string design = krt::test::TestDataFile(std::string("dgn-v7/") + c.file);
  if (design.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/" << c.file;
  const fs::path folder = fs::path(krt::test::ScratchDir()) / "fit-whole";
  fs::create_directories(folder);
  const fs::path png = folder / (fs::path(c.file).stem().string() + "-" + std::to_string(c.view) + ".png");
  fs::remove(png);
  std::string command = "env -u DISPLAY ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=87 '" +
                        std::string(KRTVIEW_PATH) + "' '" + design + "' --png '" + png.string() + "' --size " +
                        std::to_string(kWidth) + "x" + std::to_string(kHeight);
  if (c.view > 0) command += " --view " + std::to_string(c.view);
  command += " 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(krt::test::ReadPng(png.string(), &w, &h, &rgb)) << png;
  const Margins m = MarginsOf(w, h, rgb);
  ASSERT_GT(m.ink, 50) << c.file << ": the picture has no ink";
  SCOPED_TRACE(testing::Message() << c.file << " view " << c.view << ": left " << m.left << " right " << m.right
                                  << " top " << m.top << " bottom " << m.bottom);
  // Nothing touches an edge: a margin on every side.
  EXPECT_GT(m.left, 0);
  EXPECT_GT(m.right, 0);
  EXPECT_GT(m.top, 0);
  EXPECT_GT(m.bottom, 0);
  if (!c.centred) return;
  // Centred: opposite margins differ by at most 2 pixels or 5 % of the window.
  EXPECT_LE(std::abs(m.left - m.right), std::max(2, kWidth / 20));
  EXPECT_LE(std::abs(m.top - m.bottom), std::max(2, kHeight / 20));
}

INSTANTIATE_TEST_SUITE_P(RealDesigns, FitWhole,
                         ::testing::Values(FitCase{"x.dgn", 0}, FitCase{"samp15.dgn", 0},
                                           FitCase{"samp4.dgn", 2}, FitCase{"out.dgn", 2, false},
                                           FitCase{"seed3d_omni.dgn", 1}, FitCase{"seed3d_omni.dgn", 2},
                                           FitCase{"canada.dgn", 0}),
                         [](const ::testing::TestParamInfo<FitCase>& info) {
                           std::string name = fs::path(info.param.file).stem().string() + "_view" +
                                              std::to_string(info.param.view);
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
