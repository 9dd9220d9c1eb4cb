// Reads a Hershey face in the .jhf form: each glyph a number (5 columns), a count of coordinate
// pairs with the bounds among them (3 columns), the left and right bounds, then the pairs, each
// coordinate a letter whose distance from 'R' is the value; " R" lifts the pen. y grows
// downwards. A glyph may run on over several lines.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "resources/fonts/font_source.h"

namespace font_image {
namespace {

constexpr int kFirstCode = 32, kLastCode = 126;
// Hershey coordinates are small whole numbers; the font's units are that many times finer, so
// that scaling the capitals to the cell keeps their shape.
constexpr int kUnitsPerHersheyUnit = 4;

struct RawGlyph {
  int left = 0, right = 0;
  std::vector<Stroke> strokes;  // Hershey coordinates, y down
};

std::vector<RawGlyph> ReadGlyphs(const std::string& path) {
  std::ifstream in(path);
  if (!in) Fail("cannot open " + path, 0);
  std::vector<RawGlyph> glyphs;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.find_first_not_of(" \r") == std::string::npos) continue;
    if (line.size() < 10) Fail(path + ": a glyph line too short", n);
    int pairs = 0;
    try {
      pairs = std::stoi(line.substr(5, 3));
    } catch (...) {
      Fail(path + ": no pair count", n);
    }
    if (pairs < 1 || pairs > 1000) Fail(path + ": a pair count out of range", n);
    std::string data = line.substr(8);
    // The pairs go on over the next lines until all are read.
    while (data.size() < static_cast<size_t>(2 * pairs) && std::getline(in, line)) {
      ++n;
      data += line;
    }
    while (!data.empty() && (data.back() == '\r' || data.back() == '\n')) data.pop_back();
    if (data.size() < static_cast<size_t>(2 * pairs)) Fail(path + ": a glyph cut short", n);
    RawGlyph g;
    g.left = data[0] - 'R';
    g.right = data[1] - 'R';
    Stroke s;
    for (int i = 1; i < pairs; ++i) {
      const char a = data[2 * i], b = data[2 * i + 1];
      if (a == ' ' && b == 'R') {
        if (s.size() >= 2) g.strokes.push_back(s);
        s.clear();
        continue;
      }
      s.push_back({a - 'R', b - 'R'});
    }
    if (s.size() >= 2) g.strokes.push_back(s);
    glyphs.push_back(std::move(g));
  }
  return glyphs;
}

}  // namespace

Font ReadHersheyFace(const std::string& path, int number, const std::string& name) {
  const std::vector<RawGlyph> raw = ReadGlyphs(path);
  if (raw.size() < static_cast<size_t>(kLastCode - kFirstCode + 1)) Fail(path + ": fewer than 95 glyphs", 0);
  // The baseline is the bottom of the capital H; its top is the cell's height.
  const RawGlyph& h = raw['H' - kFirstCode];
  int top = INT_MAX, base = INT_MIN;
  for (const Stroke& s : h.strokes)
    for (auto [x, y] : s) top = std::min(top, y), base = std::max(base, y);
  if (h.strokes.empty() || base <= top) Fail(path + ": no capital H to scale by", 0);
  // Ink starts at x = 0 in every glyph, as in the built-in font: a text's origin is where its
  // first stroke begins, and its measured width ends at its last glyph's ink.
  auto ink_left = [](const RawGlyph& r) {
    int left = INT_MAX;
    for (const Stroke& s : r.strokes)
      for (auto [x, y] : s) left = std::min(left, x);
    return left == INT_MAX ? r.left : left;
  };
  // Widths as the built-in font's: its letters and digits advance 0.9 of the cell on average,
  // and a design's stored text ranges were made for faces of such widths.
  constexpr double kMeanAdvance = 0.9;
  double advances = 0;
  int counted = 0;
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    if (!std::isalnum(code)) continue;
    const RawGlyph& r = raw[static_cast<size_t>(code - kFirstCode)];
    advances += r.right - ink_left(r);
    ++counted;
  }
  const double cell = base - top;
  if (!(advances > 0)) Fail(path + ": no letters to measure", 0);
  const double x_scale = kMeanAdvance * cell * counted / advances * kUnitsPerHersheyUnit;
  auto x_units = [&](double hershey) { return static_cast<int>(std::lround(hershey * x_scale)); };
  Font f;
  f.number = number;
  f.name = name;
  f.units = (base - top) * kUnitsPerHersheyUnit;
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    const RawGlyph& r = raw[static_cast<size_t>(code - kFirstCode)];
    const int left = ink_left(r);
    Glyph g;
    int ink_right = 0;
    for (const Stroke& s : r.strokes) {
      Stroke t;
      for (auto [x, y] : s) {
        const int fx = x_units(x - left), fy = (base - y) * kUnitsPerHersheyUnit;
        ink_right = std::max(ink_right, fx);
        t.push_back({fx, fy});
      }
      g.strokes.push_back(std::move(t));
    }
    g.advance = std::max(x_units(r.right - left), ink_right);
    g.last = g.strokes.empty() ? g.advance : ink_right;
    f.glyphs[code] = std::move(g);
  }
  return f;
}

}  // namespace font_image
