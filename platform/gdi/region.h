// Pixel sets as y-x banded rectangles: bands run top to bottom without overlap, each band holds
// sorted, disjoint, non-touching x intervals, and vertically touching bands with equal intervals
// are merged. This is the form every region operation and every clip works on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi {

class Region {
 public:
  struct Band {
    int32_t top, bottom;   // [top, bottom)
    uint32_t first, count; // intervals in spans_: x pairs [left, right)
  };

  Region() = default;
  static Region FromRect(int64_t left, int64_t top, int64_t right, int64_t bottom);

  bool IsEmpty() const { return bands_.empty(); }
  bool IsRect() const { return bands_.size() == 1 && bands_[0].count == 1; }
  int Type() const { return IsEmpty() ? NULLREGION : IsRect() ? SIMPLEREGION : COMPLEXREGION; }
  Rect Bounds() const { return bounds_; }
  bool Contains(int64_t x, int64_t y) const;
  bool Intersects(const Rect& r) const;
  void Offset(int64_t dx, int64_t dy);
  std::vector<Rect> Rects() const;
  friend bool operator==(const Region& a, const Region& b);

  enum class Op { kAnd, kOr, kXor, kDiff };
  static Region Combine(const Region& a, const Region& b, Op op);

  const std::vector<Band>& bands() const { return bands_; }
  const int32_t* spans(const Band& b) const { return spans_.data() + 2 * b.first; }
  // Index of the first band whose bottom is above y (bands_.size() when none).
  size_t FindBand(int64_t y) const;

  // Building: rows or bands must come top to bottom; intervals of one call sorted and disjoint.
  void AppendBand(int32_t top, int32_t bottom, const int32_t* xs, uint32_t pairs);
  void Finish();

 private:
  std::vector<Band> bands_;
  std::vector<int32_t> spans_;
  Rect bounds_;
};

int32_t Saturate32(int64_t v);

}  // namespace platform::gdi
