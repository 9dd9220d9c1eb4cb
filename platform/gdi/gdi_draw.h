// What the drawing files share: a context resolved once per call.
#pragma once

#include <vector>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/raster.h"

namespace platform::gdi {

struct DrawContext {
  explicit DrawContext(DcHandle h);
  DeviceContext* dc = nullptr;
  Bitmap* bitmap = nullptr;  // none for an information context or a stale one
  const Region* clip = nullptr;
  std::vector<uint32_t> patternValues;

  // The brush as a paint of this bitmap; false for a null brush.
  bool BrushPaint(const Brush* brush, int rop2, Paint* paint);
  uint32_t Pixel(ColorRef c) const;
  Target MakeTarget() const;
};

// The binary operation equal to a ternary one that ignores the source; 0 when it reads it.
int Rop3ToRop2(uint32_t rop);

}  // namespace platform::gdi
