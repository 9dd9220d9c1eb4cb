// The rasterizer: span and pixel writers for every depth and raster operation, the polygon scan
// converter, Bresenham lines with exact clipping, and wide-pen outlines. Internal to the gdi piece;
// the rules it implements are written at the top of gdi.h.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/gdi_objects.h"

namespace platform::gdi {

// What a fill writes: a solid pixel value, an 8 x 8 hatch, or a repeating pattern of pixel values.
struct Paint {
  enum class Kind { kSolid, kHatch, kPattern } kind = Kind::kSolid;
  uint32_t value = 0;       // solid or hatch foreground, as a pixel value of the target
  uint32_t background = 0;  // hatch background
  bool opaque = false;      // hatch background painted
  const uint8_t* hatch = nullptr;          // 8 rows, bit 7 = leftmost
  const uint32_t* pattern = nullptr;       // pixel values, top-down
  int patternWidth = 0, patternHeight = 0;
  int64_t originX = 0, originY = 0;        // device position of pattern pixel (0, 0)
  int rop2 = R2_COPYPEN;
  uint32_t At(int64_t x, int64_t y, bool* draw) const;
};

// A bitmap with its clip; every write below is clipped.
class Target {
 public:
  Target(Bitmap* bitmap, const Region* clip);
  bool Empty() const { return bitmap_ == nullptr || clip_->IsEmpty(); }
  Bitmap* bitmap() const { return bitmap_; }
  const Region& clip() const { return *clip_; }
  const Rect& bounds() const { return bounds_; }

  // [x1, x2) on row y, any 64-bit values.
  void Span(int64_t y, int64_t x1, int64_t x2, const Paint& paint) const;
  void Pixel(int64_t x, int64_t y, uint32_t value, int rop2) const;

 private:
  void UnclippedSpan(int y, int x1, int x2, const Paint& paint) const;
  Bitmap* bitmap_;
  const Region* clip_;
  Rect bounds_;
};

// Fixed-point point: pixel coordinate x 256.
struct FixPoint {
  int64_t x, y;
};
inline constexpr int kFixShift = 8;
inline constexpr int64_t kFixOne = 1 << kFixShift;

// Receives the spans of a scan conversion, top to bottom.
class SpanSink {
 public:
  virtual ~SpanSink() = default;
  virtual void Span(int64_t y, int64_t x1, int64_t x2) = 0;
};

// Fills the contours (counts[i] points each, implicitly closed) by the rule of gdi.h, for rows in
// [rowTop, rowBottom) and columns clamped to [colLeft, colRight).
void ScanPolygons(const FixPoint* points, const int* counts, int contours, int fillMode,
                  int64_t rowTop, int64_t rowBottom, int64_t colLeft, int64_t colRight, SpanSink* sink);

// A span sink that paints into a target.
class PaintSink : public SpanSink {
 public:
  PaintSink(const Target& target, const Paint& paint) : target_(target), paint_(paint) {}
  void Span(int64_t y, int64_t x1, int64_t x2) override { target_.Span(y, x1, x2, paint_); }

 private:
  const Target& target_;
  const Paint& paint_;
};

// Fills contours into the target through its clip.
void FillContours(const Target& target, const FixPoint* points, const int* counts, int contours,
                  int fillMode, const Paint& paint);

// Dash state of a thin line: pattern of on/off lengths and the position in it.
struct DashPattern {
  std::vector<uint8_t> on;  // one entry per pixel of one period (empty = solid)
  bool Solid() const { return on.empty(); }
  bool OnAt(uint64_t position) const { return on.empty() || on[position % on.size()]; }
};
DashPattern MakeDashPattern(const std::vector<uint32_t>& lengths);

struct LineStyle {
  uint32_t value = 0;         // pen pixel value
  uint32_t gapValue = 0;      // background pixel value for gaps
  bool paintGaps = false;
  int rop2 = R2_COPYPEN;
  const DashPattern* dash = nullptr;  // null = solid
};
// Bresenham from (x0, y0) to (x1, y1) in device pixels, last point excluded. `position` is the dash
// position at the first pixel; on return it has advanced by the line's pixel count.
void ThinLine(const Target& target, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const LineStyle& style,
              uint64_t* position);

// Wide pens: the outline contours of a polyline (device coordinates) for the pen, appended to
// points/counts with positive orientation so that a WINDING fill gives their union.
struct WidePen {
  double width = 0;
  uint32_t endCap = PS_ENDCAP_ROUND, join = PS_JOIN_ROUND;
  std::vector<double> dashes;  // lengths along the path; empty = solid
};
// With visible given, dashes are made only where the path passes within the pen's reach of it
// (the dash phase still counts the whole path), so a path far longer than any surface costs
// no more than the part that can show.
void WidePolylineContours(const double* xy, int count, bool closed, const WidePen& pen, double* dashPhase,
                          std::vector<FixPoint>* points, std::vector<int>* counts,
                          const Rect* visible = nullptr);

// 32-bit pixel raster operation helpers.
uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dest);
uint32_t ApplyRop3(uint8_t rop, uint32_t pattern, uint32_t source, uint32_t dest);
bool Rop2ReadsDest(int rop2);
uint32_t PixelMask(int bpp);

}  // namespace platform::gdi
