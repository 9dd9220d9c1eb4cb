/*
 * Carries one shared segment, held in the engine's line output state, from design coordinates to a
 * view's sink. The caller fills it through GetCurrentSegment before each draw call, because
 * nesting, reference transform, rotation or projection and clipping overwrite its ends in place.
 * The 2D and 3D paths meet in OutputCurrentSegment, which maps to pixels if the sink wants them,
 * while a 2D segment in a 3D master switches to the 3D path first. Grid segments take their own
 * path with window clipping and different rounding.
 */
#include "engine/geometry/line_output.h"

#include <cstdint>
#include <utility>

#include "engine/attachments/reference_attachment.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/secondary_output.h"
#include "engine/display/display_list.h"
#include "engine/display/device_points.h"
#include "engine/display/display_services.h"
#include "engine/display/primitive_sink.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/reference_transform.h"
#include "platform/gdi/gdi.h"

namespace krt {
namespace {

LineOutputState& Output() { return Engine().geometry.line_output; }

// Gives null for a missing record, an index out of range or an empty view slot. A non-null view
// therefore also proves the record exists, which is why the draw calls test only the view.
ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[r->CurrentView].get();
}

// The same pivot as the view's own rotation, the low corner of its range, so that segments and
// the device points of one view turn alike.
void RotateAboutViewPivot(const ViewRecord& v, Point3d* p) {
  const double* m = v.Rotation.m;
  const double cx = v.ViewRange[0], cy = v.ViewRange[1];
  // Both differences are taken before p changes, since y needs the old x. With pivot (10, 10) and
  // a quarter turn m = {0, -1, ; 1, 0}, the point (13, 10) becomes (10, 13).
  const double dx = p->x - cx, dy = p->y - cy;
  p->x = cx + m[0] * dx + m[1] * dy;
  p->y = cy + m[3] * dx + m[4] * dy;
}

// Both flags are needed: with only one of them set, neither depth clips.
bool ClipsDepth(const ViewRecord& v) { return v.DepthClipFront && v.DepthClipBack; }

// Cuts the segment to the view's clip depths; false when nothing of it is left to draw.
bool ClipToViewDepth(const ViewRecord& v, CurrentSegment* s) {
  // Puts the lower z in Start so that each end has just one depth to be tested against. The ends
  // may come out exchanged, so later steps can't rely on the drawing direction.
  if (!(s->End.z > s->Start.z)) std::swap(s->Start, s->End);
  if (s->End.z < v.ClipDepthLow || s->Start.z > v.ClipDepthHigh) return false;
  // Both cuts are computed from the uncut line, so the second does not depend on the first. A
  // segment of constant depth never reaches them: it was either rejected above or lies within both
  // limits.
  const CurrentSegment whole = *s;
  if (whole.Start.z < v.ClipDepthLow &&
      IntersectLinePlane(whole.Start, whole.End, v.FrontPlane, &s->Start) != 0) {
    return false;
  }
  if (whole.End.z > v.ClipDepthHigh &&
      IntersectLinePlane(whole.Start, whole.End, v.BackPlane, &s->End) != 0) {
    return false;
  }
  return true;
}

// Turns about the origin and leaves z as it was; the copy keeps the old x for the y row.
void ProjectToView(const ViewRecord& v, Point3d* p) {
  const double* m = v.Rotation.m;
  const Point3d q = *p;
  p->x = m[0] * q.x + m[1] * q.y + m[2] * q.z;
  p->y = m[3] * q.x + m[4] * q.y + m[5] * q.z;
}

void MapToPixels(const ViewRecord& v, const Point3d& p, int32_t* x, int32_t* y) {
  // The display list's pan and zoom mapping takes precedence over a recorded projection, and the
  // view's own window scale is the last resort. In that last case y is flipped: height 600, low y
  // 100 and scale 2 put design y 150 at pixel 500.
  if (v.Display && v.Display->PanZoomMapping) {
    const DisplayList& d = *v.Display;
    *x = TruncateTowardZero((p.x - d.MapOriginX) * d.MapXScale);
    *y = TruncateTowardZero((p.y - d.MapOriginY) * d.MapYScale);
    return;
  }
  if (v.Display && v.Display->GetUseRecordedProjection()) {
    // Drawn over a replayed picture: where the replay put the recorded view's pixels.
    double at[2] = {};
    v.Display->MapDesignPoint(&v, p, at);
    *x = TruncateTowardZero(at[0]);
    *y = TruncateTowardZero(at[1]);
    return;
  }
  *x = TruncateTowardZero((p.x - v.WindowArea[0]) * v.XScale);
  *y = TruncateTowardZero(v.PixelHeight - (p.y - v.WindowArea[1]) * v.YScale);
}

}  // namespace

CurrentSegment& GetCurrentSegment() { return Output().Segment; }
const int32_t* GetPixelSegment() { return Output().Pixels; }
void SetViewRotationSwitch(int on) { Engine().display.view_rotated = on; }

void ApplyReferenceTransformToSegment3d(const ReferenceAttachment* attachment,
                                        CurrentSegment* segment) {
  if (!attachment || !segment) return;
  ApplyReferenceTransform3d(attachment, &segment->Start);
  ApplyReferenceTransform3d(attachment, &segment->End);
}

void ApplyReferenceTransformToSegment2d(const ReferenceAttachment* attachment,
                                        CurrentSegment* segment) {
  if (!attachment || !segment) return;
  ApplyReferenceTransform2d(attachment, &segment->Start.x, &segment->Start.y);
  ApplyReferenceTransform2d(attachment, &segment->End.x, &segment->End.y);
}

int DrawCurrentSegment(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return kNoInstance;
  CurrentSegment& s = Output().Segment;
  // Handed over before any nesting or reference transform, because the 3D call applies both itself
  // and they would otherwise count twice.
  if (r->MasterKind == kKindDgn3d) {
    s.Start.z = s.End.z = 0;
    DrawCurrentSegment3d(instance);
    return 0;
  }
  // The order matters: shared cell nesting first, then reference to master, and the view's
  // rotation last, as its pivot is in the view's range.
  ApplySharedCellNesting2d(instance, &s.Start);
  ApplySharedCellNesting2d(instance, &s.End);
  if (r->ReferenceTransform) ApplyReferenceTransformToSegment2d(r->ReferenceTransform, &s);
  if (Engine().display.view_rotated) {
    RotateAboutViewPivot(*v, &s.Start);
    RotateAboutViewPivot(*v, &s.End);
  }
  return OutputCurrentSegment(instance);
}

int DrawCurrentSegment3d(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return kNoInstance;
  CurrentSegment& s = Output().Segment;
  ApplySharedCellNesting3d(instance, &s.Start);
  ApplySharedCellNesting3d(instance, &s.End);
  if (const ReferenceAttachment* a = r->ReferenceTransform) {
    ApplyReferenceTransformToSegment3d(a, &s);
    if (ClipsDepth(*v) && a->HasClipDepth) {
      // The attachment's depths are tested after its transform, and a segment with either end
      // outside is dropped whole, whereas the view's depths below cut it.
      auto outside = [&](double z) { return z < a->ClipDepthLow || z > a->ClipDepthHigh; };
      if (outside(s.Start.z) || outside(s.End.z)) return 0;
    }
  }
  if (ClipsDepth(*v) && !ClipToViewDepth(*v, &s)) return 0;
  // The secondary output takes the segment after depth clipping but before projection, so it
  // receives unprojected coordinates.
  if (r->SecondaryMode) {
    // The record keeps no hook object yet; the hooks take none.
    SecondaryLineHook(nullptr, s.Start, s.End);
    return 0;
  }
  ProjectToView(*v, &s.Start);
  ProjectToView(*v, &s.End);
  return OutputCurrentSegment(instance);
}

int OutputCurrentSegment(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return kNoInstance;
  LineOutputState& out = Output();
  const PrimitiveSink& sink = SinkFor(*r, *v);
  int32_t* px = out.Pixels;
  // A sink that doesn't ask for pixels leaves the previous values in the shared array, and
  // GetPixelSegment then still returns those.
  if (sink.segment_pixels) {
    MapToPixels(*v, out.Segment.Start, &px[0], &px[1]);
    MapToPixels(*v, out.Segment.End, &px[2], &px[3]);
  }
  sink.segment({r, v, instance, out.Segment.Start, out.Segment.End, px});
  return 0;
}

int DrawClippedSegment2d(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v) return kNoInstance;
  LineOutputState& out = Output();
  CurrentSegment& s = out.Segment;
  const bool plotting = out.OutputMode == kOutputPlotFile || out.OutputMode == kOutputPrint;
  if (plotting && r->PlotClipActive) {
    const auto& c = r->PlotClipRectangle;
    if (!ClipSegmentToRectangle({c[0], c[1], c[2], c[3]}, &s.Start, &s.End)) return 0;
  }
  // Elements 0, 1 and 3, 4 of the window area are its low and high corners in x and y. When a plot
  // clip applies, this second clip works on the ends the first one moved.
  const ClipRectangle window{v->WindowArea[0], v->WindowArea[1], v->WindowArea[3],
                             v->WindowArea[4]};
  if (!ClipSegmentToRectangle(window, &s.Start, &s.End)) return 0;
  const double low_x = v->WindowArea[0], low_y = v->WindowArea[1];
  if (plotting) {
    // Plot coordinates stay fractional; only the pixel path below truncates.
    PlotThickSegment(instance, (s.Start.x - low_x) * v->XScale,
                     v->PixelHeight - (s.Start.y - low_y) * v->YScale,
                     (s.End.x - low_x) * v->XScale,
                     v->PixelHeight - (s.End.y - low_y) * v->YScale);
    return 0;
  }
  // The scaled distance is truncated before it is taken from the height, unlike the other
  // segments: grid dots land on the same pixels as they always have.
  auto x_of = [&](double x) { return TruncateTowardZero((x - low_x) * v->XScale); };
  // With height 600 and a scaled distance of 100.7 this gives 600 - 100 = 500, where MapToPixels
  // would truncate 499.3 to 499.
  auto y_of = [&](double y) {
    return TruncateTowardZero(v->PixelHeight - static_cast<double>(TruncateTowardZero(
                                                   (y - low_y) * v->YScale)));
  };
  int32_t x1 = x_of(s.Start.x), y1 = y_of(s.Start.y), y2 = y_of(s.End.y);
  if (out.OutputMode & kOutputOffsetBit) {
    x1 = TruncateTowardZero(static_cast<double>(x1) + r->PlotOffsetX);
    y1 = TruncateTowardZero(static_cast<double>(y1) + r->PlotOffsetY);
    y2 = TruncateTowardZero(static_cast<double>(y2) + r->PlotOffsetY);
  }
  // The right edge is x1 + 1, which would overflow at the largest value.
  if (x1 == INT32_MAX) return 0;
  // The box is one pixel wide and runs from the start's y to the end's y; the end's x is not used.
  const int32_t pixels[4] = {x1, y1, x1 + 1, y2};
  const PrimitiveSink& sink = SinkFor(*r, *v);
  // A sink without a dot function borrows the one of the view's drawing sink.
  const auto dot = sink.dot ? sink.dot : DrawingSinkFor(*r, *v).dot;
  dot({r, v, instance, s.Start, s.End, pixels});
  return 0;
}

}  // namespace krt
