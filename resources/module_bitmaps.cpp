// The module's own pictures. Bitmap 1050 is the background of the status strip: a raised grey
// bar whose left end also serves as the groove between two fields.
#include <array>
#include <cstdint>

#include "resources/module_resources.h"

namespace krt {

namespace {

constexpr int kStripWidth = 64, kStripHeight = 20;

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kFace{192, 192, 192}, kLight{255, 255, 255}, kShadow{128, 128, 128},
    kDark{64, 64, 64};

// Column 0-4: the left end with a groove (shadow, light) at columns 1-2; 5-58: the face that is
// stretched over the strip; 59-63: the right end. Row 0 is light and row 19 shadow all along.
Rgb StripPixel(int x, int y) {
  if (y == 0) return kLight;
  if (y == kStripHeight - 1) return kShadow;
  if (x == 1) return kShadow;
  if (x == 2) return kLight;
  if (x == kStripWidth - 2) return kShadow;
  if (x == kStripWidth - 1) return kDark;
  // A fine sunken line keeps the fields apart from the bar's edges.
  if (x > 2 && x < kStripWidth - 2 && y == 2) return kShadow;
  if (x > 2 && x < kStripWidth - 2 && y == kStripHeight - 3) return kLight;
  return kFace;
}

std::array<uint8_t, kStripWidth * kStripHeight * 3> MakeStrip() {
  std::array<uint8_t, kStripWidth * kStripHeight * 3> pixels{};
  for (int y = 0; y < kStripHeight; ++y)
    for (int x = 0; x < kStripWidth; ++x) {
      const Rgb c = StripPixel(x, y);
      uint8_t* p = &pixels[static_cast<size_t>((y * kStripWidth + x) * 3)];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  return pixels;
}

}  // namespace

const BitmapResource* FindBitmapResource(uint32_t id) {
  static const auto kStrip = MakeStrip();
  static const BitmapResource kBitmaps[] = {{1050, kStripWidth, kStripHeight, kStrip.data()}};
  for (const BitmapResource& b : kBitmaps)
    if (b.id == id) return &b;
  return nullptr;
}

}  // namespace krt
