/*
 * Carries out region work for an instance's current view in one of two ways: calls on the view's
 * display list while it records, GDI calls otherwise. Each operation asks RecordingList afresh, so
 * a region value must be used and deleted in the mode it was created in; a slot number handed to
 * GDI would be taken for a handle. The recorded branches of selecting and combining return 0,
 * having no GDI result to give.
 */
#include "engine/display/region_ops.h"

#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_list.h"
#include "engine/display/primitive_sink.h"
#include "engine/display/view_record.h"

namespace krt {
namespace {

// Null when the instance has no record, its view index is out of range or that view's place is
// empty; the operations then take the direct branch.
ViewRecord* ViewOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// The list that takes the operation, null when the view draws directly.
DisplayList* RecordingList(int instance) {
  ViewRecord* v = ViewOf(instance);
  return v && Records(*v) ? v->Display : nullptr;
}

int Slot(RegionValue value) { return static_cast<int>(value); }

}  // namespace

bool RegionsRecorded(int instance) { return RecordingList(instance) != nullptr; }

RegionValue CreateRectRegion(int instance, int left, int top, int right, int bottom) {
  if (DisplayList* list = RecordingList(instance)) {
    // The outline repeats its first corner, so a rectangle is recorded as 5 points: 0,0 to 10,5
    // gives 0,0 10,0 10,5 0,5 0,0.
    const int32_t xy[10] = {left, top, right, top, right, bottom, left, bottom, left, top};
    return static_cast<RegionValue>(list->RecordCreateRegion(xy, 5));
  }
  return platform::CreateRectRgn(left, top, right, bottom).raw();
}

RegionValue CreatePolygonRegion(int instance, const int32_t* xy, int count, int fill_mode) {
  if (!xy || count <= 0) return 0;
  if (DisplayList* list = RecordingList(instance))
    return static_cast<RegionValue>(list->RecordCreateRegion(xy, count));
  // The point buffer is shared through the engine's state, so its contents hold only until the
  // next polygon.
  std::vector<platform::Point>& points = Engine().display.gdi_points;
  points.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) points[static_cast<size_t>(i)] = {xy[2 * i], xy[2 * i + 1]};
  return platform::CreatePolygonRgn(points.data(), count, fill_mode).raw();
}

int SelectClipRegion(int instance, platform::DcHandle dc, RegionValue region) {
  if (DisplayList* list = RecordingList(instance)) {
    list->RecordSelectClip(Slot(region));
    return 0;
  }
  const int result = platform::SelectClipRgn(dc, GdiRegion(region));
  ViewRecord* v = ViewOf(instance);
  // The second target takes the same clip unless it is the context just done; only the first
  // context's result is returned.
  if (v && v->SecondTarget && v->SecondTarget != dc) platform::SelectClipRgn(v->SecondTarget, GdiRegion(region));
  return result;
}

int CombineRegions(int instance, RegionValue destination, RegionValue, RegionValue second,
                   int mode) {
  if (DisplayList* list = RecordingList(instance)) {
    list->RecordCombineRegions(Slot(destination), Slot(destination), Slot(second), mode);
    return 0;
  }
  return platform::CombineRgn(GdiRegion(destination), GdiRegion(destination), GdiRegion(second), mode);
}

void DeleteRegion(int instance, RegionValue region) {
  if (DisplayList* list = RecordingList(instance)) {
    list->RecordDeleteRegion(Slot(region));
    return;
  }
  if (region) platform::DeleteObject(GdiRegion(region));
}

void FillRegionSolid(int instance, RegionValue region, uint32_t rgb) {
  if (DisplayList* list = RecordingList(instance)) {
    list->RecordFillRegion(Slot(region), rgb);
    return;
  }
  ViewRecord* v = ViewOf(instance);
  if (!v || !v->Dc || !region) return;
  // The top byte of a plain RGB colour must be zero for GDI: 0xFF102030 becomes 0x00102030.
  const platform::LogBrush solid{platform::BS_SOLID, rgb & 0x00FFFFFFu, 0};
  platform::BrushHandle brush = platform::CreateBrushIndirect(solid);
  platform::UnrealizeObject(brush);
  platform::FillRgn(v->Dc, GdiRegion(region), brush);
  platform::DeleteObject(brush);
}

}  // namespace krt
