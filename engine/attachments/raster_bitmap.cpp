/*
 * Turns a raster attachment's origin and pixel scales into window rectangles for the current view
 * and stretches a DIB into them. The placement holds a source part in image pixels and a
 * destination in window pixels, and drawing skips it unless some of the image shows. RasterBitmap
 * keeps a DIB with its last placement, so ComputePlacement must run before DrawToView. Its row
 * copies, palette change and inversion work directly on the DIB's memory through pointers taken by
 * LockBits. ScopedViewPalette must stay alive while drawing needs its colours.
 */
#include "engine/attachments/raster_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/attachments/raster_attachment.h"
#include "engine/core/instance_table.h"
#include "engine/display/view_record.h"
#include "engine/geometry/geometry_state.h"
#include "engine/geometry/hpgl_writer.h"

namespace krt {
namespace {

// Pixel values far past any window are held where the rectangle arithmetic cannot overflow.
constexpr double kPixelLimit = 1 << 30;

int32_t Trunc(double v) {
  // NaN and infinities become 0, and the clamp comes before the cast because converting an
  // out-of-range double to int32_t is undefined.
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::trunc(v), -kPixelLimit, kPixelLimit));
}

// For non-negative values this rounds to the nearest integer, halves up: 2.5 becomes 3.
int32_t Round(double v) { return Trunc(v + 0.5); }

}  // namespace

// A slot that holds no view also gives null. The record keeps ownership of the view returned.
ViewRecord* RasterCurrentView(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// Takes ownership of the palette, so a caller that passes one from CreatePalette must not delete
// it too. The view is held by reference and must outlive this object.
ScopedViewPalette::ScopedViewPalette(ViewRecord& v, platform::PaletteHandle palette) : view_(v), palette_(palette) {
  old_view_ = platform::SelectPalette(v.Dc, palette, false);
  platform::RealizePalette(v.Dc);
  if (v.BackBufferContext) {
    old_back_ = platform::SelectPalette(v.BackBufferContext, palette, false);
    platform::RealizePalette(v.BackBufferContext);
  }
}

ScopedViewPalette::~ScopedViewPalette() {
  // The old palettes go back first, because a palette must not be deleted while a context still
  // has it selected.
  platform::SelectPalette(view_.Dc, old_view_, false);
  if (view_.BackBufferContext) platform::SelectPalette(view_.BackBufferContext, old_back_, false);
  platform::DeleteObject(palette_);
}

void GetRasterDrawingOffset(const InstanceRecord& r, int32_t* x, int32_t* y) {
  const bool offset = (GetOutputMode() & kOutputOffsetBit) != 0;
  *x = offset ? r.PlotOffsetX : 0;
  *y = offset ? r.PlotOffsetY : 0;
}

RasterPlacement ComputeRasterPlacement(const RasterAttachment& a, int32_t width, int32_t height,
                                       const ViewRecord& v, const InstanceRecord& r) {
  RasterPlacement p;
  // The size is cut to whole design units: 101 pixels at scale 0.5 cover 50, not 50.5.
  const double W = std::trunc(width * a.PixelScale[0]);
  const double H = std::trunc(height * a.PixelScale[1]);
  const double ox = a.Origin[0], oy = a.Origin[1];
  const auto X = [&](double value) { return Trunc((value - v.WindowArea[0]) * v.XScale); };
  // Design y grows upward and window y downward, hence the subtraction from the view's height,
  // done in 64 bits before clamping.
  const auto Y = [&](double value) {
    return static_cast<int32_t>(std::clamp<int64_t>(
        int64_t{v.PixelHeight} - Trunc((value - v.WindowArea[1]) * v.YScale), -kPixelLimit, kPixelLimit));
  };
  p.left = X(ox);
  p.right = X(ox + W);
  p.top = Y(oy + H);
  // Height is measured between the top edge and a line one image height above it. With window
  // origin 0, scale 1, view height 100, origin y 10 and H 20, the top is 70, the line above is 50,
  // so the height is 20 and the bottom 90.
  p.pixelHeight = Y(oy + H) - Y(oy + 2 * H);
  p.pixelWidth = p.right - p.left;
  p.bottom = p.top + p.pixelHeight;

  int32_t dx = 0, dy = 0;
  GetRasterDrawingOffset(r, &dx, &dy);
  const int32_t vl = std::max(p.left, 0), vt = std::max(p.top, 0);
  const int32_t vr = std::min(p.left + p.pixelWidth, v.PixelWidth);
  const int32_t vb = std::min(p.top + p.pixelHeight, v.PixelHeight);
  p.visible = vl < vr && vt < vb && p.pixelWidth > 0 && p.pixelHeight > 0;
  if (p.pixelWidth > 2 * v.PixelWidth && p.pixelHeight > 2 * v.PixelHeight) {
    // Only what the window shows is stretched.
    const double pw = p.pixelWidth, ph = p.pixelHeight;
    // Window edges are mapped back to image pixels. An image 1000 wide, shown 2000 wide from left
    // -500 in an 800-pixel window, gives x0 = 250 and x1 = 650 without an offset: 400 source
    // pixels fill the 800.
    const int32_t x0 = Round((vl - p.left - dx) / pw * width);
    const int32_t x1 = Round((vr - p.left - dx) / pw * width);
    const int32_t y0 = Round((vt - p.top - dy) / ph * height);
    const int32_t y1 = Round((vb - p.top - dy) / ph * height);
    // Under strong magnification both edges can round to the same pixel; one is still kept so the
    // source is never empty.
    const int32_t sw = std::max(x1 - x0, 1), sh = std::max(y1 - y0, 1);
    const int32_t src[4] = {x0, y0, sw, sh};
    const int32_t dst[4] = {vl + dx, vt + dy, vr - vl, vb - vt};
    std::memcpy(p.source, src, sizeof src);
    std::memcpy(p.destination, dst, sizeof dst);
  } else {
    const int32_t src[4] = {0, 0, width, height};
    const int32_t dst[4] = {p.left + dx, p.top + dy, p.pixelWidth, p.pixelHeight};
    std::memcpy(p.source, src, sizeof src);
    std::memcpy(p.destination, dst, sizeof dst);
  }
  return p;
}

void DrawDibPlaced(platform::DcHandle dc, const PackedDib& dib, const RasterPlacement& p) {
  if (!dc || !p.visible) return;
  // COLORONCOLOR drops surplus rows and columns instead of blending them. The context's former
  // mode is restored after the stretch.
  const int old = platform::SetStretchBltMode(dc, platform::COLORONCOLOR);
  StretchDibToDc(dc, p.destination[0], p.destination[1], p.destination[2], p.destination[3], dib,
                 p.source[0], p.source[1], p.source[2], p.source[3], platform::SRCCOPY);
  platform::SetStretchBltMode(dc, old);
}

// ---- RasterBitmap -----------------------------------------------------------------------------

RasterBitmap::RasterBitmap(InstanceRecord* record, int32_t w, int32_t h, int mode,
                           const uint8_t* rgb)
    : instanceRecord(record), width(w), height(h) {
  // A mode other than 2, 256 or 0 builds nothing and leaves the DIB empty.
  if (mode == 2)
    dib = CreateMonoDib(w, h, &rowStride, &imageSize, &totalSize);
  else if (mode == 256)
    dib = CreatePaletteDib(w, h, rgb, &rowStride, &imageSize, &totalSize);
  else if (mode == 0)
    dib = CreateTrueColourDib(w, h, &rowStride, &imageSize, &totalSize);
  LockBits();
}

RasterBitmap::~RasterBitmap() { FreeDib(); }

// Both pointers point into the DIB's own storage, so this has to run again whenever that storage
// is replaced.
void RasterBitmap::LockBits() {
  header = dib.empty() ? nullptr : dib.data();
  bits = DibPixels(dib);
}

void RasterBitmap::FreeDib() {
  FreeGlobalBlock(dib);
  // Cleared with the block they pointed into; Fill, the copies and InvertRgb then return without
  // writing.
  header = bits = nullptr;
}

void RasterBitmap::SetPalette(const uint8_t* rgb) {
  const platform::BitmapInfoHeader h = DibHeader(dib);
  // The size test keeps the 1024-byte colour table write inside the block.
  if (!rgb || h.bitCount != 8 || dib.size() < kDibHeaderBytes + 256 * 4) return;
  uint8_t* table = dib.data() + kDibHeaderBytes;
  for (int i = 0; i < 256; ++i) {
    // DIB colour entries are stored blue, green, red, reserved: the triple 10, 20, 30 becomes 30,
    // 20, 10, 0.
    table[4 * i] = rgb[3 * i + 2];
    table[4 * i + 1] = rgb[3 * i + 1];
    table[4 * i + 2] = rgb[3 * i];
    table[4 * i + 3] = 0;
  }
}

platform::PaletteHandle RasterBitmap::CreatePalette(const uint8_t* rgb) {
  if (!rgb) return {};
  platform::PaletteEntry entries[256];
  for (int i = 0; i < 256; ++i) entries[i] = platform::PaletteEntry{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 0};
  return platform::CreatePalette(entries, 256);
}

void RasterBitmap::ComputePlacement(const RasterAttachment& a, const InstanceRecord& r) {
  rasterWidth = a.Width;
  rasterHeight = a.Height;
  ViewRecord* v = RasterCurrentView(const_cast<InstanceRecord*>(&r));
  // Without a current view the previous placement stays; before any was computed it is not
  // visible, so nothing is drawn.
  if (!v) return;
  placement_ = ComputeRasterPlacement(a, rasterWidth, rasterHeight, *v, r);
  left = placement_.left;
  top = placement_.top;
  right = placement_.right;
  bottom = placement_.bottom;
  pixelWidth = placement_.pixelWidth;
  pixelHeight = placement_.pixelHeight;
}

void RasterBitmap::DrawToView(platform::DcHandle dc) {
  // The placement was computed for the attachment's size; the bitmap's own rows are stretched.
  RasterPlacement p = placement_;
  // Source coordinates count the attachment's pixels, while a reduced decode has fewer. For 4000
  // against 500 pixels of width, source x 800 and width 1600 become 100 and 200; the destination
  // is unchanged, and a strip that would shrink to 0 keeps one pixel.
  if (rasterWidth > 0 && rasterHeight > 0 && (rasterWidth != width || rasterHeight != height)) {
    p.source[0] = p.source[0] * width / rasterWidth;
    p.source[2] = std::max(p.source[2] * width / rasterWidth, 1);
    p.source[1] = p.source[1] * height / rasterHeight;
    p.source[3] = std::max(p.source[3] * height / rasterHeight, 1);
  }
  DrawDibPlaced(dc, dib, p);
}

// The value is written per byte, not per pixel: in a 1-bit DIB each byte covers eight pixels.
void RasterBitmap::Fill(uint8_t value) {
  if (bits) std::memset(bits, value, static_cast<size_t>(imageSize));
}

void RasterBitmap::CopyRowsFlipped(const uint8_t* source) {
  if (!bits || !source || DibHeader(dib).bitCount != 8) return;
  // Source rows are packed at width bytes while DIB rows are rowStride apart. With width 5, height
  // 3 and stride 8, source row 0 lands at byte 16.
  for (int32_t j = 0; j < height; ++j)
    std::memcpy(bits + static_cast<size_t>(height - 1 - j) * static_cast<size_t>(rowStride),
                source + static_cast<size_t>(j) * static_cast<size_t>(width), static_cast<size_t>(width));
}

void RasterBitmap::CopyRgbValues(const uint32_t* values) {
  if (!bits || !values || DibHeader(dib).bitCount != 24) return;
  // Rows keep their order, unlike in CopyRowsFlipped, so the values must already follow the DIB's
  // stored row order.
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(rowStride);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      row[3 * x] = static_cast<uint8_t>(v >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(v);
    }
  }
}

void RasterBitmap::InvertRgb() {
  if (!bits || DibHeader(dib).bitCount != 24) return;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bits + static_cast<size_t>(y) * static_cast<size_t>(rowStride);
    // Only the 3 * width colour bytes of a row change, not its padding. A second call restores the
    // image.
    for (int32_t i = 0; i < 3 * width; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
}

}  // namespace krt
