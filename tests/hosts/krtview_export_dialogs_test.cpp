// krtview answering the plot and TIFF export dialogs from --dialog steps: the files they write
// are read by other programs (hp2xx draws the plot, libtiff decodes the TIFF) and their ink is
// compared with krtview's own --png picture of the same view.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/hosts/ink_compare.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using krt::test::Ink;

// The helpers convert the path to a string because ReadWholeFile takes one.
std::string ReadAll(const fs::path& path) { return krt::test::ReadWholeFile(path.string()); }

// Compares whole lines, so a line that merely contains the wanted text, or has something extra
// after it, does not count.
bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// Drops the view grid's dots and crosses from a screen picture: ink whose 8-connected piece fits
// in 12 x 12 pixels (the smallest element, a letter, is larger).
Ink WithoutGrid(const Ink& in) {
  // Pixels are cleared in the copy while the search goes on reading the input, so removing one
  // piece cannot change how a later one is joined up.
  Ink out = in;
  std::vector<int> seen(in.on.size(), 0);
  std::vector<size_t> stack, piece;
  for (size_t start = 0; start < in.on.size(); ++start) {
    if (!in.on[start] || seen[start]) continue;
    // The box starts inside out, so the first pixel of the piece sets all four sides.
    int x0 = in.w, y0 = in.h, x1 = -1, y1 = -1;
    piece.clear();
    stack.assign(1, start);
    // A pixel is marked when it is pushed, not when it is popped, so neighbours that share it
    // cannot push it twice.
    seen[start] = 1;
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      piece.push_back(i);
      const int x = static_cast<int>(i % static_cast<size_t>(in.w)), y = static_cast<int>(i / static_cast<size_t>(in.w));
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= in.w || v >= in.h) continue;
          const size_t j = static_cast<size_t>(v) * static_cast<size_t>(in.w) + static_cast<size_t>(u);
          if (in.on[j] && !seen[j]) {
            seen[j] = 1;
            stack.push_back(j);
          }
        }
    }
    // The differences are one less than the size: columns 5 to 16 give 11 and are 12 pixels wide,
    // so they go, while 5 to 17 give 12 and stay. Both directions must be small, which keeps a
    // long thin line.
    if (x1 - x0 < 12 && y1 - y0 < 12)
      for (size_t i : piece) out.on[i] = 0;
  }
  return out;
}

// The ink's bounding box scaled onto a w x h grid (a cell has ink when any pixel of it has).
Ink Normalised(const Ink& in, int w, int h) {
  int x0 = in.w, y0 = in.h, x1 = -1, y1 = -1;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      if (in.on[static_cast<size_t>(y) * static_cast<size_t>(in.w) + static_cast<size_t>(x)])
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  Ink out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h), 0)};
  // x1 stays -1 when no pixel has ink, and the grid is returned blank.
  if (x1 < 0) return out;
  // Input pixels per cell. Ink in columns 100 to 499 on a grid 200 wide gives 2.0, so column 499
  // lands in cell 199; the clamp below keeps rounding from stepping past the last cell.
  const double sx = (x1 - x0 + 1.0) / w, sy = (y1 - y0 + 1.0) / h;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (in.on[static_cast<size_t>(y) * static_cast<size_t>(in.w) + static_cast<size_t>(x)]) {
        const int u = std::min(w - 1, static_cast<int>((x - x0) / sx)), v = std::min(h - 1, static_cast<int>((y - y0) / sy));
        out.on[static_cast<size_t>(v) * static_cast<size_t>(w) + static_cast<size_t>(u)] = 1;
      }
  return out;
}

// Height over width of the ink's bounding box. A blank picture gives 1.0, so the caller still gets
// a usable grid size.
double InkAspect(const Ink& in) {
  int x0 = in.w, y0 = in.h, x1 = -1, y1 = -1;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x)
      if (in.on[static_cast<size_t>(y) * static_cast<size_t>(in.w) + static_cast<size_t>(x)])
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  return x1 < 0 ? 1.0 : (y1 - y0 + 1.0) / (x1 - x0 + 1.0);
}

// Intersection over union of the two pictures' ink, each scaled from its bounding box onto the
// reference's proportions and widened by a pixel.
double InkOverlap(const Ink& reference, const Ink& other) {
  // A reference box of 400 x 300 gives a grid of 200 x 150. The lower limit of 1 keeps a row for
  // ink that is one flat line. Both pictures fill this same grid, so differences in position,
  // scale or proportions drop out of the comparison.
  const int w = 200, h = std::max(1, static_cast<int>(200 * InkAspect(reference) + 0.5));
  const Ink a = krt::test::Dilated(Normalised(reference, w, h)), b = krt::test::Dilated(Normalised(other, w, h));
  // The variable's value is put straight before the file names, so a folder needs its closing
  // slash. "a" and "b" are the widened grids that get compared, "r" is the reference before
  // scaling.
  if (const char* dump = std::getenv("KRT_INK_DUMP")) {
    for (const auto& [ink, name] : {std::pair{&a, "a"}, std::pair{&b, "b"}, std::pair{&reference, "r"}}) {
      std::ofstream f(std::string(dump) + name + ".pbm");
      f << "P1\n" << ink->w << " " << ink->h << "\n";
      for (uint8_t v : ink->on) f << int(v) << "\n";
    }
  }
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.on.size(); ++i) {
    both += a.on[i] && b.on[i];
    either += a.on[i] || b.on[i];
  }
  // Two blank pictures score 0, not 1, so an export without ink cannot pass.
  return either ? static_cast<double>(both) / static_cast<double>(either) : 0;
}

// On failure the caller's ink is left untouched.
bool PngInk(const fs::path& path, Ink* ink) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!krt::test::ReadPng(path.string(), &w, &h, &rgb)) return false;
  *ink = krt::test::InkOf(w, h, rgb);
  return true;
}

// Each test starts with a fresh folder holding a copy of the design and with the grid-free ink of
// krtview's own picture, against which the export is measured.
class KrtviewExportDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    design_ = krt::test::TestDataFile("dgn-v7/smalltest.dgn");
    if (!fs::exists(design_)) GTEST_SKIP() << "the shared test data is not here";
    // The process id keeps test processes running side by side apart. The name is set only after
    // the skip above, so TearDown has nothing to remove when the data is absent.
    folder_ = fs::temp_directory_path() / ("krtview-export-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(design_, folder_ / "smalltest.dgn");
    // The view as the script's window shows it, the reference picture of both exports.
    ASSERT_EQ(Run("'" + std::string(KRTVIEW_PATH) + "' smalltest.dgn --png view.png"), 0) << ReadAll(folder_ / "err");
    ASSERT_TRUE(PngInk(folder_ / "view.png", &screen_));
    screen_ = WithoutGrid(screen_);
  }
  void TearDown() override {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // Runs in the test's folder, so commands use bare file names. Each call overwrites "out" and
  // "err", so they must be read before the next one. The result is -1 when the shell did not exit
  // normally.
  int Run(const std::string& command) {
    const int status = std::system(("cd '" + folder_.string() + "' && env -u DISPLAY " + command + " >out 2>err").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  int RunDialogs(const std::string& script, const std::string& steps, const std::string& extra = "") {
    // The unnamed streams close at the end of their statements, so both files are complete before
    // krtview reads them.
    std::ofstream(folder_ / "s.txt") << script;
    std::ofstream(folder_ / "d.txt") << steps;
    return Run("'" + std::string(KRTVIEW_PATH) + "' smalltest.dgn --script s.txt --dialog d.txt " + extra);
  }

  std::string design_;
  fs::path folder_;
  Ink screen_;
};

TEST_F(KrtviewExportDialogs, ThePlotDialogWritesAPlotThatHp2xxDrawsLikeTheView) {
  ASSERT_EQ(RunDialogs("KrtDialogs = 8\n", "dialog \"HPGL PLOTTING PARAMETERS\"\nprint 900\nclick 10234\n"), 0)
      << ReadAll(folder_ / "err");
  const std::string out = ReadAll(folder_ / "out");
  // The name shown by the dialog is also where the plot is looked for below.
  EXPECT_TRUE(HasLine(out, "item 900 \"smalltest.000\"")) << out;
  const std::string plot = ReadAll(folder_ / "smalltest.000");
  // PU and PD are HPGL's pen up and pen down; these checks run even where hp2xx is missing.
  ASSERT_NE(plot.find("PU"), std::string::npos);
  ASSERT_NE(plot.find("PD"), std::string::npos);
  if (std::system("command -v hp2xx >/dev/null 2>&1") != 0) GTEST_SKIP() << "hp2xx is not installed (scripts/setup)";
  ASSERT_EQ(Run("hp2xx -q -m png -f plot.png smalltest.000"), 0) << ReadAll(folder_ / "err");
  Ink drawn;
  ASSERT_TRUE(PngInk(folder_ / "plot.png", &drawn));
  const double overlap = InkOverlap(screen_, drawn);
  RecordProperty("ink_overlap", std::to_string(overlap));
  EXPECT_GE(overlap, 0.6) << "hp2xx's picture of the plot against the view";
}

TEST_F(KrtviewExportDialogs, TheTiffDialogWritesAGroup4TiffOfTheTypedWidthInkedLikeTheView) {
  // The width typed here is the one expected of the TIFF below.
  ASSERT_EQ(RunDialogs("KrtDialogs = 33\n", "dialog \"Tiff Create\"\ntype 1000 \"800\"\nclick 1095\nprint 1097\n",
                       "--save-as out.tif"),
            0)
      << ReadAll(folder_ / "err");
  const std::string out = ReadAll(folder_ / "out");
  EXPECT_TRUE(HasLine(out, "item 1097 \"Complete\"")) << out;
  TIFF* t = TIFFOpen((folder_ / "out.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  uint32_t width = 0, height = 0;
  uint16_t compression = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(width, 800u);
  // Integer division drops the fraction: a 900 x 700 view would give 622 rows.
  EXPECT_EQ(height, static_cast<uint32_t>(800 * screen_.h / screen_.w)) << "the view's proportions";
  Ink written{static_cast<int>(width), static_cast<int>(height), {}};
  written.on.resize(static_cast<size_t>(width) * height);
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
  for (uint32_t y = 0; y < height; ++y) {
    // Rows are read from the top down because Group 4 codes each row against the one above it.
    ASSERT_EQ(TIFFReadScanline(t, row.data(), y, 0), 1);
    // Eight pixels share a byte, leftmost in the highest bit: x = 10 is byte 1 shifted right by 5.
    // A set bit counts as ink.
    for (uint32_t x = 0; x < width; ++x) written.on[y * width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
  }
  TIFFClose(t);
  const double overlap = InkOverlap(screen_, written);
  RecordProperty("ink_overlap", std::to_string(overlap));
  EXPECT_GE(overlap, 0.6);
}

}  // namespace
