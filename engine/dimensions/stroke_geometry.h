// Plane construction and text helpers that the dimension strokers share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/dimensions/dimension_elements.h"
#include "engine/display/display_state.h"

namespace krt::dimension_stroke {

// An offset the element stores as a double, as the whole number the stroke compares: a value
// past the int range (a damaged element) is held at its end, which also keeps its abs defined.
inline int WholeOffset(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kLimit = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

inline constexpr double kPi = 3.14159265358979323846;

inline Point3d operator+(const Point3d& a, const Point3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Point3d operator-(const Point3d& a, const Point3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3d operator*(const Point3d& a, double f) { return {a.x * f, a.y * f, a.z * f}; }
inline double Length(const Point3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline double Distance(const Point3d& a, const Point3d& b) { return Length(b - a); }

// A zero vector has no direction: it counts as 0 degrees, so a dimension whose points coincide
// strokes zero-length pieces instead of dividing by its length.
inline Point3d Unit(const Point3d& v) {
  const double l = Length(v);
  return l > 0 ? v * (1 / l) : Point3d{1, 0, 0};
}
inline double Normalized(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360;
  return a >= 360 ? 0 : a;
}
inline double Direction(const Point3d& from, const Point3d& to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  if (dx == 0 && dy == 0) return 0;
  return Normalized(std::atan2(dy, dx) * 180 / kPi);
}
// The plane point at that distance from p along the angle (degrees).
inline Point3d Along(const Point3d& p, double degrees, double distance) {
  const double r = degrees * kPi / 180;
  return {p.x + distance * std::cos(r), p.y + distance * std::sin(r), p.z};
}
inline bool TwoD(int kind) { return kind == kKindDgn2d || kind == kKindV8_2d; }
inline bool V8(int kind) { return kind == kKindV8_2d || kind == kKindV8_3d; }

inline const DimensionStrokeWatcher* Watcher() { return Engine().display.dimension_watcher; }

// Every '*' of the override text becomes the measured text, in a bounded text.
inline std::string ReplaceStars(const std::string& pattern, const std::string& value) {
  std::string out;
  for (char c : pattern) {
    if (c == '*') out += value;
    else out.push_back(c);
    if (out.size() >= kMaxOverrideText) break;
  }
  if (out.size() > kMaxOverrideText) out.resize(kMaxOverrideText);
  return out;
}

inline void CopyText(char (&field)[kDimensionTextBytes], const std::string& text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(kDimensionTextBytes - 1));
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

}  // namespace krt::dimension_stroke
