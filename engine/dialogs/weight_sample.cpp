// The renderer drawing into a dialog: instance 0's view is lent to the control for one draw.
#include "engine/dialogs/weight_sample.h"

#include <cmath>

#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/geometry/hpgl_writer.h"
#include "engine/tools/data_points.h"
#include "engine/tools/view_operations.h"
#include "platform/dialogs/dialogs.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kSampleLevel = 1;
// The sample's black box stands this far inside the control.
constexpr int kBoxInset = 2;

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// What the draw changes of instance 0's record and puts back: the record's own words, never the
// objects it owns (those the draw does not touch).
// The pen words are the ones the renderer leaves behind.
struct RecordWords {
  int32_t MasterKind, ActiveKind, CurrentView;
  std::array<double, 3> CursorPoint;
  int32_t NoDisplayList;
  uint32_t CurrentRgb;
  int32_t CurrentPenWidth, CurrentPenStyle, CurrentColorIndex;
};

RecordWords Keep(const InstanceRecord& r) {
  return {r.MasterKind,  r.ActiveKind,      r.CurrentView,     r.CursorPoint,      r.NoDisplayList,
          r.CurrentRgb, r.CurrentPenWidth, r.CurrentPenStyle, r.CurrentColorIndex};
}
void PutBack(InstanceRecord& r, const RecordWords& k) {
  r.MasterKind = k.MasterKind;
  r.ActiveKind = k.ActiveKind;
  r.CurrentView = k.CurrentView;
  r.CursorPoint = k.CursorPoint;
  r.NoDisplayList = k.NoDisplayList;
  r.CurrentRgb = k.CurrentRgb;
  r.CurrentPenWidth = k.CurrentPenWidth;
  r.CurrentPenStyle = k.CurrentPenStyle;
  r.CurrentColorIndex = k.CurrentColorIndex;
}

}  // namespace

ElementChain& SampleElementChain() {
  static ElementChain chain;
  return chain;
}

void ZoomViewAboutCenter(int instance, double zoom) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentViewOf(r);
  if (!v || !(zoom != 0) || !std::isfinite(zoom)) return;
  for (int axis = 0; axis < 2; ++axis) {
    const double low = v->WindowArea[axis], high = v->WindowArea[3 + axis];
    const double centre = std::trunc((low + high) / 2);
    const double span = (high - low) / zoom;
    v->WindowArea[axis] = std::trunc(centre - span);
    v->WindowArea[3 + axis] = std::trunc(centre + span);
  }
  UpdateViewScale(r);
}

namespace {

// The sample goes through the control's own context: the controls are windows of their own
// drawn over the dialog's face (a group box round the control too), so what the dialog's context
// drew under them would never be seen. The view's own context, when it has one, belongs to
// another window and is kept aside for the call.
void DrawChainInDlgItem(ElementChain* chain, int file_kind, p::Window dialog, int control_id, double zoom) {
  const int current = CurrentInstanceIndex();
  InstanceRecord* r = GetInstanceRecord(kDefaultInstance);
  ViewRecord* v = CurrentViewOf(r);
  const uint16_t* first = chain && chain->Count > 0 ? LinkElement(chain) : nullptr;
  const p::Window control = p::IsWindow(dialog) ? p::GetDlgItem(dialog, control_id) : p::Window();
  p::Rect box;
  if (!v || !first || !control || !p::GetClientRect(control, &box)) {
    GetInstanceRecord(current);
    return;
  }
  const int width = box.right - box.left, height = box.bottom - box.top;

  const RecordWords kept = Keep(*r);
  DisplayState& display = Engine().display;
  const int32_t draw = display.DoubleBufferDraw;
  const int32_t picture = v->PictureValid;
  const p::Window view_window = v->Window;
  const p::DcHandle view_dc = v->Dc, second = v->SecondTarget;
  const int output = GetOutputMode();

  v->PictureValid = 0;
  r->NoDisplayList = 1;
  v->Window = control;
  const p::DcHandle dc = p::GetDC(control);
  v->Dc = dc;
  v->SecondTarget = p::DcHandle();
  v->PixelRect[0] = v->PixelRect[1] = 0;
  v->PixelRect[2] = width;
  v->PixelRect[3] = height;
  display.DoubleBufferDraw = 0;
  SetOutputMode(kOutputScreen);

  if (dc) {
    const p::RegionHandle clip = p::CreateRectRgn(box.left, box.top + 1, box.right, box.bottom - 1);
    p::SelectClipRgn(dc, clip);
    const p::BrushHandle face = p::CreateSolidBrush(p::GetSysColor(p::COLOR_BTNFACE));
    p::FillRect(dc, box, face);
    p::DeleteObject(face);
    const p::BrushHandle black = p::CreateSolidBrush(p::RgbColor(0, 0, 0));
    p::FillRect(dc,
                p::Rect{box.left + kBoxInset, box.top + kBoxInset, box.right - kBoxInset, box.bottom - kBoxInset},
                black);
    p::DeleteObject(black);

    double range[6];
    DecodeRangeBlock(range, first);
    for (int i = 0; i < 6; ++i) v->WindowArea[i] = range[i];
    UpdateViewScale(r);
    ZoomViewAboutCenter(kDefaultInstance, zoom);

    r->MasterKind = file_kind;
    v->Rotation = RotationMatrix{};
    DisplayParams params;
    params.Flags = display_flag::kOwnColor;
    DrawElementInCurrentView(kDefaultInstance, chain, &params);

    p::SelectClipRgn(dc, p::RegionHandle());
    p::DeleteObject(clip);
    p::SetWindowOrg(dc, 0, 0);
    p::SetViewportOrg(dc, 0, 0);
    p::ReleaseDC(control, dc);
  }

  PutBack(*r, kept);
  display.DoubleBufferDraw = draw;
  SetOutputMode(output);
  v->PictureValid = picture;
  v->Window = view_window;
  v->Dc = view_dc;
  v->SecondTarget = second;
  GetInstanceRecord(current);
}

}  // namespace

void DrawElementsInDlgItem(int file_kind, p::Window dialog, int control_id, double zoom) {
  DrawChainInDlgItem(&SampleElementChain(), file_kind, dialog, control_id, zoom);
}

void DrawLineWeightPreview(p::Window dialog, int weight) {
  if (weight < 0 || weight > 31) return;
  ClearDataPoints();
  AppendDataPoint2d(0, 0);
  AppendDataPoint2d(kWeightSampleX, kWeightSampleY);
  ElementAttributes a;
  a.Level = kSampleLevel;
  a.Colour = 0;
  a.Style = 0;
  a.Weight = weight;
  ElementChain& chain = SampleElementChain();
  // The sample is never written, so it is built past the redline gate a new element passes.
  Point3d points[2];
  if (GetDataPoints(kDefaultInstance, points, 2) < 2) return;
  ElementChain* head = builder::StartChain(&chain, kKindDgn2d);
  if (!head || BuildLine2d(kDefaultInstance, points[0], points[1], BufferWords(head), a) != 0) {
    chain.Count = 0;
    return;
  }
  DrawElementsInDlgItem(kKindDgn2d, dialog, kWeightSampleItem, 1.0);
}

}  // namespace krt
