// Painting a view: the back buffer that keeps each view's finished picture, the short-lived
// window context of a view, the background fill and the bitmap copies.
#pragma once

#include "platform/gdi/gdi.h"

namespace krt {

struct InstanceRecord;
struct ViewRecord;

// The single way a host's paint, a rendering into a caller's context or a print page reaches
// the picture of the instance's current view. bounds is the client area with its top-left at
// (0, 0) and gives the back buffer's size; invalid (may be null) is the part to fill. The
// result of the redraw when one ran (99: the prompt says "Display Aborted"), else 0.
int PaintView(int instance, platform::DcHandle target, const platform::Rect& bounds,
              const platform::Rect* invalid);

// Take and give back the window's context as the current view's, unless the view's context is
// the caller's own. Every drawing loop over the views brackets itself with these two.
void AcquireViewDC(InstanceRecord* record);
void ReleaseViewDC(InstanceRecord* record);

// Deletes the current view's back buffer and clears its four handles.
void FreeBackBuffer(int instance);
// The same for one view, which need not be current (nor still in its instance's slots).
void FreeViewBackBuffer(ViewRecord* view);
// Shifts the back buffer by (dx, dy) pixels and shows it where it was last shown.
void ScrollBackBuffer(int instance, int dx, int dy);
// The rectangle painted in the instance's background colour; nothing off screen.
void FillViewBackground(int instance, platform::DcHandle dc, const platform::Rect& rect);

// Copies of a bitmap to (x, y) of a target. BlitBitmap does nothing when a handle is missing.
void BlitBitmap(platform::DcHandle target, platform::DcHandle memory, platform::BitmapHandle bitmap,
                int x, int y);
void BlitBitmapLogical(platform::DcHandle target, platform::BitmapHandle bitmap, int x, int y);
// As BlitBitmap, with every pixel of the colour left out.
void BlitTransparent(platform::DcHandle target, platform::DcHandle memory,
                     platform::BitmapHandle bitmap, int x, int y, platform::ColorRef colour);
void BlitTransparentRect(platform::DcHandle target, int x, int y, int width, int height,
                         platform::BitmapHandle bitmap, platform::ColorRef colour);
void BlitTransparentVia(platform::DcHandle target, platform::DcHandle work,
                        platform::BitmapHandle bitmap, int x, int y, platform::ColorRef colour);

// A process-wide mark in whole seconds: whether more than four have passed since it, and a tick
// (1, with the mark moved to now) once five have.
int SecondsElapsedOverFour();
int TakeFiveSecondTick();

}  // namespace krt
