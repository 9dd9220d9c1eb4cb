// Writes the sample design the viewer opens when no file is named: lines, a line string, shapes,
// arcs, ellipses, a complex shape and a cell, in a few colours and weights. With --linestyles it
// writes the design of lines drawn with the user-defined style "DEMODASH" instead, whose
// definition DEMODASH.ls lies beside it.
//   krt_write_demo [--linestyles] OUT.dgn
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/geometry/field_codecs.h"
#include "tests/support/design_builder.h"
#include "tests/support/element_fixtures.h"

namespace {

using krt::test::DesignBuilder;
using krt::test::ElementSpec;

constexpr int kHeaderWords = 18;

// An element of the type with a body of that many words, which `fill` writes by element word.
template <typename Fill>
ElementSpec Make(int type, int body_words, std::array<int32_t, 6> range, int colour, int weight,
                 Fill fill, bool complex = false) {
  std::vector<uint16_t> words(kHeaderWords + body_words, 0);
  fill(words.data());
  ElementSpec s;
  s.type = type;
  s.range = range;
  s.colour = colour;
  s.weight = weight;
  s.complex = complex;
  s.body.assign(words.begin() + kHeaderWords, words.end());
  return s;
}

ElementSpec Vertices(int type, const std::vector<std::array<int32_t, 2>>& points, int colour,
                     int weight, bool complex = false) {
  std::array<int32_t, 6> range{points[0][0], points[0][1], 0, points[0][0], points[0][1], 0};
  for (const auto& p : points) {
    range[0] = std::min(range[0], p[0]), range[1] = std::min(range[1], p[1]);
    range[3] = std::max(range[3], p[0]), range[4] = std::max(range[4], p[1]);
  }
  int n = static_cast<int>(points.size());
  return Make(type, 1 + 4 * n, range, colour, weight, [&](uint16_t* e) {
    e[18] = static_cast<uint16_t>(n);
    for (int i = 0; i < n; ++i) {
      krt::SetElementLong(e, 19 + 4 * i, points[i][0]);
      krt::SetElementLong(e, 21 + 4 * i, points[i][1]);
    }
  }, complex);
}

std::array<int32_t, 6> Box(double cx, double cy, double r) {
  return {static_cast<int32_t>(cx - r), static_cast<int32_t>(cy - r), 0,
          static_cast<int32_t>(cx + r), static_cast<int32_t>(cy + r), 0};
}

ElementSpec Ellipse(double cx, double cy, double a, double b, double rotation, int colour,
                    int weight) {
  return Make(15, 18, Box(cx, cy, std::max(a, b)), colour, weight, [&](uint16_t* e) {
    krt::SetElementDouble(e, 18, a);
    krt::SetElementDouble(e, 22, b);
    krt::SetElementLong(e, 26, krt::EncodeAngle(rotation));
    krt::SetElementDouble(e, 28, cx);
    krt::SetElementDouble(e, 32, cy);
  });
}

ElementSpec Arc(double cx, double cy, double r, double start, double sweep, int colour,
                int weight, bool complex = false) {
  return Make(16, 22, Box(cx, cy, r), colour, weight, [&](uint16_t* e) {
    krt::SetElementLong(e, 18, krt::EncodeAngle(start));
    krt::SetElementLong(e, 20, krt::EncodeSweep(sweep));
    krt::SetElementDouble(e, 22, r);
    krt::SetElementDouble(e, 26, r);
    krt::SetElementLong(e, 30, 0);
    krt::SetElementDouble(e, 32, cx);
    krt::SetElementDouble(e, 36, cy);
  }, complex);
}

// A complex or cell header: word 18 holds the words of the whole group after the first 19.
int WordsOf(const ElementSpec& s) { return kHeaderWords + static_cast<int>(s.body.size()); }

void WriteDemo(DesignBuilder& b) {
  // A frame of four lines and a cross of two.
  const int32_t w = 200000, h = 150000;
  b.Line2d(0, 0, w, 0);
  b.Line2d(w, 0, w, h);
  b.Line2d(w, h, 0, h);
  b.Line2d(0, h, 0, 0);
  b.Element(Vertices(4, {{10000, 10000}, {40000, 30000}, {70000, 12000}, {100000, 40000}}, 3, 2));
  // Two shapes: a square and a triangle.
  b.Element(Vertices(6, {{120000, 10000}, {180000, 10000}, {180000, 60000}, {120000, 60000},
                         {120000, 10000}}, 1, 4));
  b.Element(Vertices(6, {{20000, 60000}, {60000, 60000}, {40000, 95000}, {20000, 60000}}, 5, 1));
  // A full circle, a short arc and two ellipses.
  b.Element(Arc(100000, 90000, 25000, 0, 360, 2, 3));
  b.Element(Arc(100000, 90000, 35000, 30, 120, 4, 1));
  b.Element(Ellipse(160000, 110000, 30000, 15000, 30, 6, 2));
  b.Element(Ellipse(45000, 125000, 20000, 10000, 0, 7, 0));

  // A complex shape: a line string closed by a half circle.
  ElementSpec side = Vertices(4, {{140000, 70000}, {140000, 90000}, {180000, 90000},
                                  {180000, 70000}}, 3, 2, true);
  ElementSpec cap = Arc(160000, 70000, 20000, 180, 180, 3, 2, true);
  ElementSpec shape;
  shape.type = 14;
  shape.range = {140000, 50000, 0, 180000, 90000, 0};
  shape.colour = 3;
  shape.body = {0, 2};
  shape.body[0] = static_cast<uint16_t>(WordsOf(shape) + WordsOf(side) + WordsOf(cap) - 19);
  b.Element(shape);
  b.Element(side);
  b.Element(cap);

  // A cell at the identity transform: a small square with its diagonals.
  ElementSpec l1 = Vertices(4, {{5000, 135000}, {25000, 135000}, {25000, 145000}, {5000, 145000},
                                {5000, 135000}}, 2, 1, true);
  ElementSpec l2 = Vertices(4, {{5000, 135000}, {25000, 145000}}, 2, 1, true);
  ElementSpec l3 = Vertices(4, {{5000, 145000}, {25000, 135000}}, 2, 1, true);
  ElementSpec cell = Make(2, 28, {5000, 135000, 0, 25000, 145000, 0}, 2, 1, [](uint16_t* e) {
    e[19] = 0x4E2A;  // a name in radix-50
    krt::SetElementLong(e, 26, 5000);
    krt::SetElementLong(e, 28, 135000);
    krt::SetElementLong(e, 30, 25000);
    krt::SetElementLong(e, 32, 145000);
    const int32_t one = static_cast<int32_t>(std::lround(krt::kCellTransformScale));
    krt::SetElementLong(e, 34, one);
    krt::SetElementLong(e, 40, one);
    krt::SetElementLong(e, 42, 15000);
    krt::SetElementLong(e, 44, 140000);
  });
  cell.body[0] = static_cast<uint16_t>(WordsOf(cell) + WordsOf(l1) + WordsOf(l2) + WordsOf(l3) - 19);
  b.Element(cell);
  b.Element(l1);
  b.Element(l2);
  b.Element(l3);
  b.EndWord();
}

// Master units of the designs: 10 sub units of 1,000 positional units each.
constexpr int32_t kMaster = 10000;

// Rows of horizontal lines 100 master units long in five colours, each carrying the linkage of
// style -1, which the design's name table calls "DEMODASH".
void WriteLineStyles(DesignBuilder& b) {
  b.Raw(krt::test::NameTableBlock({{-1, "DEMODASH"}}));
  for (int row = 0; row < 5; ++row) {
    const int32_t y = (10 + 20 * row) * kMaster, x0 = 10 * kMaster, x1 = 110 * kMaster;
    ElementSpec line = Make(3, 8, {x0, y, 0, x1, y, 0}, 1 + row, 0, [&](uint16_t* e) {
      krt::SetElementLong(e, 18, x0);
      krt::SetElementLong(e, 20, y);
      krt::SetElementLong(e, 22, x1);
      krt::SetElementLong(e, 24, y);
    });
    line.linkages = krt::test::StyleLinkage(-1);
    b.Element(line);
  }
  b.EndWord();
}

}  // namespace

int main(int argc, char** argv) {
  const bool line_styles = argc == 3 && std::string(argv[1]) == "--linestyles";
  if (argc != 2 && !line_styles) {
    std::fprintf(stderr, "usage: krt_write_demo [--linestyles] OUT.dgn\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  DesignBuilder b;
  b.WorkingUnits(10, 1000, "m", "dm");
  if (line_styles) {
    b.View(1, 0x80 | 0x8, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {120 * kMaster, 100 * kMaster, 0});
    WriteLineStyles(b);
  } else {
    b.View(1, 0x80 | 0x8, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {-10000, -10000, 0}, {220000, 170000, 0});
    WriteDemo(b);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string bytes = b.Bytes();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "krt_write_demo: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
