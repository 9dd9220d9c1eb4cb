// Zooms and pans of the current view: the geometry behind the view members and the scroll bars.
// They never draw; the caller asks for the repaint that fits what changed.
#include <algorithm>

#include "engine/core/engine_host.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/string_table.h"
#include "engine/core/time_text.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_services.h"

namespace krt {
namespace {

constexpr int kStrMinimumWindow = 66, kStrMaximumWindow = 67;
constexpr double kSmallestZoomWindow = 10.0;
constexpr double kLargestDgnWindow = 4294967296.0;
constexpr double kDgnLimit = 2147483647.0;

ViewRecord* CurrentView(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// u, v with a00 u + a01 v = b0 and a10 u + a11 v = b1; 0, or -1 / -2 with u, v left at 0.
int SolveLinear2x2(double a00, double a01, double b0, double a10, double a11, double b1, double* u, double* v) {
  *u = *v = 0;
  if (a00 > 1e-10 || a00 < -1e-10) {
    const double d = a00 * a11 - a01 * a10;
    if (d == 0) return -2;
    *v = (a00 * b1 - a10 * b0) / d;
    *u = (b0 - a01 * *v) / a00;
    return 0;
  }
  if (a10 == 0 || a01 == 0) return -1;
  *v = b0 / a01;
  *u = (b1 - a11 * *v) / a10;
  return 0;
}

// A 2D view shows the range with its centre at the window's centre: the area is matched to the
// window's shape from its low corner, then the origin placed around the anchor.
void ShowRangeCentred(int instance, InstanceRecord* r, ViewRecord* v, double range[6]) {
  const double anchor_x = (range[0] + range[3]) / 2, anchor_y = (range[1] + range[4]) / 2;
  SetViewArea(instance, range, 0);
  if (v->XScale == 0 || v->YScale == 0) return;
  const double w = v->PixelWidth / v->XScale, h = v->PixelHeight / v->YScale;
  const RotationMatrix& m = v->Rotation;
  double u = 0, t = 0;
  SolveLinear2x2(m.at(0, 0), m.at(0, 1), w / 2, m.at(1, 0), m.at(1, 1), h / 2, &u, &t);
  v->WindowArea[0] = anchor_x - u;
  v->WindowArea[1] = anchor_y - t;
  v->WindowArea[3] = v->WindowArea[0] + w;
  v->WindowArea[4] = v->WindowArea[1] + h;
  (void)r;
}

}  // namespace

void ZoomAboutPoint(int instance, double x, double y, double, double, double factor) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentView(r);
  if (!v || factor <= 0) return;
  const double width = v->WindowArea[3] - v->WindowArea[0], height = v->WindowArea[4] - v->WindowArea[1];
  const int kind = r->MasterKind;
  if (kind == kKindDwg) {
    // The drawing's own view area: not built yet, so its view is left as it is.
    ReportNotBuilt("ZoomAboutPoint of a drawing");
    return;
  }
  if ((width < kSmallestZoomWindow || height < kSmallestZoomWindow) && factor > 2) {
    HostShowPrompt(instance, LoadResourceString(kStrMinimumWindow));
    return;
  }
  const double hw = width / factor, hh = height / factor;
  const bool dgn = IsDgnKind(kind);
  if (dgn && (2 * hw > kLargestDgnWindow || 2 * hh > kLargestDgnWindow)) {
    HostShowError(instance, LoadResourceString(kStrMaximumWindow));
    return;
  }
  double range[6] = {x - hw, y - hh, 0, x + hw, y + hh, 0};
  if (dgn) {
    // Corners beyond the design cube move back along the diagonal.
    for (int axis = 0; axis < 2; ++axis)
      if (range[axis] <= -kDgnLimit) {
        const double excess = range[axis] + kDgnLimit;
        range[0] -= excess;
        range[1] -= excess;
      }
    for (int axis = 3; axis < 5; ++axis)
      if (range[axis] > kDgnLimit) {
        const double excess = range[axis] - kDgnLimit;
        range[3] -= excess;
        range[4] -= excess;
      }
  }
  ShowRangeCentred(instance, r, v, range);
}

void ZoomAtDesignPoint(int instance, int32_t x, int32_t y, double factor) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentView(r);
  if (!v) return;
  double px = x, py = y;
  if (r->MasterKind == kKindDgn2d) {
    // Into view orientation, then whole units.
    const RotationMatrix& m = v->Rotation;
    const double vx = m.at(0, 0) * x + m.at(0, 1) * y, vy = m.at(1, 0) * x + m.at(1, 1) * y;
    px = static_cast<double>(static_cast<int64_t>(vx));
    py = static_cast<double>(static_cast<int64_t>(vy));
  }
  ZoomAboutPoint(instance, px, py, 0, 0, factor);
}

void PanViewByPixels(int instance, int dx, int dy) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentView(r);
  if (!v) return;
  r->PendingPanX = dx;
  r->PendingPanY = dy;
  // A view that keeps its picture is moved by the replay, which scrolls what it has.
  if (v->GetDisplayListMode() & display_list_mode::kRecord) return;
  if (v->XScale == 0 || v->YScale == 0) return;
  const double mx = dx / v->XScale, my = dy / v->YScale;
  double range[6] = {v->WindowArea[0] + mx, v->WindowArea[1] - my, v->WindowArea[2],
                     v->WindowArea[3] + mx, v->WindowArea[4] - my, v->WindowArea[5]};
  SetViewArea(instance, range, 0);
  FreeBackBuffer(instance);
}

}  // namespace krt
