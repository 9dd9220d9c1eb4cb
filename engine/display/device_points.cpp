#include "engine/display/device_points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/attached_files.h"
#include "engine/core/dgn_format.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/linkages.h"
#include "engine/core/result_codes.h"
#include "engine/core/scoped_field.h"
#include "engine/core/secondary_output.h"
#include "engine/display/display_list.h"
#include "engine/display/element_display.h"
#include "engine/display/primitive_sink.h"
#include "engine/formats/format_documents.h"
#include "engine/geometry/element_stroking.h"
#include "engine/geometry/field_codecs.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/line_output.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/reference_transform.h"
#include "engine/geometry/trig_tables.h"

namespace krt {
namespace {

constexpr int kTopView = 1;
constexpr int kWeightCount = 32;
// The stroke resolution a drawing's ellipses are stroked with.
constexpr int kEllipseResolution = 80;

// Element types a drawing keeps in the 3D element form.
constexpr int kPropertiesWord = 16;
constexpr uint16_t kPointStringDisjoint = 0x8000;
constexpr int kSymbologyWord = 17;
constexpr int kLineStartWord = 18;
constexpr int kLineWords = 30;  // through the end point's z

// The thick-line simulation's thinning: points closer than this (Manhattan) to the last kept
// one are skipped, and a kept point this close to the line's direction (cross product) moves
// the last one on instead of adding a corner.
constexpr int kThinningDistance = 6;
constexpr int64_t kThinningCross = 4;

DisplayState& Display() { return Engine().display; }
DevicePointList& List() { return Engine().display.device_points; }

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

bool ClipsDisplayDepth(const ViewRecord& v) {
  return v.StandardViewKind == kTopView && v.DisplayDepthClip;
}

bool OutsideDepths(double z, double a, double b) {
  return z < std::min(a, b) || z > std::max(a, b);
}

void ApplyNestingEntry2d(const SharedCellTransform& t, Point3d* p) {
  const double* m = t.Matrix;
  *p = {m[0] * p->x + m[1] * p->y + t.Origin[0], m[3] * p->x + m[4] * p->y + t.Origin[1], p->z};
}

void RememberProjection(double x, double y) {
  LastProjection& last = Display().last_projection;
  last.X = x;
  last.Y = y;
  last.PixelX = FloorToPixel(x);
  last.PixelY = FloorToPixel(y);
  ++last.Count;
}

// Growth before the append, so that a failed growth drops the point instead of writing past
// the buffers.
bool MakeRoom(DevicePointList& list) {
  if (list.Count >= list.Capacity - kDevicePointHeadroom) GrowDevicePointBuffer();
  return list.Points && list.Count + 2 <= list.Capacity;
}

void AppendPixel(DevicePointList& list, int32_t x, int32_t y, bool dedupe) {
  if (!MakeRoom(list)) return;
  if (dedupe && list.Count >= 2 && list.Points[list.Count - 2] == x &&
      list.Points[list.Count - 1] == y) {
    return;
  }
  list.Points[list.Count++] = x;
  list.Points[list.Count++] = y;
}

// A pixel goes to the recording (the view's list while it records, else none), a move when it
// starts the list, and then into the list, once per pixel.
inline void StorePixel(DevicePointList& list, int32_t x, int32_t y, DisplayList* recording) {
  if (recording) {
    if (list.Count == 0) {
      recording->MoveTo(x, y);
    } else {
      recording->LineTo(x, y);
    }
  }
  AppendPixel(list, x, y, true);
}

void StoreProjectedPoint(double x, double y, DisplayList* recording) {
  RememberProjection(x, y);
  const LastProjection& last = Display().last_projection;
  StorePixel(List(), last.PixelX, last.PixelY, recording);
}

DisplayList* RecordingOf(ViewRecord& v) { return Records(v) ? v.Display : nullptr; }

AttachedFileNode* DrawingNodeOf(InstanceRecord* r) {
  AttachedFileNode* node = Display().NodeBeingDrawn;
  if (node && node->Dwg) return node;
  if (r->ActiveNode && r->ActiveNode->Dwg) return r->ActiveNode;
  return r->AttachedFiles;
}

// ---- Where a finished primitive goes ------------------------------------------------------

const std::vector<platform::Point>& ToPoints(const int32_t* xy, int n) {
  std::vector<platform::Point>& points = Display().gdi_points;
  points.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) points[i] = {xy[2 * i], xy[2 * i + 1]};
  return points;
}

// The plot writer takes each segment, thickened by the plot line width.
void PlotSegments(const Primitive& p) {
  for (int i = 0; i + 1 < p.n; ++i) {
    PlotThickSegment(p.instance, p.xy[2 * i], p.xy[2 * i + 1], p.xy[2 * i + 2], p.xy[2 * i + 3]);
  }
}

// The instance keeps no hook object: the hooks take none.
void SecondaryFill(const Primitive&) { SecondaryFillHook(nullptr); }
void SecondarySymbology(const Primitive&) { SecondarySymbologyHook(nullptr); }

void RecordFill(const Primitive& p) { p.view->Display->RecordFilledPolygon(p.xy, p.n); }
void RecordOutline(const Primitive& p) { p.view->Display->RecordPolygonOutline(p.xy, p.n); }
// The points were recorded as they came.
void RecordNothing(const Primitive&) {}

void ViewFill(const Primitive& p) {
  platform::DcHandle dc = p.view->Dc;
  if (!dc) return;
  const bool rgb = p.params && (p.params->Flags & display_flag::kUseRgb);
  platform::BrushHandle brush = platform::CreateSolidBrush(rgb ? p.params->Rgb : p.record->CurrentRgb);
  platform::SetBrushOrg(dc, 0, 0);
  platform::BrushHandle old = platform::SelectObject(dc, brush);
  const std::vector<platform::Point>& points = ToPoints(p.xy, p.n);
  platform::Polygon(dc, points.data(), p.n);
  platform::SelectObject(dc, old);
  platform::DeleteObject(brush);
}

void ViewOutline(const Primitive& p) {
  platform::DcHandle dc = p.view->Dc;
  if (!dc) return;
  if (p.weight > 0 && p.style != 0) {
    DrawThickPolyline(dc, p.xy, 2 * p.n);
    return;
  }
  DrawPolyline(dc, p.xy, 2 * p.n);
}

void DrawSimulatedThickLine(const Primitive& p);

void ViewPolyline(const Primitive& p) {
  if (p.weight > 0 && p.style != 0 && Engine().core.os.Windows9x != 0) {
    DrawSimulatedThickLine(p);
    return;
  }
  if (p.n < 2) return;
  if (p.view->Dc) DrawPolyline(p.view->Dc, p.xy, 2 * p.n);
  if (p.view->SecondTarget) DrawPolyline(p.view->SecondTarget, p.xy, 2 * p.n);
}

// The line output's segments: the plot writer and the recording take the pixels as they are,
// a context takes them with the output offset, or the device point list when the instance
// collects its points.
void PlotSegment(const SegmentPrimitive& s) {
  PlotThickSegment(s.instance, s.pixels[0], s.pixels[1], s.pixels[2], s.pixels[3]);
}

void SecondarySegment(const SegmentPrimitive& s) {
  const Point3d run[2] = {s.start, s.end};
  SecondaryPolylineHook(nullptr, run, 2);
}

void RecordSegment(const SegmentPrimitive& s) {
  s.view->Display->MoveTo(s.pixels[0], s.pixels[1]);
  s.view->Display->LineTo(s.pixels[2], s.pixels[3]);
}

// The pixel after (x, y) in both directions, which a one-pixel line needs as its end; none at
// the very edge of the coordinate range, where no bitmap reaches anyway.
bool HasNextPixel(int32_t x, int32_t y) { return x < INT32_MAX && y < INT32_MAX; }

void ViewSegment(const SegmentPrimitive& s) {
  int32_t p[4] = {s.pixels[0], s.pixels[1], s.pixels[2], s.pixels[3]};
  if (GetOutputMode() & kOutputOffsetBit) {
    const InstanceRecord& r = *s.record;
    p[0] = TruncateTowardZero(static_cast<double>(p[0]) + r.PlotOffsetX);
    p[2] = TruncateTowardZero(static_cast<double>(p[2]) + r.PlotOffsetX);
    p[1] = TruncateTowardZero(static_cast<double>(p[1]) + r.PlotOffsetY);
    p[3] = TruncateTowardZero(static_cast<double>(p[3]) + r.PlotOffsetY);
  }
  if (s.record->CollectDevicePoints) {
    DevicePointList& list = List();
    if (!list.Points || list.Capacity < 4) return;
    for (int i = 0; i < 4; ++i) list.Points[i] = p[i];
    list.Count = 4;
    FlushDevicePoints(s.instance, 0, 0, nullptr);
    return;
  }
  const platform::DcHandle dc = s.view->Dc;
  if (!dc) return;
  if (p[0] == p[2] && p[1] == p[3]) {
    if (!HasNextPixel(p[0], p[1])) return;
    platform::MoveTo(dc, p[0], p[1]);
    platform::LineTo(dc, p[0] + 1, p[1] + 1);
    return;
  }
  const platform::Point points[2] = {{p[0], p[1]}, {p[2], p[3]}};
  platform::Polyline(dc, points, 2);
}

// A grid dot goes onto the view's context whichever sink takes the lines: it is drawn as it
// always was, never recorded or handed to the secondary output.
void ViewDot(const SegmentPrimitive& s) {
  const platform::DcHandle dc = s.view->Dc;
  if (!dc) return;
  platform::MoveTo(dc, s.pixels[0], s.pixels[1]);
  platform::LineTo(dc, s.pixels[2], s.pixels[3]);
}

// A picture is neither plotted nor recorded: whichever sink takes the lines, it goes onto the
// view's context and its back buffer, once onto each (in a double-buffered paint they are one).
void ViewImage(const ImagePrimitive& m) {
  // Over what the recording has not shown yet, not under it.
  if (Records(*m.view)) m.view->Display->ReplayPending();
  const platform::DcHandle targets[2] = {m.view->Dc, m.view->BackBufferContext};
  for (int i = 0; i < 2; ++i) {
    if (!targets[i] || (i == 1 && targets[1] == targets[0])) continue;
    platform::StretchDIBits(targets[i], m.x, m.y, m.width, m.height, 0, 0, m.source_width,
                            m.source_height, m.bits, m.header, platform::DIB_RGB_COLORS,
                            platform::SRCCOPY);
  }
}

constexpr PrimitiveSink kPlotSink{nullptr,   nullptr, PlotSegments, PlotSegment,
                                  ViewImage, true,    ViewDot};
constexpr PrimitiveSink kSecondarySink{SecondaryFill,    SecondarySymbology, SecondarySymbology,
                                       SecondarySegment, ViewImage,          false,
                                       ViewDot};
constexpr PrimitiveSink kRecordingSink{RecordFill,    RecordOutline, RecordNothing,
                                       RecordSegment, ViewImage,     true,
                                       ViewDot};
constexpr PrimitiveSink kViewSink{ViewFill,  ViewOutline, ViewPolyline, ViewSegment,
                                  ViewImage, true,        ViewDot};

DisplayParams WithColor(const DisplayParams* params, int color) {
  DisplayParams p = params ? *params : DisplayParams{};
  p.ColorIndex = color;
  return p;
}

void FlushFilled(const PrimitiveSink& sink, const Primitive& p) {
  const DisplayState& d = Display();
  const int used = p.params ? p.params->ColorUsed : 0;
  const bool own_fill_color = d.fill_color != -1 && d.fill_color != used;
  if (own_fill_color) {
    const DisplayParams fill = WithColor(p.params, d.fill_color);
    SelectElementPen(p.record, &fill, p.weight, p.style);
  } else if (p.style != 0) {
    // A dashed border around a solid fill would show the gaps.
    const DisplayParams solid = WithColor(p.params, used);
    SelectElementPen(p.record, &solid, 0, 0);
  }
  sink.fill(p);
  if (!own_fill_color) return;
  const DisplayParams outline = WithColor(p.params, used);
  SelectElementPen(p.record, &outline, p.weight, p.style);
  sink.outline(p);
  InvalidatePenCache();
}

// ---- The thick-line simulation of one-pixel styled pens -----------------------------------

int ThinPoints(const int32_t* xy, int n, int32_t* out) {
  if (n <= 0) return 0;
  int kept = 1;
  out[0] = xy[0];
  out[1] = xy[1];
  int64_t dir_x = 0, dir_y = 0;
  for (int i = 1; i < n; ++i) {
    const int64_t x = xy[2 * i], y = xy[2 * i + 1];
    const int64_t lx = out[2 * kept - 2], ly = out[2 * kept - 1];
    const int64_t dx = x - lx, dy = y - ly;
    if (std::llabs(dx) + std::llabs(dy) <= kThinningDistance) continue;
    if (kept >= 2 && std::llabs(dx * dir_y - dy * dir_x) <= kThinningCross) {
      out[2 * kept - 2] = static_cast<int32_t>(x);
      out[2 * kept - 1] = static_cast<int32_t>(y);
      continue;
    }
    out[2 * kept] = static_cast<int32_t>(x);
    out[2 * kept + 1] = static_cast<int32_t>(y);
    ++kept;
    dir_x = dx;
    dir_y = dy;
  }
  const int32_t ex = xy[2 * n - 2], ey = xy[2 * n - 1];
  if (out[2 * kept - 2] != ex || out[2 * kept - 1] != ey) {
    out[2 * kept] = ex;
    out[2 * kept + 1] = ey;
    ++kept;
  }
  return kept;
}

void DrawRun(const ViewRecord& v, const std::vector<platform::Point>& run) {
  if (run.size() < 2) return;
  const int count = static_cast<int>(run.size());
  if (v.Dc) platform::Polyline(v.Dc, run.data(), count);
  if (v.SecondTarget) platform::Polyline(v.SecondTarget, run.data(), count);
}

// The thinned line drawn with one offset: runs of mostly horizontal segments moved in y, runs of
// mostly vertical ones in x.
void DrawOffsetCopy(const ViewRecord& v, const int32_t* xy, int n, int d) {
  std::vector<platform::Point> run;
  int run_class = -1;
  for (int i = 0; i + 1 < n; ++i) {
    const int32_t x1 = xy[2 * i], y1 = xy[2 * i + 1], x2 = xy[2 * i + 2], y2 = xy[2 * i + 3];
    const int horizontal = std::llabs(int64_t{x2} - x1) > std::llabs(int64_t{y2} - y1) ? 1 : 0;
    const int sx = horizontal ? 0 : d, sy = horizontal ? d : 0;
    if (horizontal != run_class) {
      DrawRun(v, run);
      run.clear();
      run.push_back({x1 + sx, y1 + sy});
      run_class = horizontal;
    }
    run.push_back({x2 + sx, y2 + sy});
  }
  DrawRun(v, run);
}

void DrawSimulatedThickLine(const Primitive& p) {
  DevicePointList& list = List();
  if (!list.Scratch || p.n < 1) return;
  const int kept = ThinPoints(p.xy, p.n, list.Scratch.get());
  for (int k = 1; k <= p.weight + 1; ++k) {
    const int d = (k % 2) ? -(k / 2) : k / 2;
    DrawOffsetCopy(*p.view, list.Scratch.get(), kept, d);
  }
}

// ---- Single points ------------------------------------------------------------------------

int ProjectPoint(int instance, const Point3d& point, double result[2], int flip, int reference,
                 bool exchange_scale) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !result) return kNoInstance;
  DevicePointList& list = List();
  DisplayState& d = Display();
  list.Count = 0;
  const bool swap_scale = exchange_scale && Records(*v);
  int outcome = kPointDropped;
  {
    ScopedField<ReferenceAttachment*> attachment(r->ReferenceTransform);
    if (!reference) r->ReferenceTransform = nullptr;
    if (swap_scale) v->Display->ApplyRecordedScale(v);
    const ScopeExit scale_back([&] {
      if (swap_scale) v->Display->ApplyRecordingScale(v);
    });
    ScopedField<int32_t> recording_state(v->DisplayListState, 0);
    CurrentSegment& segment = GetCurrentSegment();
    ScopedField<CurrentSegment> saved_segment(segment);
    segment.Start = point;
    const uint32_t before = d.last_projection.Count;
    if (r->ActiveKind == kKindDgn3d) {
      AddDevicePoint3D(r);
    } else {
      AddDevicePoint2D(r);
    }
    if (d.last_projection.Count != before) outcome = kPointProjected;
  }
  // The point is no part of any primitive.
  list.Count = 0;

  result[0] = d.last_projection.X;
  result[1] = flip ? v->PixelHeight - d.last_projection.Y : d.last_projection.Y;
  return outcome;
}

void DrawThickSegment(platform::DcHandle dc, int x1, int y1, int x2, int y2, int w) {
  const int first = static_cast<int>(std::floor(-w / 2.0));
  const bool steep = std::llabs(int64_t{y2} - y1) > std::llabs(int64_t{x2} - x1);
  for (int k = first; k <= first + w; ++k) {
    const int sx = steep ? k : 0, sy = steep ? 0 : k;
    platform::MoveTo(dc, x1 + sx, y1 + sy);
    platform::LineTo(dc, x2 + sx, y2 + sy);
  }
}

}  // namespace

const PrimitiveSink& DrawingSinkFor(const InstanceRecord& r, const ViewRecord& v) {
  if (GetOutputMode() == kOutputPlotFile) return kPlotSink;
  if (r.SecondaryMode) return kSecondarySink;
  if (Records(v)) return kRecordingSink;
  return kViewSink;
}

const PrimitiveSink& SinkFor(const InstanceRecord& r, const ViewRecord& v) {
  if (const PrimitiveSink* observer = Display().primitive_observer) return *observer;
  return DrawingSinkFor(r, v);
}

void SetPrimitiveObserver(const PrimitiveSink* observer) { Display().primitive_observer = observer; }

bool PolylinesGoStraightToView(const InstanceRecord& r, const ViewRecord& v) {
  // The old platform's styled wide pens are simulated line by line, not stroked by the context.
  return &SinkFor(r, v) == &kViewSink && Engine().core.os.Windows9x == 0;
}

void ApplySharedCellNesting3d(int instance, Point3d* p) {
  const SharedCellTransform* entries = nullptr;
  for (int i = GetSharedCellNesting(instance, &entries); i-- > 0 && entries;) {
    const SharedCellTransform& t = entries[i];
    const double* m = t.Matrix;
    *p = {m[0] * p->x + m[1] * p->y + m[2] * p->z + t.Origin[0],
          m[3] * p->x + m[4] * p->y + m[5] * p->z + t.Origin[1],
          m[6] * p->x + m[7] * p->y + m[8] * p->z + t.Origin[2]};
  }
}

void ApplySharedCellNesting2d(int instance, Point3d* p) {
  const SharedCellTransform* entries = nullptr;
  for (int i = GetSharedCellNesting(instance, &entries); i-- > 0 && entries;)
    ApplyNestingEntry2d(entries[i], p);
}

bool GrowDevicePointBuffer() {
  DevicePointList& list = List();
  const int64_t wanted = list.Capacity > 0 ? int64_t{list.Capacity} * 2 : kDevicePointCapacity;
  if (wanted > INT32_MAX) {
    FatalErrorHook("out of memory", kFatalOutOfMemory);
    return false;
  }
  const size_t size = static_cast<size_t>(wanted);
  std::unique_ptr<int32_t[]> points(new (std::nothrow) int32_t[size]);
  std::unique_ptr<int32_t[]> scratch(new (std::nothrow) int32_t[size]);
  if (!points || !scratch) {
    FatalErrorHook("out of memory", kFatalOutOfMemory);
    return false;
  }
  if (list.Points) std::copy(list.Points.get(), list.Points.get() + list.Count, points.get());
  list.Points = std::move(points);
  list.Scratch = std::move(scratch);
  list.Capacity = static_cast<int32_t>(wanted);
  return true;
}

void AddDevicePoint3D(InstanceRecord* r) {
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return;
  Point3d& p = GetCurrentSegment().Start;
  if (r->ActiveKind == kKindDwg) {
    // A drawing maps its own points; its pixels are neither recorded nor thinned.
    AttachedFileNode* node = DrawingNodeOf(r);
    double x = 0, y = 0;
    if (!node || DwgDrawingToScreen(node->Dwg, p, &x, &y) != 0) return;
    RememberProjection(x, y);
    const LastProjection& last = Display().last_projection;
    AppendPixel(List(), last.PixelX, last.PixelY, false);
    return;
  }
  ApplySharedCellNesting3d(r->Index, &p);
  if (const ReferenceAttachment* a = r->ReferenceTransform) {
    ApplyReferenceTransform3d(a, &p);
    if (ClipsDisplayDepth(*v) && a->HasClipDepth &&
        OutsideDepths(p.z, a->ClipDepthLow, a->ClipDepthHigh)) {
      return;
    }
  }
  if (ClipsDisplayDepth(*v) && OutsideDepths(p.z, v->DepthFront, v->DepthBack)) return;
  if (r->SecondaryMode) {
    SecondaryPoint3dHook(nullptr, p);
    return;
  }
  const double* m = v->Rotation.m;
  const double vx = m[0] * p.x + m[1] * p.y + m[2] * p.z;
  const double vy = m[3] * p.x + m[4] * p.y + m[5] * p.z;
  StoreProjectedPoint((vx - v->WindowArea[0]) * v->XScale,
                      v->PixelHeight - (vy - v->WindowArea[1]) * v->YScale, RecordingOf(*v));
}

void AddDevicePoint2D(InstanceRecord* r) {
  const Point3d p = GetCurrentSegment().Start;
  AddDevicePoints2D(r, &p, 1);
}

namespace {

// What carries a point of a 2D design into the current view: nothing a point does changes the
// nesting, the reference, the view or whether the view records, so they are read once for a run.
struct Road2d {
  Road2d(InstanceRecord* r, const ViewRecord& v)
      : entries(NestingOf(r->Index)),
        depth(entries ? GetSharedCellNesting(r->Index, nullptr) : 0),
        reference(r->ReferenceTransform),
        rotated(Display().view_rotated != 0),
        secondary(r->SecondaryMode != 0),
        m(v.Rotation.m),
        range_x(v.ViewRange[0]),
        range_y(v.ViewRange[1]),
        low_x(v.WindowArea[0]),
        low_y(v.WindowArea[1]),
        scale_x(v.XScale),
        scale_y(v.YScale),
        height(v.PixelHeight) {}

  // Through a local of its own: a road whose address is handed out is read afresh after every
  // store of a run.
  static const SharedCellTransform* NestingOf(int instance) {
    const SharedCellTransform* found = nullptr;
    return GetSharedCellNesting(instance, &found) > 0 ? found : nullptr;
  }
  // An x that depends on the point's x alone and a y on its y alone.
  bool KeepsAxes() const { return !rotated || (m[1] == 0 && m[3] == 0); }

  // The point carried through the cells, the reference and the view's turn, in design units.
  Point3d Carry(Point3d p) const {
    for (int k = depth; k-- > 0 && entries;) ApplyNestingEntry2d(entries[k], &p);
    if (reference) ApplyReferenceTransform2d(reference, &p.x, &p.y);
    if (rotated) {
      const double dx = p.x - range_x, dy = p.y - range_y;
      p.x = range_x + m[0] * dx + m[1] * dy;
      p.y = range_y + m[3] * dx + m[4] * dy;
    }
    return p;
  }
  double PixelX(const Point3d& p) const { return (p.x - low_x) * scale_x; }
  double PixelY(const Point3d& p) const { return height - (p.y - low_y) * scale_y; }

  const SharedCellTransform* entries = nullptr;
  int depth;
  const ReferenceAttachment* reference;
  bool rotated, secondary;
  const double* m;
  double range_x, range_y, low_x, low_y, scale_x, scale_y;
  int32_t height;
};

// The run of a master's points as StoreProjectedPoint takes them one by one: the current
// segment and the last projection are read by no step of the run, so they are left as its last
// point leaves them once the run is stored.
void StoreRun2d(const Road2d& road, const Point3d* points, int n, DisplayList* recording) {
  DevicePointList& list = List();
  Point3d p;
  double x = 0, y = 0;
  int32_t px = 0, py = 0;
  for (int i = 0; i < n; ++i) {
    p = road.Carry(points[i]);
    x = road.PixelX(p);
    y = road.PixelY(p);
    px = FloorToPixel(x);
    py = FloorToPixel(y);
    StorePixel(list, px, py, recording);
  }
  GetCurrentSegment().Start = p;
  LastProjection& last = Display().last_projection;
  last.X = x;
  last.Y = y;
  last.PixelX = px;
  last.PixelY = py;
  last.Count += static_cast<uint32_t>(n);
}

bool sub_pixel_shortcut = true;
int64_t runs_on_one_pixel = 0;

}  // namespace

void SetSubPixelShortcut(bool on) { sub_pixel_shortcut = on; }
int64_t RunsStoredOnOnePixel() { return runs_on_one_pixel; }

void AddDevicePoints2D(InstanceRecord* r, const Point3d* points, int n) {
  if (n <= 0) return;
  CurrentSegment& s = GetCurrentSegment();
  ViewRecord* v = CurrentViewOf(r);
  if (!v) {
    s.Start = points[n - 1];
    return;
  }
  if (r->ActiveKind == kKindDgn3d) {
    for (int i = 0; i < n; ++i) {
      s.Start = points[i];
      s.Start.z = s.End.z = 0;
      AddDevicePoint3D(r);
    }
    return;
  }
  const Road2d road(r, *v);
  DisplayList* recording = RecordingOf(*v);
  if (!road.secondary && road.depth == 0 && !road.reference) {
    StoreRun2d(road, points, n, recording);
    return;
  }
  for (int i = 0; i < n; ++i) {
    const Point3d p = road.Carry(points[i]);
    s.Start = p;
    if (road.secondary) {
      SecondaryPoint2dHook(nullptr, p);
      continue;
    }
    StoreProjectedPoint(road.PixelX(p), road.PixelY(p), recording);
  }
}

bool FindCommonPixel2D(InstanceRecord* r, const Point3d* corners, int n, int32_t pixel[2]) {
  if (!sub_pixel_shortcut || !r || n <= 0 || r->ActiveKind == kKindDgn3d) return false;
  const ViewRecord* v = CurrentViewOf(r);
  if (!v) return false;
  const Road2d road(r, *v);
  // Only where a pixel's x follows the point's x alone and its y the point's y: every rounding
  // on the way then keeps the order of the points, and no point of the hull passes a corner.
  if (road.secondary || road.depth > 0 || road.reference || !road.KeepsAxes()) return false;
  int32_t common[2] = {0, 0};
  for (int i = 0; i < n; ++i) {
    const Point3d p = road.Carry(corners[i]);
    const double x = road.PixelX(p), y = road.PixelY(p);
    constexpr double kLargestPixel = 1e9;
    if (!(std::fabs(x) < kLargestPixel && std::fabs(y) < kLargestPixel)) return false;
    const int32_t px = FloorToPixel(x), py = FloorToPixel(y);
    if (i > 0 && (px != common[0] || py != common[1])) return false;
    common[0] = px;
    common[1] = py;
  }
  pixel[0] = common[0];
  pixel[1] = common[1];
  ++runs_on_one_pixel;
  return true;
}

void AddDevicePointsOnPixel2D(InstanceRecord* r, const int32_t pixel[2], const Point3d& last, int n) {
  if (n <= 0) return;
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return;
  const Road2d road(r, *v);
  // The last point is the one whose projection and carried value stay behind.
  const Point3d p = road.Carry(last);
  GetCurrentSegment().Start = p;
  LastProjection& projection = Display().last_projection;
  projection.X = road.PixelX(p);
  projection.Y = road.PixelY(p);
  projection.PixelX = pixel[0];
  projection.PixelY = pixel[1];
  projection.Count += static_cast<uint32_t>(n);
  // Each point as StoreProjectedPoint takes it, without its road.
  DevicePointList& list = List();
  DisplayList* recording = RecordingOf(*v);
  for (int i = 0; i < n; ++i) {
    StorePixel(list, pixel[0], pixel[1], recording);
    // Once the list ends on the pixel with room to spare, the points after take neither a
    // growth nor a place: only the recording sees them.
    if (list.Count >= 2 && list.Count < list.Capacity - kDevicePointHeadroom &&
        list.Points[list.Count - 2] == pixel[0] && list.Points[list.Count - 1] == pixel[1]) {
      if (recording) recording->RepeatLineTo(pixel[0], pixel[1], n - i - 1);
      return;
    }
  }
}

int FlushDevicePoints(int instance, int weight, int style, const DisplayParams* params) {
  DevicePointList& list = List();
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !list.Points) {
    list.Count = 0;
    return kNoInstance;
  }
  const int n = std::min(list.Count, list.Capacity) / 2;
  int32_t* xy = list.Points.get();
  const Primitive p{r, v, instance, xy, n, weight, style, params};
  const PrimitiveSink& sink = SinkFor(*r, *v);
  // Whether the primitive is filled is the drawing sink's to say, so that an observer sees the
  // same calls the drawing sink would take.
  if (!DrawingSinkFor(*r, *v).fill) {
    sink.polyline(p);
    list.Count = 0;
    return 0;
  }
  if (GetOutputMode() & kOutputOffsetBit) {
    for (int i = 0; i < n; ++i) {
      xy[2 * i] = TruncateTowardZero(static_cast<double>(xy[2 * i]) + r->PlotOffsetX);
      xy[2 * i + 1] = TruncateTowardZero(static_cast<double>(xy[2 * i + 1]) + r->PlotOffsetY);
    }
  }
  const DisplayState& d = Display();
  if (d.fill_flag && (v->Flags1 & view_flag::kAreaFill) && n >= 2) {
    FlushFilled(sink, p);
  } else {
    sink.polyline(p);
  }
  list.Count = 0;
  return 0;
}

int DrawPointBuffer(int instance, const PointList& points, int style) {
  DevicePointList& list = List();
  list.Count = 0;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kNoInstance;
  CurrentSegment& s = GetCurrentSegment();
  // The point output carries each point through the shared cells being drawn.
  for (int32_t i = 0; i < points.count(); ++i) {
    s.Start.x = points[i].x;
    s.Start.y = points[i].y;
    AddDevicePoint2D(r);
  }
  return FlushDevicePoints(instance, Display().current_weight, style, nullptr);
}

void DrawPointListSegments3d(int instance, const PointList& points) {
  CurrentSegment& s = GetCurrentSegment();
  for (int32_t i = 0; i + 1 < points.count(); ++i) {
    s.Start = points[i];
    s.End = points[i + 1];
    DrawCurrentSegment3d(instance);
  }
}

void DrawElementInDrawing(int instance, const uint16_t* e, int word_count,
                          DisplayParams* params) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !e || word_count <= kSymbologyWord) return;
  // The element's own length must lie within what the caller holds.
  if (ElementLength(e) > word_count) return;
  DisplayState& d = Display();
  DisplayParams local;
  if (!params) params = &local;
  const int type = ElementType(e[0]);
  if (params->Flags & display_flag::kSymbologyOverride) {
    params->ColorIndex = (params->SymbologyWord >> 8) & 0xFF;
  }
  if (params->Flags & display_flag::kOwnColor) params->ColorIndex = 0;
  // The fill state is this element's alone: a shape before it must not fill a line after it.
  d.fill_flag = 0;
  d.fill_color = -1;
  if (GetOutputMode() != kOutputPlotFile) SelectElementPen(r, params, d.current_weight, 0);

  CurrentSegment& s = GetCurrentSegment();
  switch (type) {
    case element_type::kLine:
      if (ElementLength(e) < kLineWords) return;
      s.Start = {double(GetElementLong(e, kLineStartWord)), double(GetElementLong(e, kLineStartWord + 2)),
                 double(GetElementLong(e, kLineStartWord + 4))};
      s.End = {double(GetElementLong(e, kLineStartWord + 6)), double(GetElementLong(e, kLineStartWord + 8)),
               double(GetElementLong(e, kLineStartWord + 10))};
      DrawCurrentSegment3d(instance);
      return;
    case element_type::kShape:
    case element_type::kEllipse: {
      int found = 0, color = -1;
      GetFillColorLinkage(e, &found, &color);
      d.fill_flag = found ? 1 : 0;
      d.fill_color = found ? color : -1;
      if (type == element_type::kEllipse) SetStrokeResolution(kEllipseResolution);
      break;
    }
    case element_type::kArc:
      SetStrokeResolution(kArcStrokeResolution);
      break;
    case element_type::kSurfaceHeader:
    case element_type::kSolidHeader:
      return;
    case element_type::kComplexShape:
      // Its components are drawn as elements of their own; whatever another primitive left in
      // the list is no part of it.
      List().Count = 0;
      return;
    default:
      break;
  }

  PointList* stroked = SharedPointList(0);
  if (!stroked) return;
  stroked->Clear();
  StrokeElement3d(instance, e, stroked, 0, 0);
  SetStrokeResolution(kDefaultStrokeResolution);
  if (type == element_type::kPointString && (e[kPropertiesWord] & kPointStringDisjoint)) {
    for (int32_t i = 0; i < stroked->count(); ++i) {
      s.Start = s.End = (*stroked)[i];
      DrawCurrentSegment3d(instance);
    }
    return;
  }
  List().Count = 0;
  if (r->SecondaryMode) SecondaryFlushHook(nullptr);
  for (int32_t i = 0; i < stroked->count(); ++i) {
    const Point3d& q = (*stroked)[i];
    if (IsStrokeBreak(q.x, q.y)) {
      FlushDevicePoints(instance, d.current_weight, 0, params);
      continue;
    }
    s.Start = q;
    AddDevicePoint3D(r);
  }
  FlushDevicePoints(instance, d.current_weight, 0, params);
}

void RedrawFence(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  // A fence that was removed stays in its chain but is not drawn again.
  if (!r || !r->FenceChain || !r->FenceShown || GetOutputMode() != kOutputScreen || r->OffScreen == 1) return;
  const ScopedField<int32_t> unclipped(r->ClipToFence, 0);
  DrawElementInViews(r->FenceChain, &Display().fence_params);
}

int GetWeightPixels(int instance, int weight) {
  InstanceRecord* r = GetInstanceRecord(instance);
  const int w = std::clamp(weight, 0, kWeightCount - 1);
  const UserOptions& options = Engine().dialogs.options;
  if (GetOutputMode() != kOutputScreen) return options.PrintPixels[w];
  ViewRecord* v = CurrentViewOf(r);
  if (v && (v->Flags1 & view_flag::kWeights)) return options.WeightPixels[w];
  return 0;
}

int ProjectDesignPoint(int instance, const Point3d& point, double result[2], int flip,
                       int reference) {
  return ProjectPoint(instance, point, result, flip, reference, true);
}

int ProjectDesignPointDirect(int instance, const Point3d& point, double result[2], int flip,
                             int reference) {
  return ProjectPoint(instance, point, result, flip, reference, false);
}

void SetViewBackBuffer(int instance, platform::DcHandle shown_in, platform::DcHandle back_dc,
                       platform::BitmapHandle bitmap, platform::BitmapHandle previous) {
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v) return;
  v->ShownInContext = shown_in;
  v->BackBufferContext = back_dc;
  v->BackBuffer = bitmap;
  v->PreviousBitmap = previous;
}

void GetViewBackBuffer(int instance, platform::DcHandle* shown_in, platform::DcHandle* back_dc,
                       platform::BitmapHandle* bitmap, platform::BitmapHandle* previous) {
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v) return;
  if (shown_in) *shown_in = v->ShownInContext;
  if (back_dc) *back_dc = v->BackBufferContext;
  if (bitmap) *bitmap = v->BackBuffer;
  if (previous) *previous = v->PreviousBitmap;
}

void DrawThickLine(platform::DcHandle dc, int x1, int y1, int x2, int y2) {
  const int w = Display().pen_width;
  if (w <= 0) {
    platform::MoveTo(dc, x1, y1);
    platform::LineTo(dc, x2, y2);
    return;
  }
  DrawThickSegment(dc, x1, y1, x2, y2, w);
}

void DrawThickPolyline(platform::DcHandle dc, const int32_t* xy, int count) {
  if (!xy) return;
  const int w = std::max(Display().pen_width, 0);
  for (int i = 0; i + 3 < count; i += 2) DrawThickSegment(dc, xy[i], xy[i + 1], xy[i + 2], xy[i + 3], w);
}

void DrawPolyline(platform::DcHandle dc, const int32_t* xy, int count) {
  if (!xy || count < 4) return;
  const std::vector<platform::Point>& points = ToPoints(xy, count / 2);
  platform::Polyline(dc, points.data(), count / 2);
}

}  // namespace krt
