// krtview --truetype over smalltest.dgn: its "Demo Text" in font 3, mapped to DejaVu Sans through
// the control, is drawn with the face on its stored origin's baseline, against a copy whose text is
// blanks and the vector font's own picture.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 400, kHeight = 300;
// The text's stored origin and height in design units, and an area of the window's proportion
// around it: 350 units a pixel.
constexpr double kOriginX = 7365, kOriginY = 42198, kTextHeight = 10000;
// The spans are 140,000 by 105,000 units, which over 400 by 300 pixels give 350 units on both
// axes. A change to the area or the picture size must keep that ratio and kUnitsPerPixel in step.
constexpr double kArea[4] = {kOriginX - 20000, kOriginY - 52500, kOriginX + 120000, kOriginY + 52500};
constexpr double kUnitsPerPixel = 350;

// An exit code of -1 means the program did not exit by itself, and an empty rgb means there was no
// PNG or one of the wrong size; the tests check for both.
struct Picture {
  int exit_code = -1;
  std::string err;
  std::vector<uint8_t> rgb;
};

class KrtviewTrueType : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side out of each other's folder. Render
  // also names this folder as KRT_CONFIG_HOME, so the settings come from there and not from the
  // user's own.
  void SetUp() override {
    folder_ = fs::path(krt::test::ScratchDir()) / ("truetype-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The text in more is pasted into the shell command as it stands, so it can hold several options
  // but must bring its own quotes.
  Picture Render(const fs::path& design, const std::string& more) {
    const fs::path png = folder_ / "picture.png", err = folder_ / "err";
    fs::remove(png);
    char area[160];
    std::snprintf(area, sizeof area, "%.0f,%.0f,%.0f,%.0f", kArea[0], kArea[1], kArea[2], kArea[3]);
    // Suppression notes from the leak sanitizer are turned off because stderr is kept and one test
    // expects it to be empty.
    const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder_.string() +
                                "' ASAN_OPTIONS=exitcode=86 LSAN_OPTIONS=print_suppressions=0 '" + std::string(KRTVIEW_PATH) + "' '" +
                                design.string() + "' --png '" + png.string() + "' --size " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) + " --area " + area + " " +
                                more + " 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Picture p;
    p.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.err = krt::test::ReadWholeFile(err.string());
    int w = 0, h = 0;
    if (!krt::test::ReadPng(png.string(), &w, &h, &p.rgb) || w != kWidth || h != kHeight) p.rgb.clear();
    return p;
  }

  // A copy of the design whose "Demo Text" is nine blanks, beside it; empty when it has none.
  fs::path BlankCopy(const std::string& original) {
    // The blanks take exactly the nine bytes of the text, so the file's length and the position of
    // everything after it stay the same, and the pictures can differ only where the text was.
    std::string bytes = krt::test::ReadWholeFile(original);
    const size_t at = bytes.find("Demo Text");
    if (at == std::string::npos) return {};
    bytes.replace(at, 9, std::string(9, ' '));
    const fs::path blank = folder_ / "blank.dgn";
    std::ofstream(blank, std::ios::binary) << bytes;
    return blank;
  }

  fs::path folder_;
};

TEST_F(KrtviewTrueType, AMappedFontDrawsTheTextWithTheFaceOnItsBaseline) {
  const std::string original = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  if (original.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  const fs::path design = original, blank = BlankCopy(original);
  ASSERT_FALSE(blank.empty());

  // The inner quotes keep the face name, which has spaces, in one shell argument.
  const std::string mapping = "--truetype '3=DejaVu Sans'";
  const Picture face = Render(design, mapping);
  const Picture without = Render(blank, mapping);
  // With no mapping the same text is drawn in the vector font, which shows below that the mapping
  // changed the letters.
  const Picture vector = Render(design, "");
  ASSERT_EQ(face.exit_code, 0) << face.err;
  EXPECT_EQ(face.err, "") << "an installed face is not reported";
  ASSERT_FALSE(face.rgb.empty());
  ASSERT_EQ(without.rgb.size(), face.rgb.size());
  ASSERT_EQ(vector.rgb.size(), face.rgb.size());

  // The text's own pixels: where the face's picture differs from the blank copy's.
  int left = kWidth, top = kHeight, bottom = -1, count = 0, unlike_vector = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = 3 * (static_cast<size_t>(y) * kWidth + x);
      // Pixels equal to the blank copy's are background or other elements; the rest widen the
      // bounds, which start at opposite extremes so that the first hit sets them.
      if (std::equal(&face.rgb[i], &face.rgb[i] + 3, &without.rgb[i])) continue;
      ++count;
      left = std::min(left, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      unlike_vector += !std::equal(&face.rgb[i], &face.rgb[i] + 3, &vector.rgb[i]);
    }
  ASSERT_GT(count, 50) << "the text is drawn";
  // Some pixels of the two fonts may agree, so only more than a quarter must differ: of 400 text
  // pixels, at least 101.
  EXPECT_GT(unlike_vector, count / 4) << "with other pixels than the vector font's";
  // In pixels the text is 10000 / 350 = 28.6 high, and its origin lies at column 20000 / 350 =
  // 57.1 and row 52500 / 350 = 150.
  const double height = kTextHeight / kUnitsPerPixel;
  const double origin_column = (kOriginX - kArea[0]) / kUnitsPerPixel;
  const double origin_row = (kArea[3] - kOriginY) / kUnitsPerPixel;
  // No letter of "Demo Text" goes below the baseline, so its lowest ink marks the baseline itself,
  // here between rows 147 and 153.
  EXPECT_LE(std::abs(bottom - origin_row), 3) << "its lowest ink on the origin's row";
  EXPECT_LE(std::abs(left - origin_column), height / 5) << "starting at the origin's column";
  const double tall = bottom - top + 1;
  // Capitals fill only part of the text height, so 18 to 28 rows of ink pass.
  EXPECT_GE(tall, 0.6 * height);
  EXPECT_LE(tall, 1.0 * height);
}

// The display list keeps no face's text: a zoom after the first picture must still show it.
TEST_F(KrtviewTrueType, TheTextStaysAfterTheViewIsZoomed) {
  const std::string original = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  if (original.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  const fs::path blank = BlankCopy(original);
  ASSERT_FALSE(blank.empty());
  const std::string zoomed = "--truetype '3=DejaVu Sans' --zoom 2";
  const Picture face = Render(original, zoomed), without = Render(blank, zoomed);
  ASSERT_EQ(face.exit_code, 0) << face.err;
  ASSERT_FALSE(face.rgb.empty());
  ASSERT_EQ(face.rgb.size(), without.rgb.size());
  // After the zoom the unzoomed area no longer gives pixel positions, so this counts differences
  // from the blank copy and does not ask where they are.
  int differing = 0;
  for (size_t i = 0; i < face.rgb.size(); i += 3)
    differing += !std::equal(&face.rgb[i], &face.rgb[i] + 3, &without.rgb[i]);
  EXPECT_GT(differing, 50);
}

TEST_F(KrtviewTrueType, AFaceTheSystemLacksIsSaidAndTheVectorFontStays) {
  const std::string original = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
  if (original.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/smalltest.dgn";
  const Picture mapped = Render(original, "--truetype '3=No Such Face Anywhere'");
  const Picture vector = Render(original, "");
  EXPECT_EQ(mapped.exit_code, 0);
  // Searching back from position 0 makes this a test of how stderr begins; later lines are
  // allowed.
  EXPECT_EQ(mapped.err.rfind("krtview: font 3 was not mapped to No Such Face Anywhere (-61)\n", 0), 0u) << mapped.err;
  // The pictures must agree byte for byte, so a failed mapping leaves no trace in the drawing.
  EXPECT_EQ(mapped.rgb, vector.rgb);
}

}  // namespace
