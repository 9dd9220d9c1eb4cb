// Binding the current view to a host's surface and window, and what a change of the window's
// size does to the view bound to it.
#include "engine/tools/window_binding.h"

#include "engine/attachments/format_plugins.h"
#include "engine/core/attached_files.h"
#include "engine/core/instance_table.h"
#include "engine/core/file_kind.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/display_small_ops.h"
#include "engine/display/view_geometry.h"
#include "engine/geometry/field_codecs.h"
#include "engine/display/view_record.h"
#include "engine/formats/dwg_document.h"
#include "engine/tools/tool_services.h"

namespace krt {

namespace {

ViewRecord* CurrentViewRecord(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

}  // namespace

int SetViewDrawTarget(int instance, platform::DcHandle dc, const platform::Rect& first,
                      const platform::Rect& second) {
  if (instance == 0) return 0;
  if (ViewRecord* v = CurrentViewRecord(GetInstanceRecord(instance))) v->Dc = dc;
  SetViewRectFromRects(instance, first, second);
  return 1;
}

int BindViewWindow(int instance, platform::DcHandle dc, platform::Window window) {
  if (instance == 0) return 0;
  ViewRecord* v = CurrentViewRecord(GetInstanceRecord(instance));
  if (!v) return 1;
  v->Dc = dc;
  v->Window = window;
  SyncViewRectWithWindow(instance, window);
  return 1;
}

int SelectViewByNumber(int instance, platform::Window, int n) {
  if (instance == 0) return 0;
  OpenView(instance, n + 1, 0, 0);
  return 1;
}

void DecodeViewDepth(double* depth, int32_t* value, const uint16_t words[6]) {
  *depth = GetElementDouble(words, 0);
  *value = static_cast<int32_t>((static_cast<uint32_t>(words[4]) << 16) | words[5]);
}

int HandleWindowResize(int instance, platform::Window window) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  // A drawing takes its screen size from the view's window; a plug-in's file the view's below.
  ViewRecord* v = CurrentViewRecord(r);
  platform::Rect client;
  if (!v || !platform::GetClientRect(window, &client)) return 0;
  const int old_width = v->PixelRect[2] - v->PixelRect[0], old_height = v->PixelRect[3] - v->PixelRect[1];
  auto take_window = [&] {
    v->PixelRect[0] = 0;
    v->PixelRect[1] = 0;
    v->PixelRect[2] = client.right;
    v->PixelRect[3] = client.bottom;
    UpdateViewScale(r);
    if (r->AttachedFiles && r->AttachedFiles->PluginFile) r->AttachedFiles->PluginFile->UpdateClientRect();
    if (r->AttachedFiles && r->AttachedFiles->Dwg) r->AttachedFiles->Dwg->RefreshScreenSize();
  };
  if (v->GetDisplayListMode() != 0 && v->Display) {
    // The recording holds the whole picture: it is mapped onto the new window, not drawn again.
    FreeBackBuffer(instance);
    take_window();
    RequestViewUpdate(instance, kUpdateReplay);
    return 0;
  }
  if (old_width >= client.right && old_height >= client.bottom && r->MasterKind != kKindDwg)
    RequestViewUpdate(instance, kUpdateNone);
  FreeBackBuffer(instance);
  RequestViewUpdate(instance, kUpdateFullRedraw);
  take_window();
  return 0;
}

}  // namespace krt
