/*
 * Builds, combines and queries pixel sets stored as bands that index one flat array of interval
 * boundaries. Every region is assembled the same way: AppendBand takes bands from top to bottom
 * and joins equal neighbours, then Finish derives the bounding box. Combine and Offset assemble a
 * fresh region instead of editing bands in place, which keeps the stored form canonical and lets
 * equality compare band by band. Lookups find the band by binary search, then walk its intervals
 * from left to right.
 */
#include "platform/gdi/region.h"

#include <algorithm>
#include <climits>

namespace platform::gdi {

// Clamps where a plain cast would wrap: 2147483647 + 10 stays 2147483647 instead of turning
// negative.
int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Corners may come in either order. They are saturated before the emptiness test, so a rectangle
// lying wholly beyond the 32-bit range collapses to an empty region, just as one of zero width
// does.
Region Region::FromRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  Region r;
  int32_t l = Saturate32(std::min(left, right)), rr = Saturate32(std::max(left, right));
  int32_t t = Saturate32(std::min(top, bottom)), b = Saturate32(std::max(top, bottom));
  if (l < rr && t < b) {
    int32_t xs[2] = {l, rr};
    r.AppendBand(t, b, xs, 1);
  }
  r.Finish();
  return r;
}

void Region::AppendBand(int32_t top, int32_t bottom, const int32_t* xs, uint32_t pairs) {
  // Empty rows are dropped here, so a vertical hole in a region is a gap between bands and not a
  // band without intervals.
  if (top >= bottom || pairs == 0) return;
  if (!bands_.empty()) {
    Band& last = bands_.back();
    // Rows [0, 1) and [1, 2) that both hold {3, 7} become one band [0, 2). A gap between them
    // blocks the merge.
    if (last.bottom == top && last.count == pairs &&
        std::equal(xs, xs + 2 * pairs, spans_.begin() + 2 * last.first)) {
      last.bottom = bottom;
      return;
    }
  }
  // The start is counted in intervals, not integers, and must be taken before the insert below
  // lengthens the array.
  bands_.push_back(Band{top, bottom, static_cast<uint32_t>(spans_.size() / 2), pairs});
  spans_.insert(spans_.end(), xs, xs + 2 * pairs);
}

void Region::Finish() {
  if (bands_.empty()) {
    bounds_ = Rect{};
    spans_.clear();
    return;
  }
  int32_t l = INT32_MAX, r = INT32_MIN;
  for (const Band& b : bands_) {
    // Intervals are sorted within a band, so its first left and last right edge are its extremes;
    // with first 0 and count 2 those are elements 0 and 3.
    l = std::min(l, spans_[2 * b.first]);
    r = std::max(r, spans_[2 * (b.first + b.count) - 1]);
  }
  bounds_ = Rect{l, bands_.front().top, r, bands_.back().bottom};
}

// The band found may start below y. With bands [0, 10) and [20, 30), y = 15 gives index 1, so
// callers must still test the top.
size_t Region::FindBand(int64_t y) const {
  size_t lo = 0, hi = bands_.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (bands_[mid].bottom <= y) lo = mid + 1; else hi = mid;
  }
  return lo;
}

bool Region::Contains(int64_t x, int64_t y) const {
  size_t i = FindBand(y);
  if (i == bands_.size() || bands_[i].top > y) return false;
  const int32_t* s = spans(bands_[i]);
  for (uint32_t k = 0; k < bands_[i].count; ++k) {
    // The intervals ascend, so a point left of this one lies in a gap and no later interval can
    // hold it.
    if (x < s[2 * k]) return false;
    if (x < s[2 * k + 1]) return true;
  }
  return false;
}

// All edges are half-open: a rectangle starting at x = 10 does not meet an interval that ends at
// 10.
bool Region::Intersects(const Rect& r) const {
  if (r.left >= r.right || r.top >= r.bottom) return false;
  for (size_t i = FindBand(r.top); i < bands_.size() && bands_[i].top < r.bottom; ++i) {
    const int32_t* s = spans(bands_[i]);
    for (uint32_t k = 0; k < bands_[i].count; ++k)
      if (s[2 * k] < r.right && s[2 * k + 1] > r.left) return true;
  }
  return false;
}

void Region::Offset(int64_t dx, int64_t dy) {
  if (bands_.empty()) return;
  // Saturation can make bands or intervals collapse; rebuild so that the invariants hold.
  Region out;
  std::vector<int32_t> xs;
  for (const Band& b : bands_) {
    xs.clear();
    const int32_t* s = spans(b);
    for (uint32_t k = 0; k < b.count; ++k) {
      int32_t l = Saturate32(s[2 * k] + dx), r = Saturate32(s[2 * k + 1] + dx);
      // Moving {10, 20} by 2147483640 clamps both ends to 2147483647; the interval is then empty
      // and is dropped.
      if (l >= r) continue;
      if (!xs.empty() && xs.back() >= l) xs.back() = std::max(xs.back(), r);
      else { xs.push_back(l); xs.push_back(r); }
    }
    int32_t t = Saturate32(b.top + dy), bt = Saturate32(b.bottom + dy);
    if (!out.bands_.empty() && t < out.bands_.back().bottom) t = out.bands_.back().bottom;
    out.AppendBand(t, bt, xs.data(), static_cast<uint32_t>(xs.size() / 2));
  }
  out.Finish();
  *this = std::move(out);
}

std::vector<Rect> Region::Rects() const {
  std::vector<Rect> out;
  for (const Band& b : bands_) {
    const int32_t* s = spans(b);
    for (uint32_t k = 0; k < b.count; ++k) out.push_back(Rect{s[2 * k], b.top, s[2 * k + 1], b.bottom});
  }
  return out;
}

// The position of a band's intervals in the shared array is left out, because it says nothing
// about which pixels are covered.
bool operator==(const Region& a, const Region& b) {
  if (a.bands_.size() != b.bands_.size()) return false;
  for (size_t i = 0; i < a.bands_.size(); ++i) {
    const Region::Band &x = a.bands_[i], &y = b.bands_[i];
    if (x.top != y.top || x.bottom != y.bottom || x.count != y.count) return false;
    if (!std::equal(a.spans(x), a.spans(x) + 2 * x.count, b.spans(y))) return false;
  }
  return true;
}

namespace {

// Intervals of one band of each operand combined by the boolean operation.
void CombineIntervals(const int32_t* a, uint32_t na, const int32_t* b, uint32_t nb, Region::Op op,
                      std::vector<int32_t>* out) {
  out->clear();
  uint32_t ia = 0, ib = 0;  // index of the next boundary (2 per interval)
  bool inA = false, inB = false, inside = false;
  auto eval = [op](bool x, bool y) {
    switch (op) {
      case Region::Op::kAnd: return x && y;
      case Region::Op::kOr: return x || y;
      case Region::Op::kXor: return x != y;
      case Region::Op::kDiff: return x && !y;
    }
    return false;
  };
  // Sweeps the boundaries of both operands in ascending order and writes one whenever the result
  // flips. For kDiff, {0, 10} and {5, 15} open at 0 and close at 5, giving {0, 5}.
  while (ia < 2 * na || ib < 2 * nb) {
    int64_t xa = ia < 2 * na ? a[ia] : INT64_MAX;
    int64_t xb = ib < 2 * nb ? b[ib] : INT64_MAX;
    int64_t x = std::min(xa, xb);
    // Boundaries that coincide must both toggle before the evaluation. Xor of {0, 5} and {5, 9}
    // then stays inside at 5 and yields {0, 9}.
    if (xa == x) { inA = !inA; ++ia; }
    if (xb == x) { inB = !inB; ++ib; }
    bool now = eval(inA, inB);
    if (now != inside) {
      int32_t xv = static_cast<int32_t>(x);
      if (now && !out->empty() && out->back() == xv) out->pop_back();  // touching: merge
      else out->push_back(xv);
      inside = now;
    }
  }
}

}  // namespace

Region Region::Combine(const Region& a, const Region& b, Op op) {
  Region out;
  // Every band boundary of either operand is a breakpoint; between two, both are constant.
  std::vector<int64_t> ys;
  ys.reserve(2 * (a.bands_.size() + b.bands_.size()));
  for (const Band& x : a.bands_) { ys.push_back(x.top); ys.push_back(x.bottom); }
  for (const Band& x : b.bands_) { ys.push_back(x.top); ys.push_back(x.bottom); }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // Both indices move forward only, since the breakpoints ascend.
  size_t ia = 0, ib = 0;
  std::vector<int32_t> xs;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    int64_t y0 = ys[k], y1 = ys[k + 1];
    while (ia < a.bands_.size() && a.bands_[ia].bottom <= y0) ++ia;
    while (ib < b.bands_.size() && b.bands_[ib].bottom <= y0) ++ib;
    // A band that covers y0 reaches at least to y1, because its bottom is itself a breakpoint.
    bool hasA = ia < a.bands_.size() && a.bands_[ia].top <= y0;
    bool hasB = ib < b.bands_.size() && b.bands_[ib].top <= y0;
    CombineIntervals(hasA ? a.spans(a.bands_[ia]) : nullptr, hasA ? a.bands_[ia].count : 0,
                     hasB ? b.spans(b.bands_[ib]) : nullptr, hasB ? b.bands_[ib].count : 0, op, &xs);
    out.AppendBand(static_cast<int32_t>(y0), static_cast<int32_t>(y1), xs.data(),
                   static_cast<uint32_t>(xs.size() / 2));
  }
  out.Finish();
  return out;
}

}  // namespace platform::gdi
