// Where an attached image lies in the current view, how a DIB is drawn there, and
// `RasterBitmap`: a DIB together with its place in the view, which the JPEG display keeps.
#pragma once

#include <cstdint>

#include "engine/attachments/dib_toolkit.h"

namespace krt {

struct InstanceRecord;
struct RasterAttachment;
struct ViewRecord;

// The image's window rectangle and the part of it to draw.
struct RasterPlacement {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t pixelWidth = 0, pixelHeight = 0;
  // What is stretched: destination and source rectangles (x, y, width, height).
  int32_t destination[4] = {};
  int32_t source[4] = {};
  bool visible = false;
};

// The placement rule of the BMP display for an image of width x height pixels (the
// attachment's origin, lower-left, and pixel scales) in the view: the visible part alone once
// the image covers more than twice the window both ways, else the whole image.
RasterPlacement ComputeRasterPlacement(const RasterAttachment& attachment, int32_t width,
                                       int32_t height, const ViewRecord& view,
                                       const InstanceRecord& record);
// Stretches the DIB onto the view's context by the placement (COLORONCOLOR, SRCCOPY).
void DrawDibPlaced(platform::DcHandle dc, const PackedDib& dib, const RasterPlacement& p);
// The offset drawing into a page or a caller's context adds; 0 on the screen.
void GetRasterDrawingOffset(const InstanceRecord& record, int32_t* x, int32_t* y);
// The instance's current view, or null.
ViewRecord* RasterCurrentView(InstanceRecord* record);

// A palette selected and realised in the view's context and back-buffer context while it
// lives; the previous ones come back and the palette is deleted after.
class ScopedViewPalette {
 public:
  ScopedViewPalette(ViewRecord& view, platform::PaletteHandle palette);
  ~ScopedViewPalette();
  ScopedViewPalette(const ScopedViewPalette&) = delete;
  ScopedViewPalette& operator=(const ScopedViewPalette&) = delete;

 private:
  ViewRecord& view_;
  platform::PaletteHandle palette_, old_view_, old_back_;
};

class RasterBitmap {
 public:
  // Mode 2 a 1-bit DIB, 256 an 8-bit DIB of the triples, 0 a 24-bit DIB.
  RasterBitmap(InstanceRecord* record, int32_t width, int32_t height, int mode,
               const uint8_t* rgb);
  ~RasterBitmap();
  RasterBitmap(const RasterBitmap&) = delete;
  RasterBitmap& operator=(const RasterBitmap&) = delete;

  void LockBits();
  uint8_t* GetBits() { return bits; }
  void FreeDib();
  // 256 colour-table entries from 768 bytes of triples.
  void SetPalette(const uint8_t* rgb);
  // The caller deletes it.
  static platform::PaletteHandle CreatePalette(const uint8_t* rgb);
  void ComputePlacement(const RasterAttachment& attachment, const InstanceRecord& record);
  void DrawToView(platform::DcHandle dc);
  void Fill(uint8_t value);
  // Row j of an 8-bit top-down source becomes row height - 1 - j.
  void CopyRowsFlipped(const uint8_t* source);
  // 32-bit values 0x00BBGGRR, one per pixel, become blue, green, red.
  void CopyRgbValues(const uint32_t* values);
  void InvertRgb();

  PackedDib dib;
  int32_t rowStride = 0;
  int32_t imageSize = 0;
  int32_t totalSize = 0;
  uint8_t* header = nullptr;
  uint8_t* bits = nullptr;
  InstanceRecord* instanceRecord = nullptr;
  int32_t width = 0, height = 0;
  int32_t rasterWidth = 0, rasterHeight = 0;
  double left = 0, top = 0, right = 0, bottom = 0;
  int32_t pixelWidth = 0, pixelHeight = 0;

 private:
  RasterPlacement placement_;
};

}  // namespace krt
