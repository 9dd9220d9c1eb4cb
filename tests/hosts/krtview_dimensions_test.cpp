// krtview --png of tag.dgn around its two dimensions against the same render of a copy whose
// dimensions are marked deleted: every pixel that differs is the dimensions' own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kDimensionWords[] = {44715, 44849};
// An area of the window's shape, so that it fills the picture: 1,250 UORs a pixel.
constexpr double kX0 = 400880000, kY1 = -1563100000, kUorsPerPixel = 1250;
constexpr int kWidth = 1024, kHeight = 768;

int32_t LongLowFirst(const std::vector<char>& bytes, size_t word) {
  auto w = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  };
  return static_cast<int32_t>(w(word + 1) << 16 | w(word));
}
// The range block stores high word first, sign bit flipped.
int32_t RangeValue(const std::vector<char>& bytes, size_t word) {
  auto w = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  };
  return static_cast<int32_t>((w(word) << 16 | w(word + 1)) ^ 0x80000000u);
}

double Px(double x) { return (x - kX0) / kUorsPerPixel; }
double Py(double y) { return (kY1 - y) / kUorsPerPixel; }

std::vector<uint8_t> Render(const std::string& design, const std::string& png) {
  fs::remove(png);
  const std::string area = std::to_string(static_cast<long long>(kX0)) + "," +
                           std::to_string(static_cast<long long>(kY1 - kHeight * kUorsPerPixel)) + "," +
                           std::to_string(static_cast<long long>(kX0 + kWidth * kUorsPerPixel)) + "," +
                           std::to_string(static_cast<long long>(kY1));
  const std::string command = "env -u DISPLAY ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=87 '" +
                              std::string(KRTVIEW_PATH) + "' '" + design + "' --png '" + png + "' --area " +
                              area + " 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  EXPECT_TRUE(krt::test::ReadPng(png, &w, &h, &rgb));
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  return rgb;
}

TEST(KrtviewDimensions, TagDesignDimensionsAreDrawnWhereTheirBytesPutThem) {
  const std::string source = krt::test::TestDataFile("dgn-v7/tag.dgn");
  if (source.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/tag.dgn";
  std::ifstream in(source, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 2 * (kDimensionWords[1] + 100));
  const fs::path dir = krt::test::ScratchDir();
  const std::string with = (dir / "tag_with_dimensions.dgn").string();
  const std::string without = (dir / "tag_without_dimensions.dgn").string();
  std::ofstream(with, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::vector<char> deleted = bytes;
  for (size_t at : kDimensionWords) deleted[2 * at + 1] = static_cast<char>(deleted[2 * at + 1] | 0x80);
  std::ofstream(without, std::ios::binary).write(deleted.data(), static_cast<std::streamsize>(deleted.size()));

  const std::vector<uint8_t> a = Render(with, (dir / "tag_with_dimensions.png").string());
  const std::vector<uint8_t> b = Render(without, (dir / "tag_without_dimensions.png").string());
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 3u * kWidth * kHeight);
  auto differs = [&](int u, int v) {
    if (u < 0 || v < 0 || u >= kWidth || v >= kHeight) return false;
    const size_t i = 3 * (static_cast<size_t>(v) * kWidth + u);
    return a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
  };
  // Within a pixel or two of (u, v): lines land on their rounded pixel.
  auto near = [&](double u, double v) {
    for (int dv = -2; dv <= 2; ++dv)
      for (int du = -2; du <= 2; ++du)
        if (differs(static_cast<int>(std::lround(u)) + du, static_cast<int>(std::lround(v)) + dv)) return true;
    return false;
  };

  // Every differing pixel lies inside one of the dimensions' stored ranges.
  int changed = 0, outside = 0;
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u) {
      if (!differs(u, v)) continue;
      ++changed;
      bool inside = false;
      for (size_t at : kDimensionWords) {
        const double x0 = Px(RangeValue(bytes, at + 2)), x1 = Px(RangeValue(bytes, at + 8));
        const double y0 = Py(RangeValue(bytes, at + 10)), y1 = Py(RangeValue(bytes, at + 4));
        inside |= u >= x0 - 3 && u <= x1 + 3 && v >= y0 - 3 && v <= y1 + 3;
      }
      outside += !inside;
    }
  EXPECT_GT(changed, 1000);
  EXPECT_EQ(outside, 0);

  for (size_t at : kDimensionWords) {
    SCOPED_TRACE(at);
    const size_t p0 = at + 68, p1 = at + 78;
    const double xa = LongLowFirst(bytes, p0), xb = LongLowFirst(bytes, p1);
    const double ya = LongLowFirst(bytes, p0 + 2), yb = LongLowFirst(bytes, p1 + 2);
    const double line = ya + LongLowFirst(bytes, p0 + 6);
    // The dimension line's row, over most of its length (the text gap and what lies past the
    // picture's edge aside).
    int columns = 0, inked = 0;
    for (double x = std::min(xa, xb); x <= std::max(xa, xb); x += kUorsPerPixel) {
      if (Px(x) < 0 || Px(x) >= kWidth) continue;
      ++columns;
      inked += near(Px(x), Py(line));
    }
    ASSERT_GT(columns, 100);
    EXPECT_GT(inked, 0.8 * columns) << inked << " of " << columns;
    // The extension lines, from 3,000 above each point to 3,000 above the line.
    for (const double x : {xa, xb}) {
      if (Px(x) < 0 || Px(x) >= kWidth) continue;
      const double y = x == xa ? ya : yb;
      int rows = 0, hits = 0;
      for (double yy = y + 3000; yy <= line + 3000; yy += kUorsPerPixel) ++rows, hits += near(Px(x), Py(yy));
      EXPECT_GE(hits, rows - 1) << "extension line at x " << x;
    }
  }
}

}  // namespace
