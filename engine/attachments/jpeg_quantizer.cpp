#include "engine/attachments/jpeg_quantizer.h"

#include <algorithm>

namespace krt {
namespace {

constexpr int kTop = 255;
// Value plus diffused error stays within [-256, 511]: the error of a pixel is at most a full
// step either way.
constexpr int kLow = -256;
constexpr int kSpan = 768;

// The j-th of n levels: 0 and 255 always, the rest equally spaced between, rounded.
int LevelValue(int j, int n) { return (j * kTop + (n - 1) / 2) / (n - 1); }
// The largest value that maps to level j: halfway to the next level, rounded.
int LevelTop(int j, int n) { return ((2 * j + 1) * kTop + (n - 1)) / (2 * (n - 1)); }

}  // namespace

bool CubeQuantizer::Begin(int components, int colours, int32_t width) {
  if ((components != 1 && components != 3) || width <= 0) return false;
  components_ = components;
  width_ = width;
  odd_row_ = false;
  // As many levels a component as the colours allow evenly, then one more for green, red,
  // blue in turn (only the one component for grey) while the product still fits.
  int root = 1;
  for (;;) {
    int64_t p = 1;
    for (int i = 0; i < components; ++i) p *= root + 1;
    if (p > colours) break;
    ++root;
  }
  if (root < 2) return false;
  int levels[3] = {root, root, root};
  int total = 1;
  for (int i = 0; i < components; ++i) total *= root;
  static const int kRgbOrder[3] = {1, 0, 2};
  for (bool grown = true; grown;) {
    grown = false;
    for (int i = 0; i < components; ++i) {
      const int c = components == 3 ? kRgbOrder[i] : i;
      const int64_t next = int64_t{total} / levels[c] * (levels[c] + 1);
      if (next > colours) break;
      ++levels[c];
      total = static_cast<int>(next);
      grown = true;
    }
  }
  colours_ = total;
  cells_.assign(static_cast<size_t>(components) * kSpan, Cell{});
  // Palette entries run with the last component fastest.
  int stride = total;
  for (int c = 0; c < components; ++c) {
    const int n = levels[c];
    stride /= n;
    map_[c].assign(static_cast<size_t>(total), 0);
    for (int i = 0; i < total; ++i) map_[c][static_cast<size_t>(i)] = static_cast<uint8_t>(LevelValue(i / stride % n, n));
    for (int s = kLow; s < kLow + kSpan; ++s) {
      const int v = std::clamp(s, 0, kTop);
      int level = 0;
      while (v > LevelTop(level, n)) ++level;
      const int error = v - LevelValue(level, n);
      Cell& cell = cells_[static_cast<size_t>(c * kSpan + s - kLow)];
      cell.left = static_cast<int16_t>(error);
      cell.ahead = static_cast<int16_t>(7 * error);
      cell.code = static_cast<uint8_t>(level * stride);
    }
  }
  incoming_.assign(static_cast<size_t>(width) * static_cast<size_t>(components), 0);
  left_.assign((static_cast<size_t>(width) + 2) * static_cast<size_t>(components), 0);
  return true;
}

template <int N>
void CubeQuantizer::Sweep(const uint8_t* in, uint8_t* out, bool backwards) {
  const int32_t* incoming = incoming_.data();
  int32_t* left = left_.data() + N;
  const Cell* cells = cells_.data() - kLow;
  // Only the 7/16 owed to the next pixel carries from pixel to pixel: one add, one shift,
  // one table read. What the row below receives is summed after the row.
  int64_t ahead[N] = {};
  const int32_t w = width_;
  const int step = backwards ? -1 : 1;
  int32_t x = backwards ? w - 1 : 0;
  for (int32_t n = 0; n < w; ++n, x += step) {
    const int64_t at = static_cast<int64_t>(x) * N;
    int index = 0;
    for (int c = 0; c < N; ++c) {
      // The pixel's value goes in before the shift as sixteenths: the same floor, and off the
      // carried sum.
      const int64_t rest = incoming[at + c] + 8 + 16 * int64_t{in[at + c]};
      const Cell& cell = cells[c * kSpan + ((ahead[c] + rest) >> 4)];
      index += cell.code;
      left[at + c] = cell.left;
      ahead[c] = cell.ahead;
    }
    out[x] = static_cast<uint8_t>(index);
  }
  // Below each pixel: 5/16 of its own error, 3/16 of the next pixel's in the sweep's
  // direction and 1/16 of the one before it.
  const int32_t* e = left_.data();
  const int before = backwards ? 3 : 1, after = backwards ? 1 : 3;
  int32_t* next = incoming_.data();
  const int64_t count = static_cast<int64_t>(w) * N;
  for (int64_t j = 0; j < count; ++j) next[j] = 5 * e[j + N] + before * e[j] + after * e[j + 2 * N];
}

void CubeQuantizer::MapRow(const uint8_t* in, uint8_t* out) {
  if (components_ == 3)
    Sweep<3>(in, out, odd_row_);
  else if (components_ == 1)
    Sweep<1>(in, out, odd_row_);
  odd_row_ = !odd_row_;
}

}  // namespace krt
