// Regions and the clipping of contexts.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/raster.h"

namespace platform {
using namespace gdi;

// ---- Regions ----

namespace {

// 131072 pixels each way. It limits how many rows a polygon region can scan and keeps the 32-bit
// casts in RegionBuilder lossless.
constexpr int64_t kRegionLimit = int64_t{1} << 17;

// The region operation of a combine mode other than RGN_COPY; false for any other mode.
bool CombineOp(int mode, Region::Op* op) {
  // *op is left unset for an unknown mode, so callers must test the result before using it.
  switch (mode) {
    case RGN_AND: *op = Region::Op::kAnd; return true;
    case RGN_OR: *op = Region::Op::kOr; return true;
    case RGN_XOR: *op = Region::Op::kXor; return true;
    case RGN_DIFF: *op = Region::Op::kDiff; return true;
    default: return false;
  }
}

// Gathers the spans of one row until y changes, then stores them as a band one pixel high. It
// relies on rows arriving top to bottom and spans left to right; AppendBand then joins equal rows,
// so an upright rectangle ends as a single band.
class RegionBuilder : public SpanSink {
 public:
  void Span(int64_t y, int64_t x1, int64_t x2) override {
    // The finished row must be stored before row_ changes, because Flush reads its position from
    // there. On the first call there are no spans yet, so the initial row_ is not used.
    if (y != row_) Flush();
    row_ = y;
    // Spans that touch or overlap are joined: 2 to 5 followed by 5 to 9 gives {2, 9}. The maximum
    // keeps an earlier span that reaches further.
    if (!xs_.empty() && xs_.back() >= x1) {
      xs_.back() = std::max<int32_t>(xs_.back(), static_cast<int32_t>(x2));
    } else {
      xs_.push_back(static_cast<int32_t>(x1));
      xs_.push_back(static_cast<int32_t>(x2));
    }
  }
  Region Take() {
    // No later span arrives to push out the last row, so it is stored here. The region is moved
    // out, which makes a builder good for one scan.
    Flush();
    region_.Finish();
    return std::move(region_);
  }

 private:
  void Flush() {
    if (!xs_.empty()) region_.AppendBand(static_cast<int32_t>(row_), static_cast<int32_t>(row_ + 1), xs_.data(),
                                         static_cast<uint32_t>(xs_.size() / 2));
    xs_.clear();
  }
  Region region_;
  std::vector<int32_t> xs_;
  int64_t row_ = INT64_MIN;
};

RegionHandle NewRegion(Region r) {
  auto o = std::make_unique<RegionObject>();
  o->region = std::move(r);
  return RegionHandle(Register(std::move(o)));
}

}  // namespace

namespace gdi {
Region PolygonRegion(const Point* points, const int* counts, int polygons, int fillMode) {
  std::vector<FixPoint> fp;
  int total = 0;
  for (int i = 0; i < polygons; ++i) total += std::max(counts[i], 0);
  fp.reserve(static_cast<size_t>(total));
  for (int i = 0; i < total; ++i) fp.push_back(FixPoint{int64_t{points[i].x} * kFixOne, int64_t{points[i].y} * kFixOne});
  std::vector<int> cs(counts, counts + polygons);
  // Negative counts become zero here as they did in the total, so both agree on the points used:
  // {4, -1, 3} reads seven points.
  for (int& c : cs) c = std::max(c, 0);
  RegionBuilder builder;
  ScanPolygons(fp.data(), cs.data(), polygons, fillMode, -kRegionLimit, kRegionLimit, -kRegionLimit, kRegionLimit,
               &builder);
  return builder.Take();
}
}  // namespace gdi

RegionHandle CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegion(Region::FromRect(left, top, right, bottom));
}
RegionHandle CreateRectRgnIndirect(const Rect& r) { return CreateRectRgn(r.left, r.top, r.right, r.bottom); }

RegionHandle CreatePolygonRgn(const Point* points, int count, int fillMode) {
  // Bad input gives an empty handle, while a polygon that covers no pixel still registers an empty
  // region.
  if (!points || count < 2) return RegionHandle();
  return NewRegion(PolygonRegion(points, &count, 1, fillMode));
}

RegionHandle CreatePolyPolygonRgn(const Point* points, const int* counts, int polygons, int fillMode) {
  if (!points || !counts || polygons <= 0) return RegionHandle();
  return NewRegion(PolygonRegion(points, counts, polygons, fillMode));
}

int CombineRgn(RegionHandle dest, RegionHandle src1, RegionHandle src2, int mode) {
  RegionObject *d = GetRegion(dest), *a = GetRegion(src1), *b = GetRegion(src2);
  if (!d || !a) return RGN_ERROR;
  if (mode == RGN_COPY) {
    d->region = a->region;
    return d->region.Type();
  }
  // The second source matters only to the true combinations, so a copy succeeds without it.
  if (!b) return RGN_ERROR;
  Region::Op op;
  if (!CombineOp(mode, &op)) return RGN_ERROR;
  // The destination may also be a source, because the result is built completely before it is
  // assigned. Failures above leave the destination as it was.
  d->region = Region::Combine(a->region, b->region, op);
  return d->region.Type();
}

int OffsetRgn(RegionHandle h, int dx, int dy) {
  RegionObject* r = GetRegion(h);
  if (!r) return RGN_ERROR;
  r->region.Offset(dx, dy);
  return r->region.Type();
}

bool SetRectRgn(RegionHandle h, int left, int top, int right, int bottom) {
  RegionObject* r = GetRegion(h);
  if (!r) return false;
  // Replaces the contents under the same handle, so holders of the handle see the new rectangle.
  r->region = Region::FromRect(left, top, right, bottom);
  return true;
}

bool PtInRegion(RegionHandle h, int x, int y) {
  RegionObject* r = GetRegion(h);
  return r && r->region.Contains(x, y);
}

bool RectInRegion(RegionHandle h, const Rect& rect) {
  RegionObject* r = GetRegion(h);
  return r && r->region.Intersects(rect);
}

bool EqualRgn(RegionHandle a, RegionHandle b) {
  RegionObject *x = GetRegion(a), *y = GetRegion(b);
  // Two invalid handles do not count as equal.
  return x && y && x->region == y->region;
}

int GetRgnBox(RegionHandle h, Rect* box) {
  RegionObject* r = GetRegion(h);
  if (!r) return RGN_ERROR;
  if (box) *box = r->region.Bounds();
  return r->region.Type();
}

std::vector<Rect> GetRegionRects(RegionHandle h) {
  RegionObject* r = GetRegion(h);
  return r ? r->region.Rects() : std::vector<Rect>{};
}

// ---- Clipping ----

namespace {
// Stands in for an absent clip, so that the combine modes have a left operand.
Region Everything() { return Region::FromRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); }
}  // namespace

int SelectClipRgn(DcHandle h, RegionHandle region) { return ExtSelectClipRgn(h, region, RGN_COPY); }

int ExtSelectClipRgn(DcHandle h, RegionHandle region, int mode) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return RGN_ERROR;
  RegionObject* r = GetRegion(region);
  if (mode == RGN_COPY) {
    // Copying from a null handle removes the clip. That differs from selecting an empty region,
    // which hides everything.
    if (!region) {
      dc->state.clip.reset();
      InvalidateClip(*dc);
      return SIMPLEREGION;
    }
    if (!r) return RGN_ERROR;
    // The context keeps its own copy, so later changes to the caller's region do not reach it.
    dc->state.clip = r->region;
  } else {
    if (!r) return RGN_ERROR;
    // Without a clip, RGN_AND yields the given region itself and RGN_DIFF everything outside it.
    // The region is taken in device coordinates as it stands, unlike the rectangles of
    // CombineClipRect.
    Region current = dc->state.clip ? *dc->state.clip : Everything();
    Region::Op op;
    if (!CombineOp(mode, &op)) return RGN_ERROR;
    dc->state.clip = Region::Combine(current, r->region, op);
  }
  // InvalidateClip follows each change of state.clip; a new path that sets the clip has to call it
  // too.
  InvalidateClip(*dc);
  return dc->state.clip->Type();
}

int GetClipRgn(DcHandle h, RegionHandle into) {
  DeviceContext* dc = GetDc(h);
  RegionObject* r = GetRegion(into);
  if (!dc || !r) return -1;
  // Zero means that no clip is set and leaves `into` untouched; -1 is a bad handle, 1 a copied
  // region.
  if (!dc->state.clip) return 0;
  r->region = *dc->state.clip;
  return 1;
}

namespace {
int CombineClipRect(DcHandle h, int left, int top, int right, int bottom, Region::Op op) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return RGN_ERROR;
  // The corners are logical and are converted one by one; FromRect puts them in order if they come
  // out swapped.
  Region rect = Region::FromRect(dc->ToDeviceX(left), dc->ToDeviceY(top), dc->ToDeviceX(right), dc->ToDeviceY(bottom));
  Region current = dc->state.clip ? *dc->state.clip : Everything();
  dc->state.clip = Region::Combine(current, rect, op);
  InvalidateClip(*dc);
  return dc->state.clip->Type();
}
}  // namespace

int IntersectClipRect(DcHandle dc, int left, int top, int right, int bottom) {
  return CombineClipRect(dc, left, top, right, bottom, Region::Op::kAnd);
}
int ExcludeClipRect(DcHandle dc, int left, int top, int right, int bottom) {
  return CombineClipRect(dc, left, top, right, bottom, Region::Op::kDiff);
}

int GetClipBox(DcHandle h, Rect* box) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return RGN_ERROR;
  const Region& clip = EffectiveClip(*dc);
  Rect b = clip.Bounds();
  if (box) {
    // Undoes the device mapping: with window origin 10 and viewport origin 0, device column 0 is
    // reported as 10.
    int64_t ox = int64_t{dc->state.windowOrg.x} - dc->state.viewportOrg.x;
    int64_t oy = int64_t{dc->state.windowOrg.y} - dc->state.viewportOrg.y;
    *box = Rect{Saturate32(b.left + ox), Saturate32(b.top + oy), Saturate32(b.right + ox), Saturate32(b.bottom + oy)};
  }
  return clip.Type();
}

bool PtVisible(DcHandle h, int x, int y) {
  DeviceContext* dc = GetDc(h);
  return dc && EffectiveClip(*dc).Contains(dc->ToDeviceX(x), dc->ToDeviceY(y));
}

}  // namespace platform
