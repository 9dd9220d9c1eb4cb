// What a change of the view window's size does to the view bound to it.
#include "engine/attachments/format_plugins.h"
#include "engine/core/attached_files.h"
#include "engine/core/instance_table.h"
#include "engine/core/file_kind.h"
#include "engine/core/view_switches.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"
#include "engine/tools/tool_services.h"

namespace krt {

int HandleWindowResize(int instance, platform::Window window) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  // No drawing keeps a screen size of its own yet; a plug-in's file takes the view's below.
  if (r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return 0;
  ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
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
