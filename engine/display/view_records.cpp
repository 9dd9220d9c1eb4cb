// The views of an instance: their life, save slots and display-list switches, and the view
// records stored in design files.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/element_display.h"
#include "engine/display/paint_view.h"
#include "engine/display/scan_registrations.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/geometry/field_codecs.h"
#include "engine/tools/tool_services.h"

namespace krt {

namespace {

// Looks the owner up without making it the current instance, which a dying view must not do.
InstanceRecord* OwnerOf(int instance) {
  if (instance < 0 || instance >= kInstanceSlots) return nullptr;
  return GetInstanceTable()[static_cast<size_t>(instance)].get();
}

// A design value as a stored 32-bit integer: truncated, and held at the integer range where
// it lies beyond it, so that a huge range writes the nearest storable value.
int32_t TruncateToLong(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The services below work on an instance's current view: this view is made current for the
// call and the previous current view comes back after it.
template <typename Work>
void AsCurrentView(const ViewRecord& view, Work work) {
  InstanceRecord* r = OwnerOf(view.Instance);
  if (!r || view.Number < 0 || view.Number >= kViewsPerInstance) return;
  if (r->Views[static_cast<size_t>(view.Number)].get() != &view) return;
  const int32_t previous = r->CurrentView;
  r->CurrentView = view.Number;
  work();
  r->CurrentView = previous;
}

}  // namespace

ViewRecord::ViewRecord(int instance, int number) : Instance(instance), Number(number) {
  for (ViewState& slot : SavedStates) slot = ViewState{};
}

ViewRecord::~ViewRecord() {
  InstanceRecord* r = OwnerOf(Instance);
  // Freed by the view itself: while its slot resets it, the slot already reads empty, and a
  // back buffer looked up through the instance would outlive the view.
  FreeViewBackBuffer(this);
  // A pen left selected would outlive the view in the handle table.
  ReleasePenOfView(this);
  delete Display;
  Display = nullptr;
  // The slot may be what is deleting this view (it then already reads empty) or may still
  // hold it; release, never reset, so that it is never deleted twice.
  if (r && Number >= 0 && Number < kViewsPerInstance &&
      r->Views[static_cast<size_t>(Number)].get() == this) {
    (void)r->Views[static_cast<size_t>(Number)].release();
  }
}

void ViewRecord::SaveState(int slot) {
  if (slot < 0 || slot >= kViewSaveSlots) return;
  SavedStates[slot] = State();
}

void ViewRecord::RestoreState(int slot) {
  if (slot < 0 || slot >= kViewSaveSlots) return;
  State() = SavedStates[slot];
}

void ViewRecord::ClearDisplayList() {
  PictureValid = 0;
  if (!Display) return;
  Display->MarkDirty();
  Display->Clear();
}

void ViewRecord::InvalidateDisplayList() {
  PictureValid = 0;
  if (Display) Display->MarkDirty();
}

void ViewRecord::Refresh() {
  AsCurrentView(*this, [&] { RedrawCurrentView(Instance); });
}

void ViewRecord::RotateToAngle(double degrees) {
  AsCurrentView(*this, [&] {
    RotateViewByAngle(Instance, degrees - GetViewRotationAngle(Instance));
  });
}

void ViewRecord::RotateByAngle(double degrees) {
  AsCurrentView(*this, [&] { RotateViewByAngle(Instance, degrees); });
}

void RotateFirstViewToDialogAngle(int instance) {
  InstanceRecord* r = OwnerOf(instance);
  ViewRecord* first = r ? r->Views[0].get() : nullptr;
  if (!first) return;
  first->RotateToAngle(r->ViewAngle2d);
  first->Refresh();
}

void InvalidateFileViews(int instance) {
  InstanceRecord* r = OwnerOf(instance);
  if (!r) return;
  // Without a file name only this instance's own views show it.
  const int filter = r->MasterFileName[0] ? 0 : instance;
  const char* name = r->MasterFileName[0] ? r->MasterFileName : nullptr;
  std::vector<ViewRecord*> views(static_cast<size_t>(CollectOpenViews(filter, name, nullptr, nullptr)));
  int count = 0;
  CollectOpenViews(filter, name, views.data(), &count);
  for (int i = 0; i < count && i < static_cast<int>(views.size()); ++i) {
    ViewRecord* v = views[static_cast<size_t>(i)];
    // Each instance is left at the last of its views handled, as the redraw expects.
    if (InstanceRecord* owner = OwnerOf(v->Instance)) owner->CurrentView = v->Number;
    v->ClearDisplayList();
  }
}

void FreeAllViews(int instance) {
  InstanceRecord* r = OwnerOf(instance);
  if (!r) return;
  for (auto& view : r->Views) view.reset();
}

int FindFreeViewSlot(int instance) {
  InstanceRecord* r = OwnerOf(instance);
  if (!r) return -1;
  for (int n = 0; n < kViewsPerInstance; ++n) {
    if (!r->Views[static_cast<size_t>(n)]) return n;
  }
  return -1;
}

ViewInfo DecodeViewInfo(const uint16_t* words) {
  ViewInfo info;
  info.Flags = words[0];
  for (int i = 0; i < 4; ++i) info.LevelMask[i] = words[1 + i];
  for (int i = 0; i < 3; ++i) {
    info.Origin[i] = GetElementLong(words, 5 + 2 * i);
    info.Delta[i] = GetElementLong(words, 11 + 2 * i);
  }
  std::memcpy(info.Rotation, words + 17, sizeof info.Rotation);
  info.Conversion = GetElementDouble(words, 53);
  info.ActiveZ = GetElementLong(words, 57);
  return info;
}

void DecodeViewInfoRange(const ViewInfo& info, double range[6]) {
  for (int i = 0; i < 3; ++i) {
    // Widened before the absolute value, which the most negative delta would overflow.
    double delta = info.Delta[i];
    if (i == 0) delta = std::fabs(delta);
    range[i] = info.Origin[i];
    range[i + 3] = static_cast<double>(info.Origin[i]) + delta;
  }
}

void DecodeSavedViewRange(const ViewInfo& info, double range[6]) {
  for (int i = 0; i < 3; ++i) {
    range[i] = info.Origin[i];
    range[i + 3] = static_cast<double>(info.Origin[i]) + info.Delta[i];
  }
}

void EncodeViewOriginDelta(const double range[6], uint16_t* words) {
  for (int i = 0; i < 3; ++i) {
    SetElementLong(words, 2 * i, TruncateToLong(range[i]));
    SetElementLong(words, 6 + 2 * i, TruncateToLong(range[i + 3] - range[i]));
  }
}

}  // namespace krt
