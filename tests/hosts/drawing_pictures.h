// Pictures of drawings for the tests that hold krtview's against the peer's: a PNG read as its
// ink (the pixels unlike its corner) on a known frame of drawing units, grown by a few pixels and
// compared by IoU.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "tests/support/png_reader.h"

namespace krt::test::pictures {

constexpr int kW = 800, kH = 600;

struct Picture {
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> ink;
  double frame[4] = {};
  bool ok = false;
  // The pixel of a drawing point (column, row from the top).
  void Pixel(double x, double y, double* px, double* py) const {
    *px = (x - frame[0]) / (frame[2] - frame[0]) * kW;
    *py = (frame[3] - y) / (frame[3] - frame[1]) * kH;
  }
  // Inked pixels whose centres lie in the drawing rectangle shrunk by `margin` pixels.
  int InkIn(double x0, double y0, double x1, double y1, int margin) const {
    double a = 0, b = 0, c = 0, d = 0;
    Pixel(x0, y1, &a, &b);
    Pixel(x1, y0, &c, &d);
    int n = 0;
    for (int y = static_cast<int>(std::ceil(b)) + margin; y < static_cast<int>(d) - margin; ++y)
      for (int x = static_cast<int>(std::ceil(a)) + margin; x < static_cast<int>(c) - margin; ++x)
        if (x >= 0 && y >= 0 && x < kW && y < kH) n += ink[static_cast<size_t>(y) * kW + x];
    return n;
  }
};

inline Picture Load(const std::filesystem::path& png, const double frame[4]) {
  Picture p;
  int w = 0, h = 0;
  if (!krt::test::ReadPng(png.string(), &w, &h, &p.rgb) || w != kW || h != kH) return p;
  p.ink.resize(static_cast<size_t>(kW) * kH);
  for (size_t i = 0; i < p.ink.size(); ++i)
    p.ink[i] = p.rgb[3 * i] != p.rgb[0] || p.rgb[3 * i + 1] != p.rgb[1] || p.rgb[3 * i + 2] != p.rgb[2];
  for (int i = 0; i < 4; ++i) p.frame[i] = frame[i];
  p.ok = true;
  return p;
}

// The ink grown by r pixels every way (a square), in two passes.
inline std::vector<uint8_t> Dilate(const std::vector<uint8_t>& ink, int r) {
  std::vector<uint8_t> rows(ink.size()), out(ink.size());
  for (int y = 0; y < kH; ++y) {
    int last = -1000000;
    for (int x = 0; x < kW; ++x) {
      if (ink[static_cast<size_t>(y) * kW + x]) last = x;
      rows[static_cast<size_t>(y) * kW + x] = x - last <= r;
    }
    last = 1000000;
    for (int x = kW - 1; x >= 0; --x) {
      if (ink[static_cast<size_t>(y) * kW + x]) last = x;
      rows[static_cast<size_t>(y) * kW + x] |= last - x <= r;
    }
  }
  for (int x = 0; x < kW; ++x) {
    int last = -1000000;
    for (int y = 0; y < kH; ++y) {
      if (rows[static_cast<size_t>(y) * kW + x]) last = y;
      out[static_cast<size_t>(y) * kW + x] = y - last <= r;
    }
    last = 1000000;
    for (int y = kH - 1; y >= 0; --y) {
      if (rows[static_cast<size_t>(y) * kW + x]) last = y;
      out[static_cast<size_t>(y) * kW + x] |= last - y <= r;
    }
  }
  return out;
}

inline double Iou(const Picture& a, const Picture& b, int r) {
  const std::vector<uint8_t> da = Dilate(a.ink, r), db = Dilate(b.ink, r);
  size_t both = 0, either = 0;
  for (size_t i = 0; i < da.size(); ++i) {
    both += da[i] && db[i];
    either += da[i] || db[i];
  }
  return either ? static_cast<double>(both) / static_cast<double>(either) : 0;
}

}  // namespace krt::test::pictures
