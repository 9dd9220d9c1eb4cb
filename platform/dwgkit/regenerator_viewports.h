// What a paper space's viewports show of the model: for each viewport that is on, the view that
// maps model points onto the output rectangle where the viewport shows them, the outline that
// cuts its picture, and the layers it freezes. The regenerator walks the model through these.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dwgkit/regenerator.h"

namespace platform::dwgkit {

// A pixel of the output rectangle, y upwards, as the regenerator's projection gives it.
using KitPixel = std::pair<double, double>;

struct PaperViewport {
  uint32_t record = 0;  // the VIEWPORT
  KitViewBlock model_view;
  std::vector<KitPixel> outline;    // closed; the rectangle, or the clip boundary's outline
  std::vector<std::string> frozen;  // layer names, as the layer table spells them
};

// Viewports of the paper space that show the model: id above 1, status on, not switched off
// (90 bit 0x20000), with a size and a view height; in drawing order.
std::vector<PaperViewport> PaperViewports(const Drawing& d, const KitViewBlock& paper_view, const KitRect& rect);

// Each viewport shown walks the whole model: past this many the rest show their borders only.
inline constexpr size_t kMaxShownViewports = 64;

// Outlines with more corners than this are reduced to their bounding rectangle.
inline constexpr size_t kMaxOutlineCorners = 4096;

// The pieces of the segment a-b that lie inside the closed outline (even-odd), appended as
// (x0, y0, x1, y1) in the segment's direction.
void ClipSegmentToOutline(const std::vector<KitPixel>& outline, KitPixel a, KitPixel b,
                          std::vector<std::array<double, 4>>* pieces);
// The polygon cut by the outline: exactly by a convex outline, by the bounding rectangle of a
// concave one (whose lines are still cut exactly).
std::vector<KitPixel> ClipPolygonToOutline(const std::vector<KitPixel>& outline, const std::vector<KitPixel>& polygon);

}  // namespace platform::dwgkit
