// krtview --png of tag.dgn around its two dimensions against the same render of a copy whose
// dimensions are marked deleted: every pixel that differs is the dimensions' own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/dimensions/dimension_fixture.h"
#include "tests/support/design_builder.h"
#include "tests/support/png_reader.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Word offsets of the two dimension elements in tag.dgn. They hold for that file's exact contents:
// the test sets the deleted bit at them and reads ranges and points relative to them.
constexpr size_t kDimensionWords[] = {44715, 44849};
// An area of the window's shape, so that it fills the picture: 1,250 UORs a pixel.
constexpr double kX0 = 400880000, kY1 = -1563100000, kUorsPerPixel = 1250;
// At 1,250 UORs a pixel the picture covers 1,280,000 by 960,000 UORs.
constexpr int kWidth = 1024, kHeight = 768;

// word counts 16-bit words, not bytes. Each byte goes through uint8_t first, because a plain char
// of 0x80 or more could be negative and would spoil the higher bits. The bytes 10 27 00 00 in hex
// give 10,000.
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
  // The words 0x8000, 0x2710 join to 0x80002710, and flipping the top bit leaves 10,000.
  return static_cast<int32_t>((w(word) << 16 | w(word + 1)) ^ 0x80000000u);
}

// Px and Py turn UORs into pixels of the picture that Render makes, with fractions kept. A point
// 125,000 right of kX0 is at column 100. Rows grow downwards from kY1, so a higher y gives a
// smaller row.
double Px(double x) { return (x - kX0) / kUorsPerPixel; }
double Py(double y) { return (kY1 - y) / kUorsPerPixel; }

// krtview's picture of the area (low x, low y, high x, high y in UORs) at 1024 x 768.
std::vector<uint8_t> RenderArea(const std::string& design, const std::string& png, const std::string& area) {
  // A picture left by an earlier run must not stand in for one that this run failed to write.
  fs::remove(png);
  // The error output is thrown away, so a sanitizer's report can only be seen through the exit
  // status. The options give such a run a status other than 0, and halt_on_error stops at the
  // first undefined behaviour instead of going on to a normal exit.
  const std::string command = "env -u DISPLAY ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=halt_on_error=1:exitcode=87 '" +
                              std::string(KRTVIEW_PATH) + "' '" + design + "' --png '" + png + "' --area " +
                              area + " 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  EXPECT_TRUE(krt::test::ReadPng(png, &w, &h, &rgb));
  // No size is passed on the command line. The tests index the pixels with kWidth and kHeight, so
  // the picture must have just this size.
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  return rgb;
}

// The casts matter: to_string of a double would add decimals. The area comes out as
// 400880000,-1564060000,402160000,-1563100000.
std::vector<uint8_t> Render(const std::string& design, const std::string& png) {
  const std::string area = std::to_string(static_cast<long long>(kX0)) + "," +
                           std::to_string(static_cast<long long>(kY1 - kHeight * kUorsPerPixel)) + "," +
                           std::to_string(static_cast<long long>(kX0 + kWidth * kUorsPerPixel)) + "," +
                           std::to_string(static_cast<long long>(kY1));
  return RenderArea(design, png, area);
}

TEST(KrtviewDimensions, TagDesignDimensionsAreDrawnWhereTheirBytesPutThem) {
  const std::string source = krt::test::TestDataFile("dgn-v7/tag.dgn");
  if (source.empty()) GTEST_SKIP() << "shared test data absent: dgn-v7/tag.dgn";
  std::ifstream in(source, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The ranges and points are read within 100 words of each element's start, so this one check
  // covers the reads below.
  ASSERT_GT(bytes.size(), 2 * (kDimensionWords[1] + 100));
  const fs::path dir = krt::test::ScratchDir();
  const std::string with = (dir / "tag_with_dimensions.dgn").string();
  const std::string without = (dir / "tag_without_dimensions.dgn").string();
  std::ofstream(with, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::vector<char> deleted = bytes;
  // Words are stored low byte first, so byte 2 * at + 1 is the high half of the element's first
  // word, and its top bit marks it deleted. No other byte changes, which is why any difference
  // between the pictures comes from the dimensions.
  for (size_t at : kDimensionWords) deleted[2 * at + 1] = static_cast<char>(deleted[2 * at + 1] | 0x80);
  std::ofstream(without, std::ios::binary).write(deleted.data(), static_cast<std::streamsize>(deleted.size()));

  const std::vector<uint8_t> a = Render(with, (dir / "tag_with_dimensions.png").string());
  const std::vector<uint8_t> b = Render(without, (dir / "tag_without_dimensions.png").string());
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 3u * kWidth * kHeight);
  // A place outside the picture counts as no difference, so near may look past the edges without a
  // check of its own.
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
        // The range holds low x at word 2, low y at 4, high x at 8 and high y at 10. Since rows
        // run downwards, the high y gives the upper row y0 and the low y the lower row y1. Three
        // pixels of slack allow for rounding.
        const double x0 = Px(RangeValue(bytes, at + 2)), x1 = Px(RangeValue(bytes, at + 8));
        const double y0 = Py(RangeValue(bytes, at + 10)), y1 = Py(RangeValue(bytes, at + 4));
        inside |= u >= x0 - 3 && u <= x1 + 3 && v >= y0 - 3 && v <= y1 + 3;
      }
      outside += !inside;
    }
  // Two equal pictures would have nothing outside the ranges either, so a real amount of change is
  // required first.
  EXPECT_GT(changed, 1000);
  EXPECT_EQ(outside, 0);

  for (size_t at : kDimensionWords) {
    SCOPED_TRACE(at);
    const size_t p0 = at + 68, p1 = at + 78;
    const double xa = LongLowFirst(bytes, p0), xb = LongLowFirst(bytes, p1);
    const double ya = LongLowFirst(bytes, p0 + 2), yb = LongLowFirst(bytes, p1 + 2);
    // The dimension line's height is stored as an offset from the first point, six words into that
    // point's record.
    const double line = ya + LongLowFirst(bytes, p0 + 6);
    // The dimension line's row, over most of its length (the text gap and what lies past the
    // picture's edge aside).
    int columns = 0, inked = 0;
    for (double x = std::min(xa, xb); x <= std::max(xa, xb); x += kUorsPerPixel) {
      if (Px(x) < 0 || Px(x) >= kWidth) continue;
      ++columns;
      inked += near(Px(x), Py(line));
    }
    // Much of the line may lie beyond the picture, so the share below is only judged over more
    // than 100 columns.
    ASSERT_GT(columns, 100);
    // The share is 0.8 rather than all because the line breaks for its text.
    EXPECT_GT(inked, 0.8 * columns) << inked << " of " << columns;
    // The extension lines, from 3,000 above each point to 3,000 above the line.
    for (const double x : {xa, xb}) {
      if (Px(x) < 0 || Px(x) >= kWidth) continue;
      const double y = x == xa ? ya : yb;
      int rows = 0, hits = 0;
      // Steps one pixel at a time, counting the row and its hit together, and allows a single
      // miss. The start of 3,000 above the point is 2.4 pixels.
      for (double yy = y + 3000; yy <= line + 3000; yy += kUorsPerPixel) ++rows, hits += near(Px(x), Py(yy));
      EXPECT_GE(hits, rows - 1) << "extension line at x " << x;
    }
  }
}


// One dimension of each kind that has a stroker of its own, in a plane design of one UOR a
// master unit, drawn at 2.56 pixels a unit: each leaves its ink inside its own box.
TEST(KrtviewDimensions, AngularRadialOrdinateAndCentreMarkDimensionsDraw) {
  using krt::test::Dim;
  using krt::test::Pt;
  // box is in design units, not pixels, and says where this dimension's ink may fall.
  struct Placed {
    const char* name;
    Dim dim;
    double box[4];  // low x, low y, high x, high y
  };
  auto make = [](int kind, std::vector<Pt> points, int32_t centre = 0) {
    Dim d;
    d.kind = kind;
    d.points = std::move(points);
    d.centerSize = centre;
    d.flags54 = 0x0200 | 1 << 3;
    return d;
  };
  const std::vector<Placed> placed = {
      {"angle", make(5, {{20, 20, 0}, {50, 20, 30}, {35, 46, 30}}), {15, 15, 95, 90}},
      {"radius", make(11, {{200, 50, 0}, {230, 50, 0}, {260, 100, 0}}), {205, 55, 300, 110}},
      {"diameter", make(18, {{200, 180, 0}, {230, 180, 0}, {260, 230, 0}}), {165, 145, 300, 240}},
      {"centre mark", make(19, {{330, 60, 0}, {350, 60, 0}}, -5), {305, 35, 355, 85}},
      {"ordinate", make(16, {{40, 150, 60}, {60, 190, 10}, {80, 120, 10}}), {30, 110, 125, 200}},
  };
  krt::test::DesignBuilder with, without;
  // Both designs get the same units and the same elements, and differ only in the deleted marks,
  // as with the tag design above.
  for (auto* b : {&with, &without}) b->WorkingUnits(1, 1, "mu", "su");
  for (const Placed& p : placed) {
    with.Element(krt::test::DimensionSpec(p.dim));
    krt::test::ElementSpec deleted = krt::test::DimensionSpec(p.dim);
    deleted.deleted = true;
    without.Element(deleted);
  }
  // The end word has to be added after the last element and before the file is written.
  with.EndWord();
  without.EndWord();
  const fs::path dir = krt::test::ScratchDir();
  const std::string a_path = with.WriteTo("kinds_with.dgn");
  const std::string b_path = without.WriteTo("kinds_without.dgn");
  auto render = [&](const std::string& design, const std::string& png) {
    // 400 by 300 units has the same 4 to 3 shape as 1024 by 768, so one scale serves both
    // directions.
    return RenderArea(design, png, "-20,-20,380,280");
  };
  const std::vector<uint8_t> a = render(a_path, (dir / "kinds_with.png").string());
  const std::vector<uint8_t> b = render(b_path, (dir / "kinds_without.png").string());
  ASSERT_EQ(a.size(), 3u * kWidth * kHeight);
  ASSERT_EQ(a.size(), b.size());
  const double scale = kWidth / 400.0;
  // These two repeat the area's corners, -20 on the left and 280 at the top, so they must change
  // along with it. The x of 15 falls at 35 * 2.56 = 89.6.
  auto u_of = [&](double x) { return (x + 20) * scale; };
  auto v_of = [&](double y) { return (280 - y) * scale; };
  int outside = 0;
  std::vector<int> inked(placed.size(), 0);
  for (int v = 0; v < kHeight; ++v)
    for (int u = 0; u < kWidth; ++u) {
      const size_t i = 3 * (static_cast<size_t>(v) * kWidth + u);
      if (a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2]) continue;
      bool in_box = false;
      for (size_t k = 0; k < placed.size(); ++k) {
        const double* box = placed[k].box;
        // box[3], the high y, is the upper row, so it is the lower bound for v. The boxes do not
        // overlap, so a pixel is counted for one dimension at most.
        if (u >= u_of(box[0]) && u <= u_of(box[2]) && v >= v_of(box[3]) && v <= v_of(box[1])) {
          ++inked[k];
          in_box = true;
        }
      }
      outside += !in_box;
    }
  // Counting per box names the kind that drew too little, which a total would hide behind the
  // others.
  for (size_t k = 0; k < placed.size(); ++k) EXPECT_GT(inked[k], 80) << placed[k].name;
  EXPECT_EQ(outside, 0);
}

// Place Dimension through the control's members in a writable copy: the new element's words
// as the file holds them.
TEST(KrtviewDimensions, PlaceDimensionWritesALinearDimension) {
  KRT_REQUIRE_TESTDATA(original, "dgn-v7/smalltest.dgn");
  const fs::path folder = fs::temp_directory_path() / ("krtview-dimension-" + std::to_string(::getpid()));
  // copy_file below is called without leave to overwrite and would throw on a copy left from
  // before.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path copy = folder / "smalltest.dgn";
  fs::copy_file(original, copy);
  // The copy may take over read-only permissions from the original, and the script has to write to
  // it.
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  const std::string script = "DesignFile = \"" + copy.string() +
                             "\"\nDesignFileFunction = 4\nPlace = 20\nSendKeyin \"xy=1,1\"\n"
                             "SendKeyin \"xy=1,2\"\nSendKeyin \"xy=6,1\"\nSendReset\nDesignFileFunction = 2\n";
  const fs::path script_path = folder / "calls.txt";
  std::ofstream(script_path, std::ios::binary) << script;
  const std::string command = "env -u DISPLAY KRT_CONFIG_HOME='" + folder.string() + "' '" +
                              std::string(KRTVIEW_PATH) + "' --script '" + script_path.string() + "' --allow '" +
                              folder.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(copy, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes are in memory by now, so the folder is removed before the first check that could end
  // the test.
  fs::remove_all(folder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The word where this design's end word stood before the placement. The new element starts
  // there, and the lambdas below count from it.
  constexpr size_t kOldEnd = 5212;
  ASSERT_GT(bytes.size(), 2 * (kOldEnd + 90));
  auto word = [&](size_t i) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * (kOldEnd + i)]) |
                                 static_cast<uint8_t>(bytes[2 * (kOldEnd + i) + 1]) << 8);
  };
  auto at = [&](size_t i) { return LongLowFirst(bytes, kOldEnd + i); };
  EXPECT_EQ(word(0) >> 8, 0x21);
  // 86 words follow the first two, which makes the element 88 words long and puts the end word at
  // 88.
  EXPECT_EQ(word(1), 86);
  EXPECT_EQ(word(15), 72);
  EXPECT_EQ(word(22), 0);
  EXPECT_EQ(word(23), 0x0106);
  EXPECT_EQ(word(24), 0x0200);
  EXPECT_EQ(word(35), 0x10A1);
  EXPECT_EQ(word(58), 1);
  EXPECT_EQ(word(59), 0);
  // Keyed 1,1 and 6,1 are stored as 10,000 and 60,000, again 10,000 to a unit. The point keyed
  // between them, 1,2, is not stored as a point of its own.
  EXPECT_EQ((std::vector<int32_t>{at(68), at(70), at(72)}), (std::vector<int32_t>{10000, 10000, 0}));
  EXPECT_EQ((std::vector<int32_t>{at(78), at(80), at(82)}), (std::vector<int32_t>{60000, 10000, 0}));
  // That point shows up here instead: it lies one unit above the first, so the line's offset, six
  // words into the first point's record, is 10,000.
  EXPECT_EQ(at(74), 10000);
  EXPECT_EQ(word(77), 0x0080);
  EXPECT_GT(at(84), 0);
  EXPECT_LT(at(84), 25000);
  EXPECT_EQ(word(88), 0xFFFF) << "the end word follows the one new element";
}

}  // namespace
