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
  // Palette entries run with the last component fastest.
  int stride = total;
  for (int c = 0; c < components; ++c) {
    const int n = levels[c];
    stride /= n;
    map_[c].assign(static_cast<size_t>(total), 0);
    for (int i = 0; i < total; ++i) map_[c][static_cast<size_t>(i)] = static_cast<uint8_t>(LevelValue(i / stride % n, n));
    code_[c].assign(kSpan, 0);
    left_[c].assign(kSpan, 0);
    ahead_[c].assign(kSpan, 0);
    for (int s = kLow; s < kLow + kSpan; ++s) {
      const int v = std::clamp(s, 0, kTop);
      int level = 0;
      while (v > LevelTop(level, n)) ++level;
      code_[c][static_cast<size_t>(s - kLow)] = static_cast<uint8_t>(level * stride);
      const int error = v - LevelValue(level, n);
      left_[c][static_cast<size_t>(s - kLow)] = static_cast<int16_t>(error);
      ahead_[c][static_cast<size_t>(s - kLow)] = static_cast<int16_t>(7 * error);
    }
  }
  below_.assign((static_cast<size_t>(width) + 2) * static_cast<size_t>(components), 0);
  return true;
}

template <int N>
void CubeQuantizer::Sweep(const uint8_t* in, uint8_t* out, bool backwards) {
  int32_t* below = below_.data();
  const uint8_t* code[N];
  const int16_t* left[N];
  const int16_t* next[N];
  for (int c = 0; c < N; ++c) {
    code[c] = code_[c].data() - kLow;
    left[c] = left_[c].data() - kLow;
    next[c] = ahead_[c].data() - kLow;
  }
  // Per component: the 7/16 owed to the next pixel, and the row-below sums not yet stored.
  int32_t ahead[N] = {}, under[N] = {}, behind[N] = {};
  const int32_t w = width_;
  const int step = backwards ? -1 : 1;
  // The column before the current one in the error row (columns are 1-based there).
  int32_t column = backwards ? w + 1 : 0;
  int32_t x = backwards ? w - 1 : 0;
  for (int32_t n = 0; n < w; ++n, x += step, column += step) {
    const uint8_t* pixel = in + static_cast<int64_t>(x) * N;
    int32_t* prev = below + static_cast<int64_t>(column) * N;
    const int32_t* here = below + static_cast<int64_t>(column + step) * N;
    int index = 0;
    for (int c = 0; c < N; ++c) {
      // The sum that carries from pixel to pixel is kept short: one add, one shift, one
      // table read.
      const int32_t s = ((ahead[c] + (here[c] + 8)) >> 4) + pixel[c];
      index += code[c][s];
      const int32_t e = left[c][s];
      prev[c] = behind[c] + 3 * e;
      behind[c] = under[c] + 5 * e;
      under[c] = e;
      ahead[c] = next[c][s];
    }
    out[x] = static_cast<uint8_t>(index);
  }
  int32_t* last = below + static_cast<int64_t>(column) * N;
  for (int c = 0; c < N; ++c) last[c] = behind[c];
}

void CubeQuantizer::MapRow(const uint8_t* in, uint8_t* out) {
  if (components_ == 3)
    Sweep<3>(in, out, odd_row_);
  else if (components_ == 1)
    Sweep<1>(in, out, odd_row_);
  odd_row_ = !odd_row_;
}

}  // namespace krt
