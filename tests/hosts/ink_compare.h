// Where a picture has ink (pixels other than its background), and how close two pictures' ink
// lies: for pictures a replay draws, which put a pixel here and there apart from a fresh render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krt::test {

struct Ink {
  int w = 0, h = 0;
  std::vector<uint8_t> on;  // 1 where the pixel is not the background
};

// The ink of w x h RGB pixels whose upper-left corner shows the background.
inline Ink InkOf(int w, int h, const std::vector<uint8_t>& rgb) {
  Ink ink{w, h, {}};
  if (rgb.size() < 3 * static_cast<size_t>(w) * h) return ink;
  ink.on.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < ink.on.size(); ++i)
    ink.on[i] = rgb[3 * i] != rgb[0] || rgb[3 * i + 1] != rgb[1] || rgb[3 * i + 2] != rgb[2];
  return ink;
}

inline Ink Dilated(const Ink& a) {
  Ink d = a;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      if (!a.on[static_cast<size_t>(y) * a.w + x]) continue;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u >= 0 && v >= 0 && u < a.w && v < a.h) d.on[static_cast<size_t>(v) * a.w + u] = 1;
        }
    }
  return d;
}

inline int Count(const Ink& a) {
  int n = 0;
  for (uint8_t v : a.on) n += v;
  return n;
}

// How much of the fresh picture's ink the other has in the same pixels, and how many of its
// pixels lie more than one pixel away from any of the fresh picture's ink.
struct InkMatch {
  int same = 0, beyond = 0, fresh = 0;
  bool Close() const { return fresh > 0 && same >= 0.97 * fresh && beyond == 0; }
};

inline InkMatch MatchInk(const Ink& fresh, const Ink& other) {
  InkMatch m;
  if (fresh.on.size() != other.on.size()) return m;
  const Ink near_fresh = Dilated(fresh);
  for (size_t i = 0; i < fresh.on.size(); ++i) {
    m.same += fresh.on[i] && other.on[i];
    m.beyond += other.on[i] && !near_fresh.on[i];
  }
  m.fresh = Count(fresh);
  return m;
}

}  // namespace krt::test
