// The view grid: a dot at every grid step and a cross at every reference step.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/scoped_field.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/line_output.h"
#include "engine/tools/window_binding.h"

namespace krt {

namespace {

void DrawGridSegment(int instance, double x1, double y1, double x2, double y2, bool dot) {
  CurrentSegment& s = GetCurrentSegment();
  s.Start = {x1, y1, 0};
  s.End = {x2, y2, 0};
  if (dot) {
    DrawClippedSegment2d(instance);
  } else {
    DrawCurrentSegment(instance);
  }
}

}  // namespace

void DrawViewGrid(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return;
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
  const int64_t spacing = r->Settings->GridMasterUnits;
  if (!v || !(v->Flags1 & view_flag::kGrid) || spacing <= 0) return;
  // A view without a scale has no pixel size to step by.
  if (!(v->XScale > 0)) return;
  const int64_t reference = r->Settings->GridReference;

  DisplayParams pen;
  pen.Flags = display_flag::kUseRgb;
  pen.Rgb = r->GridColor;
  SelectElementPen(r, &pen, 0, 0);

  const double p = 1 / v->XScale;
  const double a = TruncateTowardZero(p * 4);
  const double steps_x = std::trunc((v->WindowArea[3] - v->WindowArea[0]) / static_cast<double>(spacing)) + 1;
  const double steps_y = std::trunc((v->WindowArea[4] - v->WindowArea[1]) / static_cast<double>(spacing)) + 1;
  // Fewer than two pixels a step show no grid, fewer than four no dots. The counts are judged
  // before they become integers: a window of no finite size has no grid.
  if (!(steps_x <= v->PixelWidth / 2) || !(steps_y <= v->PixelHeight / 2)) return;
  const double first_x = std::trunc(v->WindowArea[0] / static_cast<double>(spacing));
  const double first_y = std::trunc(v->WindowArea[1] / static_cast<double>(spacing));
  // Every grid point must stay a whole number the steps can reach without overflow.
  constexpr double kLargestGridValue = 4.0e18;
  const double reach = static_cast<double>(spacing) * (std::max(steps_x, steps_y) + 3);
  if (!(std::fabs(first_x * static_cast<double>(spacing)) + reach < kLargestGridValue) ||
      !(std::fabs(first_y * static_cast<double>(spacing)) + reach < kLargestGridValue))
    return;
  int64_t nx = static_cast<int64_t>(steps_x);
  int64_t ny = static_cast<int64_t>(steps_y);
  const bool dots = !(v->PixelWidth / 4 < nx);
  nx += 2;
  ny += 2;
  const int64_t x0 = static_cast<int64_t>(first_x) * spacing;
  const int64_t y0 = static_cast<int64_t>(first_y) * spacing;
  const int64_t cross = spacing * reference;

  for (int64_t i = 0; i < nx; ++i) {
    const int64_t x = x0 + i * spacing;
    for (int64_t j = 0; j < ny; ++j) {
      const int64_t y = y0 + j * spacing;
      const double fx = static_cast<double>(x), fy = static_cast<double>(y);
      if (dots) DrawGridSegment(instance, fx, fy, fx + p, fy, true);
      if (cross == 0 || x % cross != 0 || y % cross != 0) continue;
      // The crosses stand upright in a rotated view.
      const ScopedField<int32_t> unrotated(Engine().display.view_rotated, 0);
      const ScopedField<RotationMatrix> identity(v->Rotation, RotationMatrix{});
      DrawGridSegment(instance, fx - a, fy, fx + a + 1, fy, false);
      DrawGridSegment(instance, fx, fy - a, fx, fy + a, false);
    }
  }
  InvalidatePenCache();
}

}  // namespace krt
