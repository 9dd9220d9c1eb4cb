// The bilevel test page of the raster benchmarks: lines of "words", short vertical and
// horizontal strokes in rows, as a scanned text page has. Rows are packed, most significant bit
// first, 1 = ink.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench_page {

inline constexpr int kPageWidth = 3200;
inline constexpr int kPageHeight = 2400;

inline void SetInk(std::vector<uint8_t>& row, int x) {
  row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

inline std::vector<std::vector<uint8_t>> PageRows() {
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> row((kPageWidth + 7) / 8);
  unsigned seed = 12345;
  for (int y = 0; y < kPageHeight; ++y) {
    std::fill(row.begin(), row.end(), 0);
    int line = y % 40;
    if (line < 24) {
      for (int x = 100; x < kPageWidth - 100; x += 14) {
        seed = seed * 1103515245u + 12345u;
        if ((x / 14 + y / 40) % 9 == 0) continue;  // word gaps
        int glyph = (seed >> 16) % 4;
        SetInk(row, x);
        SetInk(row, x + 1);
        if (glyph == 0 && (line == 0 || line == 23)) for (int k = 2; k < 10; ++k) SetInk(row, x + k);
        if (glyph == 1 && line == 12) for (int k = 2; k < 10; ++k) SetInk(row, x + k);
        if (glyph == 2) SetInk(row, x + 2 + line / 3);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace bench_page
