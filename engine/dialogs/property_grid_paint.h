// The few painting steps the property grid and its scroll bar share: palette-relative fills,
// one-pixel lines, bitmaps blitted or stretched into place, and the hit test of a rectangle.
#pragma once

#include "platform/gdi/gdi.h"

namespace krt::grid_paint {

void Fill(platform::DcHandle dc, const platform::Rect& r, platform::ColorRef color);
void Line(platform::DcHandle dc, int x0, int y0, int x1, int y1, platform::ColorRef color);
void Blit(platform::DcHandle dc, platform::BitmapHandle bitmap, int x, int y, int width, int height);
bool Inside(const platform::Rect& r, int x, int y);

}  // namespace krt::grid_paint
