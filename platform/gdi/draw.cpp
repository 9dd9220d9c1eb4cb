// Lines, outlines and fills: each call resolves the context once (bitmap, clip, pen, brush), turns
// logical coordinates into 64-bit device coordinates and hands spans or runs to the rasterizer.
#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi_draw.h"

namespace platform {
namespace gdi {

namespace {

// Draws lines, outlines, filled shapes, regions, pattern blits and single pixels into the bitmap
// of a device context. A drawing call builds a DrawContext, which finds the context, its bitmap
// and its clip; BrushPaint and SetUpPen then turn brush and pen into ready pixel values, and
// spans, thin lines or filled contours put them down. A bad context makes a call fail, while the
// shape and fill calls report success and draw nothing when a valid context has no bitmap. Shapes
// with both parts lay the brush down before the pen. LineTo keeps its position and dash phase in
// the context, whereas the other outlines count dashes from a local zero.
const uint8_t kHatches[6][8] = {
    {0xFF, 0, 0, 0, 0, 0, 0, 0},                              // HS_HORIZONTAL
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},         // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},         // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},         // HS_BDIAGONAL
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},         // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},         // HS_DIAGCROSS
};

}  // namespace

// A bad handle leaves dc null, so callers test dc before anything else, and bitmap before asking
// for pixel values. The clip is held by address, not copied.
DrawContext::DrawContext(DcHandle h) : dc(GetDc(h)) {
  if (!dc) return;
  bitmap = SurfaceOf(*dc);
  clip = &EffectiveClip(*dc);
}

// Fills in paint from the brush, with colours already converted to the bitmap's pixel values.
// False means there is nothing to paint with: no brush, a null brush, no bitmap or an empty
// pattern. Shape callers then skip the fill but still draw the outline.
bool DrawContext::BrushPaint(const Brush* brush, int rop2, Paint* paint) {
  if (!brush || brush->style == BS_NULL || !bitmap) return false;
  paint->rop2 = rop2;
  paint->originX = dc->state.brushOrg.x;
  paint->originY = dc->state.brushOrg.y;
  switch (brush->style) {
    case BS_HATCHED:
      paint->kind = Paint::Kind::kHatch;
      // The clamp keeps the index within the six rows, so a hatch number of 9 draws as 5,
      // HS_DIAGCROSS.
      paint->hatch = kHatches[std::clamp(brush->hatch, 0, 5)];
      paint->value = Pixel(brush->color);
      paint->background = Pixel(dc->state.bkColor);
      paint->opaque = dc->state.bkMode == OPAQUE;
      return true;
    case BS_PATTERN: {
      if (brush->patternWidth <= 0 || brush->patternHeight <= 0) return false;
      paint->kind = Paint::Kind::kPattern;
      // The converted pattern lives in this DrawContext and paint only points at it, so the paint
      // must be used before the context goes away or resolves another pattern brush.
      patternValues.resize(brush->pattern.size());
      // A monochrome pattern takes its colours from the context at the time of drawing: 0 becomes
      // the text colour and anything else the background colour. Changing either colour between
      // two fills therefore changes the result of the same brush.
      uint32_t fore = Pixel(dc->state.textColor), back = Pixel(dc->state.bkColor);
      for (size_t i = 0; i < brush->pattern.size(); ++i)
        patternValues[i] = brush->patternMono ? (brush->pattern[i] ? back : fore) : bitmap->PixelOf(brush->pattern[i]);
      paint->pattern = patternValues.data();
      paint->patternWidth = brush->patternWidth;
      paint->patternHeight = brush->patternHeight;
      return true;
    }
    // Any style not handled above is painted as a solid colour.
    default:
      paint->kind = Paint::Kind::kSolid;
      paint->value = Pixel(brush->color);
      return true;
  }
}

// Needs both dc and bitmap to be non-null. The colour is resolved against the context first, then
// turned into the value this bitmap's format stores.
uint32_t DrawContext::Pixel(ColorRef c) const { return bitmap->PixelOf(ResolveColor(*dc, c)); }

Target DrawContext::MakeTarget() const { return Target(bitmap, clip); }

}  // namespace gdi

using namespace gdi;

namespace {

// The selected pen made ready for drawing. When wide is false, thin and dash describe it; when
// true, widePen and widePaint do. For a dashed thin pen thin.dash points at the dash member of the
// same object, so a filled-in PenSetup must not be copied or moved.
struct PenSetup {
  const Pen* pen = nullptr;
  bool wide = false;
  LineStyle thin;
  DashPattern dash;
  WidePen widePen;
  Paint widePaint;
};

// False for a null pen.
bool SetUpPen(DrawContext& c, PenSetup* s) {
  const Pen* pen = GetPen(GdiObject(c.dc->state.pen));
  if (!pen || pen->IsNull()) return false;
  s->pen = pen;
  uint32_t value = c.Pixel(pen->color);
  int rop2 = c.dc->state.rop2;
  if (pen->IsWide()) {
    s->wide = true;
    s->widePen.width = pen->width;
    // Only geometric pens carry their own ends and joins; other wide pens are drawn round.
    s->widePen.endCap = pen->geometric ? pen->endCap : PS_ENDCAP_ROUND;
    s->widePen.join = pen->geometric ? pen->join : PS_JOIN_ROUND;
    for (uint32_t d : pen->dashes) s->widePen.dashes.push_back(d);
    s->widePaint.value = value;
    s->widePaint.rop2 = rop2;
    return true;
  }
  s->thin.value = value;
  s->thin.rop2 = rop2;
  if (!pen->dashes.empty()) {
    s->dash = MakeDashPattern(pen->dashes);
    // A pattern that comes out solid leaves thin.dash unset, so the line is drawn as a plain one.
    if (!s->dash.Solid()) {
      s->thin.dash = &s->dash;
      // The gaps are painted only in OPAQUE mode; otherwise the pixels under them stay as they
      // are.
      s->thin.paintGaps = c.dc->state.bkMode == OPAQUE;
      s->thin.gapValue = c.Pixel(c.dc->state.bkColor);
    }
  }
  return true;
}

// Strokes a path of device points with the pen (thin or wide); dash position in and out.
void StrokePath(DrawContext& c, PenSetup& s, const std::vector<int64_t>& xy, bool closed, uint64_t* position) {
  Target t = c.MakeTarget();
  size_t n = xy.size() / 2;
  if (n < 2 && !(s.wide && n == 1)) return;
  if (!s.wide) {
    for (size_t i = 0; i + 1 < n; ++i) ThinLine(t, xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3], s.thin, position);
    // Each thin segment leaves out its last point, so the closing segment starts on the last
    // vertex and stops short of the first. With two points it is skipped: going back over the same
    // line would undo an XOR stroke.
    if (closed && n > 2) ThinLine(t, xy[2 * n - 2], xy[2 * n - 1], xy[0], xy[1], s.thin, position);
    return;
  }
  std::vector<double> d(xy.begin(), xy.end());
  std::vector<FixPoint> pts;
  std::vector<int> counts;
  double phase = static_cast<double>(*position);
  WidePolylineContours(d.data(), static_cast<int>(n), closed, s.widePen, &phase, &pts, &counts,
                       &t.bounds());
  *position = static_cast<uint64_t>(std::llround(std::max(0.0, phase)));
  // WINDING paints the union of the overlapping pieces; under ALTERNATE, overlaps could cancel out
  // and leave holes.
  FillContours(t, pts.data(), counts.data(), static_cast<int>(counts.size()), WINDING, s.widePaint);
}

// The device points of a path, in a buffer of the thread's own that every stroke reuses: a
// stroke is often a few pixels long, where an allocation would cost more than the drawing.
const std::vector<int64_t>& DevicePath(const DeviceContext& dc, const Point* points, int count) {
  thread_local std::vector<int64_t> xy;
  xy.resize(2 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    xy[2 * i] = dc.ToDeviceX(points[i].x);
    xy[2 * i + 1] = dc.ToDeviceY(points[i].y);
  }
  return xy;
}

// Collects all polygons before filling, so that the fill mode sees them together and an inner
// polygon can become a hole in an outer one. The counts give the points of each polygon, which
// follow one another in points.
void FillPolys(DrawContext& c, const Point* points, const int* counts, int polygons) {
  Paint paint;
  if (!c.BrushPaint(GetBrush(GdiObject(c.dc->state.brush)), c.dc->state.rop2, &paint)) return;
  thread_local std::vector<FixPoint> fp;
  thread_local std::vector<int> cs;
  fp.clear();
  cs.clear();
  const Point* p = points;
  for (int i = 0; i < polygons; ++i) {
    for (int k = 0; k < counts[i]; ++k)
      fp.push_back(FixPoint{c.dc->ToDeviceX(p[k].x) * kFixOne, c.dc->ToDeviceY(p[k].y) * kFixOne});
    cs.push_back(counts[i]);
    p += counts[i];
  }
  FillContours(c.MakeTarget(), fp.data(), cs.data(), polygons, c.dc->state.polyFillMode, paint);
}

// Rows [x1, x2) of pixels strictly inside the ellipse; empty when a radius is not positive.
bool EllipseRow(double cx, double cy, double a, double b, int64_t y, int64_t* x1, int64_t* x2) {
  if (a <= 0 || b <= 0) return false;
  double t = (static_cast<double>(y) - cy) / b;
  if (t <= -1 || t >= 1) return false;
  double h = a * std::sqrt(1 - t * t);
  *x1 = static_cast<int64_t>(std::floor(cx - h)) + 1;
  *x2 = static_cast<int64_t>(std::ceil(cx + h));
  return *x1 < *x2;
}

}  // namespace

// The position is kept in logical coordinates and converted when a line is drawn, so an origin
// changed in between moves the starting point too.
bool MoveTo(DcHandle h, int x, int y, Point* old) {
  DeviceContext* dc = GetDc(h);
  if (!dc) return false;
  if (old) *old = dc->state.position;
  dc->state.position = Point{x, y};
  dc->dashPosition = 0;
  return true;
}

// A bad context gives (0, 0), which cannot be told from a real position there.
Point GetCurrentPosition(DcHandle h) {
  DeviceContext* dc = GetDc(h);
  return dc ? dc->state.position : Point{};
}

bool LineTo(DcHandle h, int x, int y) {
  DrawContext c(h);
  if (!c.dc) return false;
  Point from = c.dc->state.position;
  // The position moves before the early returns below, so it advances even when there is no bitmap
  // or the pen is null.
  c.dc->state.position = Point{x, y};
  if (!c.bitmap) return true;
  int64_t x0 = c.dc->ToDeviceX(from.x), y0 = c.dc->ToDeviceY(from.y), x1 = c.dc->ToDeviceX(x), y1 = c.dc->ToDeviceY(y);
  // The common case, a thin solid pen, without the rest of the pen set-up.
  const Pen* pen = GetPen(GdiObject(c.dc->state.pen));
  if (pen && !pen->IsNull() && !pen->IsWide() && pen->dashes.empty()) {
    LineStyle style;
    style.value = c.Pixel(pen->color);
    style.rop2 = c.dc->state.rop2;
    ThinLine(c.MakeTarget(), x0, y0, x1, y1, style, &c.dc->dashPosition);
    return true;
  }
  PenSetup s;
  if (!SetUpPen(c, &s)) return true;
  if (!s.wide) {
    ThinLine(c.MakeTarget(), x0, y0, x1, y1, s.thin, &c.dc->dashPosition);
    return true;
  }
  // The context's own dash position is passed on, so a run of LineTo calls continues its dashes
  // until MoveTo resets them.
  StrokePath(c, s, {x0, y0, x1, y1}, false, &c.dc->dashPosition);
  return true;
}

// Neither reads nor moves the current position, and leaves the context's dash position alone.
bool Polyline(DcHandle h, const Point* points, int count) {
  DrawContext c(h);
  if (!c.dc || !points || count < 2) return false;
  PenSetup s;
  if (!c.bitmap || !SetUpPen(c, &s)) return true;
  uint64_t position = 0;
  StrokePath(c, s, DevicePath(*c.dc, points, count), false, &position);
  return true;
}

bool PolyPolyline(DcHandle h, const Point* points, const int* counts, int polylines) {
  DrawContext c(h);
  if (!c.dc || !points || !counts || polylines <= 0) return false;
  // All counts are checked before anything is drawn, so a bad one cannot leave half the lines on
  // the bitmap.
  for (int i = 0; i < polylines; ++i)
    if (counts[i] < 2) return false;
  PenSetup s;
  if (!c.bitmap || !SetUpPen(c, &s)) return true;
  const Point* p = points;
  for (int i = 0; i < polylines; ++i) {
    uint64_t position = 0;
    StrokePath(c, s, DevicePath(*c.dc, p, counts[i]), false, &position);
    p += counts[i];
  }
  return true;
}

// The single count is passed by address as a one-entry array, so PolyPolygon's checks and return
// values apply here too.
bool Polygon(DcHandle h, const Point* points, int count) {
  return PolyPolygon(h, points, &count, 1);
}

bool PolyPolygon(DcHandle h, const Point* points, const int* counts, int polygons) {
  DrawContext c(h);
  if (!c.dc || !points || !counts || polygons <= 0) return false;
  for (int i = 0; i < polygons; ++i)
    if (counts[i] < 2) return false;
  if (!c.bitmap) return true;
  // The fill comes first because it covers pixels on left and top edges; done after the pen, it
  // would paint over part of the outline.
  FillPolys(c, points, counts, polygons);
  PenSetup s;
  if (!SetUpPen(c, &s)) return true;
  const Point* p = points;
  for (int i = 0; i < polygons; ++i) {
    uint64_t position = 0;
    StrokePath(c, s, DevicePath(*c.dc, p, counts[i]), true, &position);
    p += counts[i];
  }
  return true;
}

bool Rectangle(DcHandle h, int left, int top, int right, int bottom) {
  DrawContext c(h);
  if (!c.dc) return false;
  if (!c.bitmap) return true;
  // Corners may come in either order. After sorting, R and B are exclusive, so the last column and
  // row are R - 1 and B - 1.
  int64_t L = c.dc->ToDeviceX(std::min(left, right)), R = c.dc->ToDeviceX(std::max(left, right));
  int64_t T = c.dc->ToDeviceY(std::min(top, bottom)), B = c.dc->ToDeviceY(std::max(top, bottom));
  if (R - L < 1 || B - T < 1) return true;
  PenSetup s;
  bool pen = SetUpPen(c, &s);
  Target t = c.MakeTarget();
  Paint paint;
  bool brush = c.BrushPaint(GetBrush(GdiObject(c.dc->state.brush)), c.dc->state.rop2, &paint);
  double h2 = pen && s.wide ? s.pen->width / 2.0 : 0;
  bool inside = pen && s.wide && s.pen->style == PS_INSIDEFRAME;
  // The pen's path; an inside-frame pen keeps its outer edge on the rectangle's outer pixels.
  double pl = static_cast<double>(L), pt = static_cast<double>(T), pr = static_cast<double>(R - 1),
         pb = static_cast<double>(B - 1);
  if (inside) {
    // A pen of width 5 has h2 = 2.5 and moves the path in by 2; its band then runs from L - 0.5 to
    // L + 4.5 and covers columns L to L + 4.
    pl += h2 - 0.5; pt += h2 - 0.5; pr -= h2 - 0.5; pb -= h2 - 0.5;
  }
  if (brush) {
    auto fill = [&](int64_t l, int64_t tp, int64_t r, int64_t b) {
      // Rows are cut to the target's bounds first, so a huge rectangle does not loop over rows
      // that cannot be seen.
      int64_t y0 = std::max<int64_t>(tp, t.bounds().top), y1 = std::min<int64_t>(b, t.bounds().bottom);
      for (int64_t y = y0; y < y1; ++y) t.Span(y, l, r, paint);
    };
    if (!pen) {
      fill(L, T, R - 1, B - 1);
    } else if (!s.wide) {
      // For (0, 0, 10, 10) this fills 1 to 8 each way, while the outline takes 0 and 9.
      fill(L + 1, T + 1, R - 1, B - 1);
    } else if (pr - pl > 2 * h2 && pb - pt > 2 * h2) {
      auto fx = [](double v) { return std::llround(v * kFixOne); };
      FixPoint quad[4] = {{fx(pl + h2), fx(pt + h2)}, {fx(pr - h2), fx(pt + h2)}, {fx(pr - h2), fx(pb - h2)},
                          {fx(pl + h2), fx(pb - h2)}};
      int four = 4;
      FillContours(t, quad, &four, 1, ALTERNATE, paint);
    }
  }
  if (pen) {
    uint64_t position = 0;
    if (!s.wide) {
      std::vector<int64_t> xy{L, T, R - 1, T, R - 1, B - 1, L, B - 1};
      if (R - L == 1 || B - T == 1) xy = {L, T, R, B};  // a single row or column: one line
      StrokePath(c, s, xy, !(R - L == 1 || B - T == 1), &position);
    } else {
      // The corners stay in doubles because an inside-frame pen of even width moves them by half
      // pixels (1.5 for width 4), which StrokePath's whole-number points could not hold.
      double d[8] = {pl, pt, pr, pt, pr, pb, pl, pb};
      std::vector<FixPoint> pts;
      std::vector<int> counts;
      double phase = 0;
      WidePolylineContours(d, 4, true, s.widePen, &phase, &pts, &counts);
      FillContours(t, pts.data(), counts.data(), static_cast<int>(counts.size()), WINDING, s.widePaint);
    }
  }
  return true;
}

bool Ellipse(DcHandle h, int left, int top, int right, int bottom) {
  DrawContext c(h);
  if (!c.dc) return false;
  if (!c.bitmap) return true;
  int64_t L = c.dc->ToDeviceX(std::min(left, right)), R = c.dc->ToDeviceX(std::max(left, right));
  int64_t T = c.dc->ToDeviceY(std::min(top, bottom)), B = c.dc->ToDeviceY(std::max(top, bottom));
  if (R - L < 1 || B - T < 1) return true;
  PenSetup s;
  bool pen = SetUpPen(c, &s);
  Paint fill;
  bool brush = c.BrushPaint(GetBrush(GdiObject(c.dc->state.brush)), c.dc->state.rop2, &fill);
  double cx = (static_cast<double>(L) + static_cast<double>(R - 1)) / 2;
  double cy = (static_cast<double>(T) + static_cast<double>(B - 1)) / 2;
  double a = static_cast<double>(R - 1 - L) / 2, b = static_cast<double>(B - 1 - T) / 2;
  // Half the pen's width, counting a thin pen as one pixel and no pen as zero.
  double hw = pen ? (s.wide ? s.pen->width / 2.0 : 0.5) : 0;
  if (pen && s.wide && s.pen->style == PS_INSIDEFRAME) {
    // Shrinks the path so that the ring's outer edge lies half a pixel beyond the original radii,
    // just where a thin pen's would.
    a -= hw - 0.5;
    b -= hw - 0.5;
  }
  // The pen covers the ring between the outer radii (ao, bo) and the inner ones (ai, bi). A pen
  // too thick for the shape makes an inner radius zero or negative, which EllipseRow reports as
  // empty.
  double ao = a + hw, bo = b + hw, ai = pen ? a - hw : a, bi = pen ? b - hw : b;
  Paint penPaint;
  if (pen) {
    penPaint.value = s.wide ? s.widePaint.value : s.thin.value;
    penPaint.rop2 = c.dc->state.rop2;
  }
  Target t = c.MakeTarget();
  const Rect& bounds = t.bounds();
  int64_t y0 = std::max<int64_t>(bounds.top, static_cast<int64_t>(std::floor(cy - bo)));
  int64_t y1 = std::min<int64_t>(bounds.bottom, static_cast<int64_t>(std::ceil(cy + bo)) + 1);
  for (int64_t y = y0; y < y1; ++y) {
    int64_t o1 = 0, o2 = 0, i1 = 0, i2 = 0;
    bool outer = EllipseRow(cx, cy, pen ? ao : a, pen ? bo : b, y, &o1, &o2);
    bool inner = EllipseRow(cx, cy, ai, bi, y, &i1, &i2);
    if (brush && inner) t.Span(y, i1, i2, fill);
    if (!pen || !outer) continue;
    // With no inner span the pen covers the whole row, as at the top and bottom of the ring.
    // Otherwise it takes the two pieces on either side of the brush's span, so no pixel is written
    // twice and XOR drawing stays reversible.
    if (!inner) {
      t.Span(y, o1, o2, penPaint);
    } else {
      t.Span(y, o1, i1, penPaint);
      t.Span(y, i2, o2, penPaint);
    }
  }
  return true;
}

ColorRef SetPixel(DcHandle h, int x, int y, ColorRef color) {
  DrawContext c(h);
  if (!c.dc || !c.bitmap) return CLR_INVALID;
  int64_t dx = c.dc->ToDeviceX(x), dy = c.dc->ToDeviceY(y);
  if (!c.clip->Contains(dx, dy)) return CLR_INVALID;
  uint32_t v = c.Pixel(color);
  // The pixel is stored as it is, whatever ROP2 the context has set.
  c.MakeTarget().Pixel(dx, dy, v, R2_COPYPEN);
  // Converts the stored value back, so the caller gets the colour the bitmap could hold, which may
  // differ from the one asked for.
  return c.bitmap->RgbOf(v);
}

ColorRef GetPixel(DcHandle h, int x, int y) {
  DrawContext c(h);
  if (!c.dc || !c.bitmap) return CLR_INVALID;
  int64_t dx = c.dc->ToDeviceX(x), dy = c.dc->ToDeviceY(y);
  // The test uses the 64-bit coordinates and must come before the casts below, which could wrap a
  // far-off value onto a real pixel.
  if (!c.clip->Contains(dx, dy)) return CLR_INVALID;
  return c.bitmap->RgbOf(c.bitmap->Get(static_cast<int>(dx), static_cast<int>(dy)));
}

namespace {

// Takes device coordinates with R and B exclusive, and returns true so that callers can pass the
// result straight on.
bool FillDeviceRect(DrawContext& c, int64_t L, int64_t T, int64_t R, int64_t B, const Paint& paint) {
  Target t = c.MakeTarget();
  int64_t y0 = std::max<int64_t>(T, t.bounds().top), y1 = std::min<int64_t>(B, t.bounds().bottom);
  for (int64_t y = y0; y < y1; ++y) t.Span(y, L, R, paint);
  return true;
}

bool FillRegion(DrawContext& c, const Region& region, const Paint& paint) {
  Target t = c.MakeTarget();
  // The mapping is a pure shift, so the device position of logical 0 is the offset for the whole
  // region. With an offset of 20, a span [5, 8) is painted at [25, 28).
  int64_t ox = c.dc->ToDeviceX(0), oy = c.dc->ToDeviceY(0);
  for (const Region::Band& band : region.bands()) {
    int64_t y0 = std::max<int64_t>(band.top + oy, t.bounds().top);
    int64_t y1 = std::min<int64_t>(band.bottom + oy, t.bounds().bottom);
    // The spans of a band are pairs of start and exclusive end, and they hold for every row of
    // that band.
    const int32_t* s = region.spans(band);
    for (int64_t y = y0; y < y1; ++y)
      for (uint32_t k = 0; k < band.count; ++k) t.Span(y, s[2 * k] + ox, s[2 * k + 1] + ox, paint);
  }
  return true;
}

}  // namespace

bool FillRect(DcHandle h, const Rect& r, BrushHandle brush) {
  DrawContext c(h);
  if (!c.dc) return false;
  if (!c.bitmap) return true;
  Paint paint;
  const Brush* b = GetBrush(brush);
  // A handle that names no brush is a failure, while a valid null brush succeeds below without
  // painting.
  if (!b) return false;
  if (!c.BrushPaint(b, R2_COPYPEN, &paint)) return true;
  return FillDeviceRect(c, c.dc->ToDeviceX(r.left), c.dc->ToDeviceY(r.top), c.dc->ToDeviceX(r.right),
                        c.dc->ToDeviceY(r.bottom), paint);
}

bool InvertRect(DcHandle h, const Rect& r) {
  DrawContext c(h);
  if (!c.dc) return false;
  if (!c.bitmap) return true;
  Paint paint;
  // NOT works on the destination alone, so no brush is needed, and inverting the same rectangle
  // twice restores it.
  paint.rop2 = R2_NOT;
  return FillDeviceRect(c, c.dc->ToDeviceX(r.left), c.dc->ToDeviceY(r.top), c.dc->ToDeviceX(r.right),
                        c.dc->ToDeviceY(r.bottom), paint);
}

bool FillRgn(DcHandle h, RegionHandle region, BrushHandle brush) {
  DrawContext c(h);
  RegionObject* r = GetRegion(region);
  const Brush* b = GetBrush(brush);
  if (!c.dc || !r || !b) return false;
  if (!c.bitmap) return true;
  Paint paint;
  if (!c.BrushPaint(b, R2_COPYPEN, &paint)) return true;
  return FillRegion(c, r->region, paint);
}

bool PaintRgn(DcHandle h, RegionHandle region) {
  DrawContext c(h);
  RegionObject* r = GetRegion(region);
  if (!c.dc || !r) return false;
  if (!c.bitmap) return true;
  Paint paint;
  // Unlike FillRgn, this uses the context's selected brush and its ROP2.
  if (!c.BrushPaint(GetBrush(GdiObject(c.dc->state.brush)), c.dc->state.rop2, &paint)) return true;
  return FillRegion(c, r->region, paint);
}

namespace gdi {

// The binary operation of a ternary one that does not use the source; 0 when it does.
int Rop3ToRop2(uint32_t rop) {
  uint8_t t = static_cast<uint8_t>(rop >> 16);
  int code = 0;
  for (int p = 0; p < 2; ++p)
    for (int d = 0; d < 2; ++d) {
      int withoutS = (t >> (p * 4 + d)) & 1, withS = (t >> (p * 4 + 2 + d)) & 1;
      if (withoutS != withS) return 0;
      code |= withoutS << (p * 2 + d);
    }
  return code + 1;
}

}  // namespace gdi

bool PatBlt(DcHandle h, int x, int y, int width, int height, uint32_t rop) {
  DrawContext c(h);
  if (!c.dc) return false;
  int rop2 = Rop3ToRop2(rop);
  // An operation that reads a source is refused even when the context has no bitmap.
  if (rop2 == 0) return false;
  if (!c.bitmap) return true;
  Paint paint;
  paint.rop2 = rop2;
  const Brush* brush = GetBrush(GdiObject(c.dc->state.brush));
  if (!c.BrushPaint(brush, rop2, &paint)) {
    // A null brush paints nothing through the operations that read the pattern.
    if (rop2 != R2_NOT && rop2 != R2_BLACK && rop2 != R2_WHITE && rop2 != R2_NOP) return true;
    // The four operations left do not read the pattern, so a fresh paint with just the operation
    // set is enough.
    paint = Paint();
    paint.rop2 = rop2;
  }
  int64_t x0 = c.dc->ToDeviceX(x), y0 = c.dc->ToDeviceY(y);
  // The sums are made in 64 bits, and the corners are sorted below for negative extents: x0 = 10
  // with width -3 fills columns 7 to 9.
  int64_t x1 = x0 + width, y1 = y0 + height;
  return FillDeviceRect(c, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), paint);
}

}  // namespace platform
