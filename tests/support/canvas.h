// A white bitmap of 100 x 100 pixels with its own context, for tests that check drawn pixels.
#pragma once

#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"

namespace krt::test {

using Pixel = std::pair<int, int>;

// The context and bitmap belong to the object. Drawing goes through dc(), and the queries read the
// pixels back from the same context, so they show what has been drawn since the last Clear.
class Canvas {
 public:
  Canvas() {
    dc_ = platform::CreateCompatibleDC({});
    bitmap_ = platform::CreateBitmap(kSize, kSize, 1, 32);
    // The bitmap that was selected before is kept, because the destructor has to put it back.
    old_ = platform::SelectObject(dc_, bitmap_);
    Clear();
  }
  ~Canvas() {
    // Order matters: GDI does not want a bitmap deleted while it is selected into a context, so
    // the old one goes back first.
    platform::SelectObject(dc_, old_);
    platform::DeleteObject(bitmap_);
    platform::DeleteDC(dc_);
  }
  // A copy would delete the same handles a second time.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  void Clear() { platform::PatBlt(dc_, 0, 0, kSize, kSize, platform::WHITENESS); }
  platform::DcHandle dc() const { return dc_; }
  platform::ColorRef At(int x, int y) const { return platform::GetPixel(dc_, x, y); }
  // Whatever is not pure white counts, so a pale grey pixel is inked too.
  bool IsInked(int x, int y) const { return At(x, y) != kWhite; }
  // The pixels come row by row from the top and from left to right, so two results can be compared
  // directly.
  std::vector<Pixel> Inked() const {
    std::vector<Pixel> inked;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (IsInked(x, y)) inked.emplace_back(x, y);
    return inked;
  }
  // The inked pixels of one row, as x values.
  std::vector<int> Row(int y) const {
    std::vector<int> xs;
    for (int x = 0; x < kSize; ++x)
      if (IsInked(x, y)) xs.push_back(x);
    return xs;
  }

  static constexpr int kSize = 100;
  static constexpr platform::ColorRef kWhite = platform::RgbColor(255, 255, 255);

 private:
  platform::DcHandle dc_;
  platform::BitmapHandle bitmap_, old_;
};

// A bitmap of any size with its own context, read back whole.
class OffscreenPicture {
 public:
  OffscreenPicture(int width, int height) : width_(width), height_(height) {
    surface_ = platform::CreateBitmap(width, height, 1, 32);
    dc_ = platform::CreateDeviceContext(surface_, {});
  }
  ~OffscreenPicture() {
    // The context was made on the surface, so it goes before the surface does.
    platform::DeleteDC(dc_);
    platform::DeleteObject(surface_);
  }
  OffscreenPicture(const OffscreenPicture&) = delete;
  OffscreenPicture& operator=(const OffscreenPicture&) = delete;

  platform::DcHandle dc() const { return dc_; }
  // Every pixel's colour, row by row.
  std::vector<platform::ColorRef> Pixels() const {
    std::vector<platform::ColorRef> p;
    p.reserve(static_cast<size_t>(width_) * height_);
    // Pixel (x, y) lands at y * width + x: in a picture 10 wide, (3, 2) is element 23. The mask
    // keeps the three colour bytes, so a difference in the top byte does not count.
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) p.push_back(platform::GetPixel(dc_, x, y) & 0xFFFFFF);
    return p;
  }

 private:
  int width_, height_;
  platform::BitmapHandle surface_;
  platform::DcHandle dc_;
};

}  // namespace krt::test
