// What one draw of a raster works out before it samples: where the image lies on the screen,
// which part of it is visible, how destination pixels map back to source pixels, the colours
// and the raster operation. The samplers and the blit read it; tests read it too.
#pragma once

#include <cstdint>
#include <vector>

namespace krt {

struct RasterRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
};

// The extents of a w x h box turned by the angle whose cosine and sine are c and s, and its
// minimum corner.
void RotatedBox(double w, double h, double c, double s, double* bw, double* bh, double* min_x,
                double* min_y);

struct RasterDrawState {
  uint32_t rop = 0;
  double origin[3] = {};
  double angle = 0, cos = 1, sin = 0;
  bool vertical = false;
  bool mirror_x = false, mirror_y = false;
  // Size in source pixels along the destination axes (swapped when vertical), and that size
  // turned by the angle.
  double size_w = 0, size_h = 0;
  double rotated_w = 0, rotated_h = 0;
  // The minimum of the turned box, which the rotated samplers start from.
  double box_x = 0, box_y = 0;
  double screen_x = 0, screen_y = 0;
  int32_t screen_w = 0, screen_h = 0;
  RasterRect image, visible;
  // The rectangles of the last rebuild, which a replay moves its bitmap from.
  RasterRect saved_image, saved_visible;
  double sx = 1, sy = 1;
  double clip_x = 0, clip_y = 0;
  int32_t replay_x = 0, replay_y = 0;
  uint8_t foreground = 255, background = 0;
  bool placed = false, printing = false;
  // The work bitmap made for this draw: its size and depth (0 when none was made).
  int32_t bitmap_w = 0, bitmap_h = 0, bitmap_bits = 0;
  bool rebuilt = false;
  // The pieces the last blit drew (destination x, y, width, height).
  std::vector<RasterRect> pieces;
};

}  // namespace krt
