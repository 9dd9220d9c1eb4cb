// The elements a 2D design holds on disk from a word on, read straight from its bytes: what the
// placement suites compare with what they placed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/geometry/field_codecs.h"
#include "engine/geometry/geometry_types.h"
#include "tests/support/test_files.h"

namespace krt::test {

struct DiskElement {
  int32_t word = 0;
  int type = 0;
  bool deleted = false;
  bool component = false;
  std::vector<Point3d> vertices;  // lines, line strings, shapes and curves
  double range[4] = {};           // low x, low y, high x, high y
};

// A plane point as a comparable pair.
inline std::pair<double, double> XY(const Point3d& p) { return {p.x, p.y}; }

inline std::vector<uint16_t> DiskWords(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return words;
}

// Every element from the word to the end word, components as elements of their own.
inline std::vector<DiskElement> DiskElementsFrom(const std::string& path, int32_t word) {
  const std::vector<uint16_t> w = DiskWords(path);
  std::vector<DiskElement> out;
  for (size_t at = static_cast<size_t>(word); at + 1 < w.size() && w[at] != 0xFFFF;) {
    const uint16_t* e = w.data() + at;
    const size_t length = static_cast<size_t>(e[1]) + 2;
    if (at + length > w.size() || length < 18) break;
    DiskElement d;
    d.word = static_cast<int32_t>(at);
    d.type = (e[0] >> 8) & 0x7F;
    d.deleted = (e[0] & 0x8000) != 0;
    d.component = (e[0] & 0x80) != 0;
    // The range block holds low x, y, z and high x, y, z, also in a 2D design.
    const int range_words[4] = {2, 4, 8, 10};
    for (int i = 0; i < 4; ++i) d.range[i] = GetElementRangeValue(e, range_words[i]);
    const int t = d.type;
    if (t == 3) {
      for (int i = 0; i < 2; ++i) d.vertices.push_back({double(GetElementLong(e, 18 + 4 * i)), double(GetElementLong(e, 20 + 4 * i)), 0});
    } else if ((t == 4 || t == 6 || t == 11) && length > 19) {
      const int n = e[18];
      for (int i = 0; i < n && 19 + 4 * i + 3 < static_cast<int>(length); ++i)
        d.vertices.push_back({double(GetElementLong(e, 19 + 4 * i)), double(GetElementLong(e, 21 + 4 * i)), 0});
    }
    out.push_back(d);
    at += length;
  }
  return out;
}

}  // namespace krt::test
