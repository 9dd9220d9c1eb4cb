// A 32-bit bitmap in a memory context, and pixel helpers for the Gdi suite.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"

namespace krt::test {

using PixelSet = std::set<std::pair<int, int>>;

// A top-down 32-bit DIB section selected into a memory context, cleared to white.
class Canvas {
 public:
  // Builds the bitmap in either row order. Depths of 8 bits and below also need a colour table,
  // because their pixels hold indexes instead of colours.
  Canvas(int width, int height, int bpp = 32, bool topDown = true) : width_(width), height_(height) {
    platform::BitmapInfo info{};
    info.header.width = width;
    // A negative height asks for the top row first. With a positive one the bottom row comes
    // first, which At allows for when it finds a row.
    info.header.height = topDown ? -height : height;
    info.header.bitCount = static_cast<uint16_t>(bpp);
    if (bpp <= 8) {
      for (int i = 0; i < (1 << bpp); ++i) {  // a grey ramp with black 0 and white last
        // At 4 bits the divisor is 15, so index 1 becomes 17 and index 15 becomes 255; at 1 bit
        // the two entries are 0 and 255.
        uint8_t v = static_cast<uint8_t>(i * 255 / ((1 << bpp) - 1));
        info.colors[i] = platform::RgbQuad{v, v, v, 0};
      }
    }
    dc = platform::CreateCompatibleDC(platform::DcHandle());
    bitmap = platform::CreateDIBSection(dc, &info.header, platform::DIB_RGB_COLORS, &bits_);
    old_ = platform::SelectObject(dc, bitmap);
    Clear(platform::RgbColor(255, 255, 255));
  }
  ~Canvas() {
    // The bitmap is deselected first, since deleting an object that is still selected is put off
    // until it leaves the context.
    platform::SelectObject(dc, old_);
    platform::DeleteObject(bitmap);
    platform::DeleteDC(dc);
  }
  // A copy would delete the same bitmap and context a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The brush is passed to FillRect and not selected, so the context keeps its own brush and this
  // one can be deleted at once.
  void Clear(platform::ColorRef c) {
    platform::BrushHandle b = platform::CreateSolidBrush(c);
    platform::Rect r{0, 0, width_, height_};
    platform::FillRect(dc, r, b);
    platform::DeleteObject(b);
  }
  // Copies the whole storage, stride times height, so a comparison also covers any padding at the
  // row ends.
  std::vector<uint8_t> Bytes() const {
    platform::BitmapDescription d;
    platform::GetBitmapDescription(bitmap, &d);
    return std::vector<uint8_t>(d.bits, d.bits + static_cast<size_t>(d.stride) * d.height);
  }
  // The colour of a device pixel, read from the bitmap itself (whatever the clip).
  platform::ColorRef At(int x, int y) const {
    platform::BitmapDescription d;
    platform::GetBitmapDescription(bitmap, &d);
    if (x < 0 || y < 0 || x >= d.width || y >= d.height) return platform::CLR_INVALID;
    const uint8_t* row = d.bits + static_cast<ptrdiff_t>(d.topDown ? y : d.height - 1 - y) * d.stride;
    if (d.bitsPerPixel >= 24) {
      // Bytes are stored blue, green, red; the fourth byte of a 32-bit pixel is ignored.
      const uint8_t* p = row + x * (d.bitsPerPixel / 8);
      return platform::RgbColor(p[2], p[1], p[0]);
    }
    // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 is the low half of byte 2; at
    // 1 bit, x = 10 is byte 1 shifted right by 5.
    int index = d.bitsPerPixel == 8 ? row[x]
                : d.bitsPerPixel == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF
                                      : (row[x >> 3] >> (7 - (x & 7))) & 1;
    platform::RgbQuad q;
    // Looking the index up lets callers compare with an RgbColor at every depth.
    platform::GetDIBColorTable(bitmap, index, 1, &q);
    return platform::RgbColor(q.red, q.green, q.blue);
  }
  // Pixels that are not white.
  PixelSet Ink() const { return Matching([](platform::ColorRef c) { return c != platform::RgbColor(255, 255, 255); }); }
  template <typename F>
  PixelSet Matching(F f) const {
    PixelSet out;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (f(At(x, y))) out.insert({x, y});
    return out;
  }
  int width() const { return width_; }
  int height() const { return height_; }

  platform::DcHandle dc;
  platform::BitmapHandle bitmap;

 private:
  int width_, height_;
  void* bits_ = nullptr;
  platform::BitmapHandle old_;
};

// Selects a pen for the scope and deletes it afterwards.
class ScopedPen {
 public:
  // Takes over the pen. Declare it after the Canvas, so that it is destroyed while the context
  // still exists.
  ScopedPen(platform::DcHandle dc, platform::PenHandle pen) : dc_(dc), pen_(pen) { old_ = platform::SelectObject(dc, pen); }
  ~ScopedPen() {
    platform::SelectObject(dc_, old_);
    platform::DeleteObject(pen_);
  }

 private:
  platform::DcHandle dc_;
  platform::PenHandle pen_, old_;
};

class ScopedBrush {
 public:
  // Works as ScopedPen does, for a brush: the previous one goes back before this one is deleted.
  ScopedBrush(platform::DcHandle dc, platform::BrushHandle b) : dc_(dc), brush_(b) { old_ = platform::SelectObject(dc, b); }
  ~ScopedBrush() {
    platform::SelectObject(dc_, old_);
    platform::DeleteObject(brush_);
  }

 private:
  platform::DcHandle dc_;
  platform::BrushHandle brush_, old_;
};

inline constexpr platform::ColorRef kBlack = 0, kWhite = platform::RgbColor(255, 255, 255);
inline constexpr platform::ColorRef kRed = platform::RgbColor(255, 0, 0), kBlue = platform::RgbColor(0, 0, 255);

}  // namespace krt::test
