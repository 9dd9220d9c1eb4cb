// Shapes whose pattern linkage stores one or two sets of hatch lines, added to a copy of a real
// seed design: krtview draws the lines inside each shape, in the pattern's colour, at the
// pattern's spacing and angle.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/geometry/field_codecs.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using krt::test::ElementSpec;

constexpr uint16_t kPatternUserId = 32040;
constexpr int kWidth = 900, kHeight = 300;
// The area -2,000..52,000 x -5,000..13,000: 60 UORs a pixel.
constexpr double kX0 = -2000, kY1 = 13000, kUorsPerPixel = 60;

// A pattern linkage: one set in 16 words, two in 36 (header low byte 35).
std::vector<uint16_t> PatternLinkage(const std::vector<std::pair<double, double>>& sets, int colour) {
  const bool two = sets.size() == 2;
  std::vector<uint16_t> l(two ? 36 : 16, 0);
  l[0] = static_cast<uint16_t>(0x1000 | (two ? 35 : 15));
  l[1] = kPatternUserId;
  for (size_t k = 0; k < sets.size(); ++k) {
    krt::SetElementDouble(l.data(), static_cast<int>(two ? 4 + 8 * k : 4), sets[k].first);
    krt::SetElementDouble(l.data(), static_cast<int>(two ? 8 + 8 * k : 8), sets[k].second * M_PI / 180);
  }
  l[two ? 20 : 12] = static_cast<uint16_t>(colour << 8);
  return l;
}

// The seed design with the squares in place of its end word.
std::string DesignWith(const std::string& seed, const std::vector<ElementSpec>& squares, const std::string& path) {
  std::vector<uint16_t> w = krt::test::ReadFileWords(seed);
  size_t end = 0;
  while (end + 1 < w.size() && w[end] != 0xFFFF) end += w[end + 1] + 2u;
  w.resize(end);
  krt::test::DesignBuilder b;
  for (const ElementSpec& s : squares) b.Element(s);
  b.EndWord();
  // The builder starts with a header of its own; the elements after it are what is added.
  krt::test::DesignBuilder header;
  const size_t own_header = static_cast<size_t>(header.Size());
  w.insert(w.end(), b.Words().begin() + static_cast<long>(own_header), b.Words().end());
  std::ofstream out(path, std::ios::binary);
  for (uint16_t v : w) out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8));
  return path;
}

std::vector<uint8_t> Render(const std::string& design, const std::string& png) {
  fs::remove(png);
  const std::string command = "env -u DISPLAY '" + std::string(KRTVIEW_PATH) + "' '" + design + "' --png '" + png +
                              "' --size 900x300 --area -2000,-5000,52000,13000 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!krt::test::ReadPng(png, &w, &h, &rgb) || w != kWidth || h != kHeight) return {};
  return rgb;
}

int Px(double x) { return static_cast<int>(std::lround((x - kX0) / kUorsPerPixel)); }
int Py(double y) { return static_cast<int>(std::lround((kY1 - y) / kUorsPerPixel)); }

struct Picture {
  const std::vector<uint8_t>& rgb;
  const uint8_t* At(int u, int v) const { return &rgb[3 * (static_cast<size_t>(v) * kWidth + u)]; }
  bool Red(int u, int v) const { const uint8_t* p = At(u, v); return p[0] > 160 && p[1] < 100 && p[2] < 100; }
  bool Green(int u, int v) const { const uint8_t* p = At(u, v); return p[1] > 160 && p[0] < 100 && p[2] < 100; }
  bool Same(const Picture& o, int u, int v) const {
    const uint8_t *a = At(u, v), *b = o.At(u, v);
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }
};

// Runs of pixels that pass the test along a row (dv 0) or a column (du 0) between two ends.
template <typename Test>
int Runs(int u0, int v0, int du, int dv, int n, Test test) {
  int runs = 0;
  bool in = false;
  for (int i = 0; i < n; ++i) {
    const bool on = test(u0 + du * i, v0 + dv * i);
    runs += on && !in;
    in = on;
  }
  return runs;
}

TEST(HatchPatternDrawing, PatternSetsDrawTheirLinesInsideTheirShapes) {
  KRT_REQUIRE_TESTDATA(seed, "dgn-v7/seed_2d.dgn");
  const fs::path dir = fs::path(krt::test::ScratchDir()) / "hatch patterns";
  fs::create_directories(dir);
  ElementSpec single = krt::test::SquareAt(0, 0, 10000, 1, -1, 0, 1, false);
  single.linkages = PatternLinkage({{1000, 45}}, 3);
  ElementSpec cross = krt::test::SquareAt(20000, 0, 10000, 1, -1, 0, 1, false);
  cross.linkages = PatternLinkage({{1000, 0}, {2000, 90}}, 2);
  const ElementSpec plain = krt::test::SquareAt(40000, 0, 10000, 1, -1, 0, 1, false);
  const std::string patterned = DesignWith(seed, {single, cross, plain}, (dir / "patterned.dgn").string());
  const std::string bare = DesignWith(seed,
                                      {krt::test::SquareAt(0, 0, 10000, 1, -1, 0, 1, false),
                                       krt::test::SquareAt(20000, 0, 10000, 1, -1, 0, 1, false), plain},
                                      (dir / "bare.dgn").string());
  const std::vector<uint8_t> a = Render(patterned, (dir / "patterned.png").string());
  const std::vector<uint8_t> b = Render(bare, (dir / "bare.png").string());
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  const Picture p{a}, q{b};

  // One set at 45 degrees, 1,000 apart: 10,000 / (1,000 x sqrt 2) lines cross the middle row.
  const int middle = Py(5000);
  const int red = Runs(Px(0) + 2, middle, 1, 0, Px(10000) - Px(0) - 3, [&](int u, int v) { return p.Red(u, v); });
  EXPECT_NEAR(red, 7, 1);
  int red_outside = 0;
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u)
      red_outside += p.Red(u, v) && (u < Px(0) - 1 || u > Px(10000) + 1 || v < Py(10000) - 1 || v > Py(0) + 1);
  EXPECT_EQ(red_outside, 0);

  // The cross hatch: lines 1,000 apart along x, 2,000 apart along y.
  const int column = Px(25000);
  const int across = Runs(column, Py(10000) + 2, 0, 1, Py(0) - Py(10000) - 3, [&](int u, int v) { return p.Green(u, v); });
  EXPECT_GE(across, 9);
  EXPECT_LE(across, 11);
  // Between two of the lines along x, not on the one at the middle.
  const int down = Runs(Px(20000) + 2, Py(5500), 1, 0, Px(30000) - Px(20000) - 3, [&](int u, int v) { return p.Green(u, v); });
  EXPECT_GE(down, 4);
  EXPECT_LE(down, 6);

  // Outside the two patterned squares the pictures are the same: the plain square is empty
  // inside and draws as it did.
  int changed = 0;
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u) {
      const bool in_patterned = v >= Py(10000) - 1 && v <= Py(0) + 1 &&
                                ((u >= Px(0) - 1 && u <= Px(10000) + 1) || (u >= Px(20000) - 1 && u <= Px(30000) + 1));
      changed += !in_patterned && !p.Same(q, u, v);
    }
  EXPECT_EQ(changed, 0);
  const uint8_t* background = p.At(0, 0);
  int inside_plain = 0;
  for (int v = Py(10000) + 3; v < Py(0) - 2; ++v)
    for (int u = Px(40000) + 3; u < Px(50000) - 2; ++u) {
      const uint8_t* c = p.At(u, v);
      inside_plain += c[0] != background[0] || c[1] != background[1] || c[2] != background[2];
    }
  EXPECT_EQ(inside_plain, 0);
}

}  // namespace
