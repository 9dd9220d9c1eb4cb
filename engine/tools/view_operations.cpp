// Zooms, pans and fits of the current view and the pixel-to-design mappings. They never draw;
// after a change they ask for a redraw or leave that to the caller.
#include "engine/tools/view_operations.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/attachments/format_plugins.h"
#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/time_text.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/weight_sample.h"
#include "engine/display/display_list.h"
#include "engine/display/element_display.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_chain.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/data_points.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"

namespace krt {
namespace {

// Works out the window area and scales of the current view for zooms, pans and resizes, and turns
// pixels into design points. Zooms about a point or pixel compute two corners and pass them to
// ShowRangeInView, which places the view by the master's file kind. Pixel conversions go through
// SetCursorPointFromPixel, which leaves its answer in the instance record, so each one replaces
// the last. Scroll pans gather until FinishScrollPan closes them. WindowArea holds the low corner
// in 0 to 2 and the high corner in 3 to 5, and the scales are pixels per design unit, so the two
// must change together.
constexpr double kSmallestZoomWindow = 10.0;
// This is 2 to the 32nd, the full span of a signed 32-bit coordinate; the limit below is the
// largest such coordinate.
constexpr double kLargestDgnWindow = 4294967296.0;
constexpr double kDgnLimit = 2147483647.0;
constexpr int32_t kMillisecondsPerDay = 24 * 60 * 60 * 1000;

// A result that is not null also proves the record is not null, which callers rely on when they
// test only the view.
ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// The V8 2D kind counts as three-dimensional here, so ShowRangeInView places it through the view
// rotation.
bool IsThreeDimensionalKind(int kind) {
  return kind == kKindDgn3d || kind == kKindV8_2d || kind == kKindV8_3d;
}

DwgDocument* DrawingOf(InstanceRecord* r) {
  return r && r->MasterKind == kKindDwg && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
}

// The plug-in file of a master that a format plug-in serves (kinds 50-59), or null.
PluginRasterFile* MasterPluginFile(InstanceRecord* r) {
  if (!r || r->MasterKind < kKindPluginFirst || r->MasterKind >= kKindPluginFirst + kMaxLoadedPlugins) return nullptr;
  return r->AttachedFiles ? r->AttachedFiles->PluginFile : nullptr;
}

// A zoom factor divides the extents: only a positive number makes an area.
bool UsableFactor(double factor) { return std::isfinite(factor) && factor > 0; }

void InvalidateViewWindow(const ViewRecord* v) {
  if (v && v->Window) platform::InvalidateRect(v->Window, nullptr, false);
}

// Copies the area as it stands, so it has to run after the view has been placed.
void KeepPreviousRange(ViewRecord* v) {
  v->PreviousRange[0] = v->WindowArea[0];
  v->PreviousRange[1] = v->WindowArea[1];
  v->PreviousRange[2] = v->WindowArea[2];
  v->PreviousRange[3] = v->WindowArea[3];
  v->PreviousRange[4] = v->WindowArea[4];
  v->PreviousRange[5] = v->WindowArea[5];
}

// Row `row` of the view rotation times the point.
double RowDot(const RotationMatrix& m, int row, const Point3d& p) {
  return m.at(row, 0) * p.x + m.at(row, 1) * p.y + m.at(row, 2) * p.z;
}

// The pixel of a design point in the current view, through the rotation for 3D designs.
void ProjectToPixel(const ViewRecord& v, bool rotate, const Point3d& p, double* px, double* py) {
  // Without rotate the point is taken as already in view coordinates. Pixel rows count down from
  // the top while design y goes up, hence the subtraction from the height: at 100 pixels high and
  // a scale of 2, a point 10 units above the low edge lies at row 80.
  const double x = rotate ? RowDot(v.Rotation, 0, p) : p.x;
  const double y = rotate ? RowDot(v.Rotation, 1, p) : p.y;
  *px = (x - v.WindowArea[0]) * v.XScale;
  *py = v.PixelHeight - (y - v.WindowArea[1]) * v.YScale;
}

// Scales a 3D view so that the projected box fits the window; a box that projects to a line or
// a point keeps the current scale.
void FitProjectedBox(ViewRecord* v, const Point3d& a, const Point3d& b) {
  double ax = 0, ay = 0, bx = 0, by = 0;
  ProjectToPixel(*v, true, a, &ax, &ay);
  ProjectToPixel(*v, true, b, &bx, &by);
  const double s = std::fabs(bx - ax), u = std::fabs(by - ay);
  // Besides flat boxes this keeps a window without pixels from dividing by zero below.
  if (s == 0 || u == 0 || v->PixelWidth == 0 || v->PixelHeight == 0) return;
  const double aspect = static_cast<double>(v->PixelWidth) / v->PixelHeight;
  // The side that needs more room decides. In a 200 by 100 window a box of 50 by 50 pixels
  // compares 50 with 50 * 2 = 100, so f is 0.5: the scales double, the extents halve and the box
  // fills the height.
  const double f = (s >= u * aspect ? s : u * aspect) / v->PixelWidth;
  v->XScale /= f;
  v->YScale /= f;
  // Only the high corner moves here; PlaceProjectedOrigin puts the area in its place afterwards.
  v->WindowArea[3] = v->WindowArea[0] + (v->WindowArea[3] - v->WindowArea[0]) * f;
  v->WindowArea[4] = v->WindowArea[1] + (v->WindowArea[4] - v->WindowArea[1]) * f;
}

// Moves the area without resizing it. Mode 1 puts the anchor at the window's top-left, any other
// mode at its centre. The area is in rotated view coordinates, so the anchor is rotated first.
void PlaceProjectedOrigin(ViewRecord* v, const Point3d& anchor, int mode) {
  const double width = v->WindowArea[3] - v->WindowArea[0];
  const double height = v->WindowArea[4] - v->WindowArea[1];
  const double vx = RowDot(v->Rotation, 0, anchor), vy = RowDot(v->Rotation, 1, anchor);
  if (v->XScale == 0 || v->YScale == 0) return;
  if (mode == 1) {
    v->WindowArea[0] = vx;
    // The area starts at its low edge, a full window height below the anchor: with vy 80, 100
    // pixels and a scale of 2 it starts at 30.
    v->WindowArea[1] = vy - v->PixelHeight / v->YScale;
  } else {
    v->WindowArea[0] = vx - (v->PixelWidth / 2.0) / v->XScale;
    v->WindowArea[1] = vy - (v->PixelHeight / 2.0) / v->YScale;
  }
  v->WindowArea[3] = v->WindowArea[0] + width;
  v->WindowArea[4] = v->WindowArea[1] + height;
}

// The origin of a 2D view such that the anchor lies at the pixel offset from the lower-left.
void PlacePlaneOrigin(ViewRecord* v, const Point3d& anchor, double offset_x, double offset_y) {
  // The pixel offset becomes design units and is solved back through the rotation, then taken from
  // the anchor. Unrotated, with scale 2 and an offset of 100 pixels, an anchor at x 70 gives a low
  // x of 20. If the rotation cannot be solved, u and t are 0 and the anchor itself becomes the low
  // corner.
  if (v->XScale == 0 || v->YScale == 0) return;
  const RotationMatrix& m = v->Rotation;
  double u = 0, t = 0;
  SolveLinear2x2(m.at(0, 0), m.at(0, 1), offset_x / v->XScale, m.at(1, 0), m.at(1, 1),
                 offset_y / v->YScale, &u, &t);
  v->WindowArea[0] = anchor.x - u;
  v->WindowArea[1] = anchor.y - t;
  // Taking the high corner from the pixel size keeps area and scales in agreement.
  v->WindowArea[3] = v->WindowArea[0] + v->PixelWidth / v->XScale;
  v->WindowArea[4] = v->WindowArea[1] + v->PixelHeight / v->YScale;
}

// Low corner down-left and high corner up-right of the design cube, each moved back along the
// diagonal by what lies beyond.
void KeepWithinDgnCube(double range[6]) {
  // A low x of -2147483657 has an excess of -10, so x and y of that corner both rise by 10. The
  // other corner stays, so the area shrinks rather than shifts. The second axis is tested after
  // the first one's move.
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

}  // namespace

// Solves a00*u + a01*v = b0 and a10*u + a11*v = b1 by eliminating u. With rows 2, 0, 6 and 0, 4, 8
// the determinant is 8, v is 16 / 8 = 2 and u is 6 / 2 = 3. On failure both results are 0.
int SolveLinear2x2(double a00, double a01, double b0, double a10, double a11, double b1, double* u,
                   double* v) {
  *u = *v = 0;
  if (std::fabs(a00) >= 1e-10) {
    const double d = a00 * a11 - a01 * a10;
    if (d == 0) return kSolveSingular;
    *v = (a00 * b1 - a10 * b0) / d;
    *u = (b0 - a01 * *v) / a00;
    return 0;
  }
  // With a00 taken as 0, as in a view turned by a quarter, the first row gives v alone and the
  // second then gives u, so neither a01 nor a10 may be 0.
  if (a10 == 0 || a01 == 0) return kSolveDegenerate;
  *v = b0 / a01;
  *u = (b1 - a11 * *v) / a10;
  return 0;
}

// Mode 0 centres the range in the window; mode 1 keeps its upper-left corner at the top-left. The
// view is changed but not redrawn, so the caller asks for that.
void ShowRangeInView(int instance, const Point3d corners[2], int mode) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !corners) return;
  const int kind = r->MasterKind;
  const bool three_d = IsThreeDimensionalKind(kind);
  // The corners are copied because a 2D design's are rotated into view coordinates here, and the
  // caller's must stay as given.
  Point3d a = corners[0], b = corners[1];
  if (kind == kKindDgn2d) {
    ApplyViewRotation(r, &a);
    ApplyViewRotation(r, &b);
  }
  // The corner has to be found with the old area and scales, before the fit below changes them.
  // The smaller pixel row is the upper one.
  Point3d top_left{};
  if (mode == 1) {
    double ax = 0, ay = 0, bx = 0, by = 0;
    ProjectToPixel(*v, three_d, a, &ax, &ay);
    ProjectToPixel(*v, three_d, b, &bx, &by);
    // A corner far outside the window (or of a view whose values are not finite) is held at the
    // pixel range rather than converted past it.
    ConvertScreenToWorld(instance, TruncateTowardZero(std::min(ax, bx)), TruncateTowardZero(std::min(ay, by)),
                         &top_left.x, &top_left.y, &top_left.z);
  }
  double range[6] = {a.x, a.y, a.z, b.x, b.y, b.z};
  if (three_d) {
    FitProjectedBox(v, a, b);
  } else {
    SetViewArea(instance, range, mode);
  }
  // A drawing's document keeps its own view range, which GetShownViewWindow and ZoomAboutPoint
  // read back, so it must be told of the change as well.
  if (DwgDocument* drawing = DrawingOf(r)) SetDwgViewRange(drawing, range, mode);
  if (PluginRasterFile* plugin = MasterPluginFile(r)) plugin->Pan(range);

  const Point3d centre = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  if (three_d) {
    // Kinds that match neither branch keep the area SetViewArea gave them.
    PlaceProjectedOrigin(v, mode == 1 ? top_left : centre, mode);
    KeepPreviousRange(v);
  } else if (kind == kKindDgn2d) {
    if (mode == 1) {
      // The offset counts from the lower-left, so a full PixelHeight puts the anchor at the top
      // edge.
      PlacePlaneOrigin(v, top_left, 0, v->PixelHeight);
    } else {
      PlacePlaneOrigin(v, centre, v->PixelWidth / 2.0, v->PixelHeight / 2.0);
    }
    KeepPreviousRange(v);
  }
  // A display list learns the new position from the view itself: its next replay computes the
  // transform from the window area and scales set here.
}

// The extent is divided by the factor to give half the new one, so 2 keeps the size, 4 halves it
// and 1 doubles it: a width of 1000 at factor 4 gives 250 on each side, 500 in all. The fourth
// argument is not used.
void ZoomAboutPoint(int instance, double x, double y, double, double factor) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !UsableFactor(factor)) return;
  double width = v->WindowArea[3] - v->WindowArea[0], height = v->WindowArea[4] - v->WindowArea[1];
  const int kind = r->MasterKind;
  if (kind == kKindDwg) {
    // The drawing's own view area where its document keeps one; else the view's.
    double area[6];
    if (DwgDocument* drawing = DrawingOf(r); drawing && GetDwgViewRange(drawing, area) == 0) {
      width = area[3] - area[0];
      height = area[4] - area[1];
    }
  } else if ((width < kSmallestZoomWindow || height < kSmallestZoomWindow) && factor > 2) {
    HostShowPrompt(instance, LoadResourceString(kStrMinimumWindow));
    return;
  }
  const double hw = width / factor, hh = height / factor;
  const bool dgn = IsDgnKind(kind);
  // Twice the half extent is the whole new window. The view is still unchanged here, so refusing
  // needs no undoing.
  if (dgn && (2 * hw > kLargestDgnWindow || 2 * hh > kLargestDgnWindow)) {
    HostShowError(instance, LoadResourceString(kStrMaximumWindow));
    return;
  }
  double range[6] = {x - hw, y - hh, 0, x + hw, y + hh, 0};
  if (dgn) KeepWithinDgnCube(range);
  const Point3d corners[2] = {{range[0], range[1], 0}, {range[3], range[4], 0}};
  ShowRangeInView(instance, corners, 0);
}

// The corners lie w / factor to each side of the pixel: for 800 pixels, factor 4 and px 400 they
// are at 200 and 600, half the window. As pixel rows grow downward, py + h / factor is the low
// corner.
void ZoomAboutPixel(int instance, double px, double py, double factor) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !UsableFactor(factor)) return;
  r->FixedRatio = 0;
  const double w = v->PixelWidth, h = v->PixelHeight;
  Point3d corners[2];
  PixelToDesignPoint(instance, px - w / factor, py + h / factor, &corners[0]);
  PixelToDesignPoint(instance, px + w / factor, py - h / factor, &corners[1]);
  ShowRangeInView(instance, corners, 0);
  // ShowRangeInView keeps the range only for some file kinds; this covers the others too.
  KeepPreviousRange(v);
}

void ZoomAboutWindowCentre(int instance, double factor) {
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v) return;
  ZoomAboutPixel(instance, v->PixelRect[2] / 2.0, v->PixelRect[3] / 2.0, factor);
}

void ZoomViewAboutCentre(int instance, double factor) {
  if (!CurrentViewOf(GetInstanceRecord(instance))) return;
  ZoomViewAboutCenter(instance, factor);
  RedrawCurrentView(instance);
}

void RecentreView(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return;
  r->FixedRatio = 0;
  // Factor 2 about the centre pixel asks for the same extent at the same place, so the area is set
  // afresh without a zoom.
  ZoomAboutPixel(instance, v->PixelWidth / 2.0, v->PixelHeight / 2.0, 2);
}

void ZoomAboutUorPoint(int instance, int32_t x, int32_t y, double factor) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!CurrentViewOf(r)) return;
  Point3d p = {static_cast<double>(x), static_cast<double>(y), 0};
  if (r->MasterKind == kKindDgn2d) {
    ApplyViewRotation(r, &p);
    p.x = std::trunc(p.x);
    p.y = std::trunc(p.y);
  }
  ZoomAboutPoint(instance, p.x, p.y, 0, factor);
}

int GetShownViewWindow(int instance, double range[6]) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !range) return -1;
  // For a drawing both the range and the result come from its document, and the view's own area is
  // not used even if that fails.
  if (DwgDocument* drawing = DrawingOf(r)) return GetDwgViewRange(drawing, range);
  std::copy(v->WindowArea, v->WindowArea + 6, range);
  return 0;
}

void PanViewByPixels(int instance, int dx, int dy) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return;
  // The time marks the start of the rest that FinishScrollPan waits for.
  if (!CurrentEngineHost().runs_in_plugin) {
    Engine().tools.LivePanInstance = instance;
    v->LastPanTime = GetMillisecondsOfDay();
  }
  r->PendingPanX = dx;
  r->PendingPanY = dy;
  // A view drawing through its display list is moved by shifting the list (the replay of the
  // pending pan); mode 1 alone is a direct draw. A view whose recorded picture is whole is moved
  // by that replay too, in whatever mode the last fit left it: moved here as well, a drawing's
  // view would go twice as far.
  if (v->GetDisplayListMode() & display_list_mode::kRecord) return;
  if (v->Display && v->PictureValid) return;
  FileSettings* s = r->Settings;
  const int32_t grid_lock = s ? s->GridLock : 0;
  // ZoomAboutPixel converts its corners through SetCursorPointFromPixel, which snaps to the grid
  // while the lock is on; a small pan would then jump to grid steps. The lock is put back
  // afterwards.
  if (s) s->GridLock = 0;
  // The pixel dx, dy away from the centre becomes the new centre, and factor 2 keeps the size.
  ZoomAboutPixel(instance, dx + v->PixelWidth / 2.0, dy + v->PixelHeight / 2.0, 2);
  if (s) s->GridLock = grid_lock;
}

int GetLivePanInstance() { return Engine().tools.LivePanInstance; }

void AccumulateScrollPan(int instance, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v) return;
  // The offsets are only added to the display list here; FinishScrollPan resets them and sets
  // ReferenceScale back to 1.
  if (v->Display) {
    v->Display->AddCounters(dx, dy);
    v->Display->ReferenceScale = 0;
  }
  v->Panned = 1;
  v->LastPanTime = GetMillisecondsOfDay();
  Engine().tools.LivePanInstance = instance;
}

void FinishScrollPan(int instance) {
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v || !v->Panned) return;
  if (!CurrentEngineHost().runs_in_plugin) {
    // The clock restarts at midnight: a pan at 86399900 looked at 50 ms into the new day gives
    // -86399850, which becomes 150 once a day is added.
    int32_t rested = GetMillisecondsOfDay() - v->LastPanTime;
    if (rested < 0) rested += kMillisecondsPerDay;  // the pan went past midnight
    // Panned stays set, so a later call can finish the pan once it has rested long enough.
    if (rested < kLivePanRestMilliseconds) return;
  }
  if (v->Display) {
    v->Display->ResetCounters();
    v->Display->ReferenceScale = 1;
  }
  Engine().tools.LivePanInstance = 0;
  v->Panned = 0;
  RequestViewUpdate(instance, kUpdateReplay);
  InvalidateViewWindow(v);
}

void RepaintFromDisplayList(int instance) {
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v) return;
  RequestViewUpdate(instance, kUpdateReplay);
  InvalidateViewWindow(v);
}

void RedrawCurrentView(int instance) {
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v) return;
  // A replay needs both a display list and a mode other than 0; otherwise the view is drawn in
  // full.
  if (v->Display && v->GetDisplayListMode()) {
    RepaintFromDisplayList(instance);
    return;
  }
  RequestViewUpdate(instance, kUpdateFullRedraw);
  InvalidateViewWindow(v);
}

void SetWaitCursor(int instance, int on) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->DynamicViewFlag) return;
  ToolState& tools = Engine().tools;
  if (on == 1) {
    tools.CursorBeforeWait = platform::SetCursor(platform::LoadCursor(platform::IDC_WAIT));
  } else if (tools.CursorBeforeWait) {
    platform::SetCursor(tools.CursorBeforeWait);
    // Clearing the kept cursor makes a second call to switch off do nothing.
    tools.CursorBeforeWait = platform::Cursor();
  }
}

// Without a view the outputs keep their values, so callers set them beforehand. A null output is
// passed over.
void GetViewPixelRectangle(int instance, int32_t* left, int32_t* top, int32_t* right,
                           int32_t* bottom) {
  if (instance == 0) return;
  const ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v) return;
  if (left) *left = v->PixelRect[0];
  if (top) *top = v->PixelRect[1];
  if (right) *right = v->PixelRect[2];
  if (bottom) *bottom = v->PixelRect[3];
}

// Widens or narrows the design area with the window so that the scale holds. Sides are compared
// through FullPixelRect, which changes only when full is 1; otherwise no side counts as moved, the
// area stays and UpdateViewScale alters the scale instead.
void SetViewWindowRectangle(int instance, int32_t left, int32_t top, int32_t right,
                            int32_t bottom, int full) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return;
  const int32_t old[4] = {v->FullPixelRect[0], v->FullPixelRect[1], v->FullPixelRect[2],
                          v->FullPixelRect[3]};
  const int32_t now[4] = {left, top, right, bottom};
  std::copy(now, now + 4, v->PixelRect);
  if (full == 1) std::copy(now, now + 4, v->FullPixelRect);
  // A window that had no width gives no ratio to resize by; the return also skips the scale
  // update.
  if (old[2] - old[0] == 0) return;
  v->ChangedSides = 0;
  const bool moved[4] = {v->FullPixelRect[0] != old[0], v->FullPixelRect[1] != old[1],
                         v->FullPixelRect[2] != old[2], v->FullPixelRect[3] != old[3]};
  // With left at 0 and right going from 800 to 1000 the ratio is 1.25, so an extent of 400 becomes
  // 500 and the scale stays 2.
  const double rx = static_cast<double>(right - left) / (old[2] - old[0]);
  const double ex = v->WindowArea[3] - v->WindowArea[0];
  if (moved[2]) {
    v->WindowArea[3] = v->WindowArea[0] + rx * ex;
    v->ChangedSides |= changed_side::kRight;
  }
  // The extent was taken before either step. If both sides moved, this brings back the old low x
  // and the width has grown by the ratio once, not twice.
  if (moved[0]) {
    v->WindowArea[0] = v->WindowArea[3] - rx * ex;
    v->ChangedSides |= changed_side::kLeft;
  }
  // A window that had no height has no y scale to keep: its y extent stays.
  double ry = 1;
  if (old[3] - old[1] != 0) {
    ry = static_cast<double>(bottom - top) / (old[3] - old[1]);
    const double ey = v->WindowArea[4] - v->WindowArea[1];
    // Pixel rows run downward, so the window's bottom edge moves the low y and its top edge the
    // high y.
    if (moved[3]) {
      v->WindowArea[1] = v->WindowArea[4] - ry * ey;
      v->ChangedSides |= changed_side::kBottom;
    }
    if (moved[1]) {
      v->WindowArea[4] = v->WindowArea[1] + ry * ey;
      v->ChangedSides |= changed_side::kTop;
    }
  }
  v->PixelSizes[0] *= rx;
  v->PixelSizes[1] *= ry;
  UpdateViewScale(r);
}

void UpdateViewScale(InstanceRecord* record) {
  ViewRecord* v = CurrentViewOf(record);
  if (!v) return;
  v->PixelWidth = v->PixelRect[2] - v->PixelRect[0];
  v->PixelHeight = v->PixelRect[3] - v->PixelRect[1];
  const double ex = v->WindowArea[3] - v->WindowArea[0], ey = v->WindowArea[4] - v->WindowArea[1];
  // An area without extent keeps its former scales rather than dividing by zero; the pixel size is
  // updated either way.
  if (ex != 0 && ey != 0) {
    v->XScale = v->PixelWidth / ex;
    v->YScale = v->PixelHeight / ey;
  }
}

// Every path returns 0, so the answer is to be read from CursorPoint and CurrentPoint, not from
// the result.
int SetCursorPointFromPixel(InstanceRecord* record, double px, double py) {
  if (!record) return 0;
  FileSettings* s = record->Settings;
  // A given point takes precedence over the pixel, skips the grid lock and serves one call only,
  // as its flag is cleared.
  if (s && s->GivenPointFlag) {
    record->CursorPoint = {static_cast<double>(s->GivenPoint[0]),
                           static_cast<double>(s->GivenPoint[1]),
                           static_cast<double>(s->GivenPoint[2])};
    record->CurrentPoint = record->CursorPoint;
    s->GivenPointFlag = 0;
    return 0;
  }
  const int kind = record->MasterKind;
  Point3d converted{};
  if (DwgDocument* drawing = DrawingOf(record);
      drawing && DwgScreenToDrawing(drawing, px, py, &converted) == 0) {
    record->CursorPoint = {converted.x, converted.y, converted.z};
    record->CurrentPoint = record->CursorPoint;
  } else {
    if (ViewPixelToDesign(record, px, py) != 0) return 0;
    Point3d p = {record->CursorPoint[0], record->CursorPoint[1], record->CursorPoint[2]};
    if (kind == kKindDgn2d) UndoViewRotation(record, &p);
    // The rotation is undone before rounding so that the stored coordinates are whole. Floor goes
    // down for negatives too: -0.5 becomes -1.
    if (IsDgnKind(kind)) p = {std::floor(p.x), std::floor(p.y), std::floor(p.z)};
    record->CursorPoint = {p.x, p.y, p.z};
    if (kind == kKindDgn2d) record->CurrentPoint = {p.x, p.y, 0};
  }
  const double g = s ? s->GridMasterUnits : 0;
  if (s && s->GridLock && g != 0) {
    // With a step of 50, x 130 is 2.6 steps, rounds to 3 and becomes 150. Only x and y snap; z is
    // kept.
    record->CursorPoint[0] = g * std::round(record->CursorPoint[0] / g);
    record->CursorPoint[1] = g * std::round(record->CursorPoint[1] / g);
    record->CurrentPoint[0] = record->CursorPoint[0];
    record->CurrentPoint[1] = record->CursorPoint[1];
  }
  return 0;
}

// The record's cursor point is replaced as well, even when point is null. Without a record, point
// is left as it was.
void PixelToDesignPoint(int instance, double px, double py, Point3d* point) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  SetCursorPointFromPixel(r, px, py);
  if (point) *point = {r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
}

void ConvertScreenToWorld(int instance, int px, int py, double* x, double* y, double* z) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  // A format plug-in file converts through its plug-in. Drawings convert inside the cursor
  // conversion.
  if (PluginRasterFile* plugin = MasterPluginFile(r)) {
    double world[3] = {};
    // A result other than 0 falls through to the view's own conversion below.
    if (plugin->PixelToWorld(px, py, world, nullptr) == 0) {
      if (x) *x = world[0];
      if (y) *y = world[1];
      if (z) *z = world[2];
      return;
    }
  }
  SetCursorPointFromPixel(r, px, py);
  if (x) *x = r->CursorPoint[0];
  if (y) *y = r->CursorPoint[1];
  if (z) *z = r->CursorPoint[2];
}

void GetCursorWorldPosition(const ToolEvent& event, Point3d* point, std::string* text) {
  // The text is cleared before the tests, so it is empty on an early return, while point is then
  // left alone.
  if (text) text->clear();
  InstanceRecord* r = event.Instance == kDefaultInstance ? nullptr : GetInstanceRecord(event.Instance);
  if (!Engine().dialogs.options.CoordinateReadout || !r || r->State != kInstanceOpen) return;
  Point3d at{};
  ConvertScreenToWorld(event.Instance, event.X, event.Y, &at.x, &at.y, &at.z);
  if (point) *point = at;
  FormatPointText(event.Instance, r->CurrentPoint[0], r->CurrentPoint[1], r->CurrentPoint[2], text);
}

// Each axis is swapped on its own, so the corners may mix: 5, 0, 0, 1, 9, 0 becomes 1, 0, 0, 5, 9,
// 0.
void NormalizeRange(double range[6]) {
  for (int i = 0; i < 3; ++i)
    if (range[i] > range[i + 3]) std::swap(range[i], range[i + 3]);
}

void OrderRectangleCorners(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) {
  if (*x1 > *x2) std::swap(*x1, *x2);
  if (*y1 > *y2) std::swap(*y1, *y2);
}

void OrderCornerPairs(double first[2], double second[2]) {
  if (first[0] > second[0]) std::swap(first[0], second[0]);
  if (first[1] > second[1]) std::swap(first[1], second[1]);
}

// The second point fills the first half and the first point the second, unsorted; with fewer than
// two points the range is left as it was.
void GetToolPointRange(double range[6]) {
  Point3d points[kToolPoints];
  int count = 0;
  GetToolDesignPoints(points, &count);
  if (count < 2) return;
  range[0] = points[1].x, range[1] = points[1].y, range[2] = points[1].z;
  range[3] = points[0].x, range[4] = points[0].y, range[5] = points[0].z;
}

namespace {
// The first two data points, each coordinate cut toward zero; false with fewer than two.
bool FirstTwoDataPoints(Point3d* a, Point3d* b) {
  const DataPointBuffer& d = Engine().tools.DataPoints;
  if (d.Count < 2 || d.Points.size() < 2) return false;
  // Trunc moves toward zero, so -2.7 becomes -2, unlike the floor in SetCursorPointFromPixel.
  auto whole = [](const Point3d& p) { return Point3d{std::trunc(p.x), std::trunc(p.y), std::trunc(p.z)}; };
  *a = whole(d.Points[0]);
  *b = whole(d.Points[1]);
  return true;
}
}  // namespace

// Sorts x and y into low and high and leaves both z values as the caller set them.
void GetFenceRangeFromDataPoints2d(double range[6]) {
  Point3d a, b;
  if (!FirstTwoDataPoints(&a, &b)) return;
  range[0] = std::min(a.x, b.x), range[1] = std::min(a.y, b.y);
  range[3] = std::max(a.x, b.x), range[4] = std::max(a.y, b.y);
}

// Keeps the points in the order they were entered, so the first half need not be the lower one.
void GetFenceRangeFromDataPoints3d(double range[6]) {
  Point3d a, b;
  if (!FirstTwoDataPoints(&a, &b)) return;
  range[0] = a.x, range[1] = a.y, range[2] = a.z;
  range[3] = b.x, range[4] = b.y, range[5] = b.z;
}

// Either output may be null. Without a record the fence counts as not active.
void GetFenceRange(int instance, int* active, double range[6]) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (active) *active = r ? IsFenceActive(instance) : 0;
  if (range) GetFenceBox(instance, range);
}

int CountInstanceViews(const ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!r) return 0;
  int count = 0;
  CollectOpenViews(event.Instance, r->MasterFileName, nullptr, &count);
  GetInstanceRecord(event.Instance);
  return count;
}

}  // namespace krt
