// The least the control needs of the tool engine until its handler slots and pending command
// exist: no command runs, so there is no slot to call and the release rules see command 0.
#include "control/tool_input.h"

#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/display/element_display.h"
#include "platform/window/window.h"

namespace krt::control {

// No command runs yet, so no slot is set.
bool HasToolSlot(int, ToolSlot) { return false; }
void CallToolSlot(int, ToolSlot, ToolEvent&) {}
int32_t PendingCommandId() { return 0; }
int32_t PendingCommandMode() { return 0; }
// The idle state has no handlers yet: only the focus goes to the view window.
void InstallDefaultHandlers(ToolEvent& event) {
  if (event.Window) platform::SetFocus(platform::Window(event.Window));
}
// The pixel through the current view's mapping; no position text is formatted yet.
bool CursorWorldPosition(const ToolEvent& event, Point3d* point, std::string* text) {
  if (text) text->clear();
  const InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (event.Instance == 0 || !r || r->State != kInstanceOpen) return false;
  GetDesignPointAtPixel(event.Instance, event.X, event.Y, point);
  return true;
}
// The open instance whose current view draws into the window under the screen cursor.
int InstanceUnderCursor() {
  platform::Point cursor;
  if (!platform::GetCursorPos(&cursor)) return 0;
  const platform::Window under = platform::WindowFromPoint(cursor);
  if (!under) return 0;
  for (const auto& r : GetInstanceTable()) {
    if (!r || r->State != kInstanceOpen || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) continue;
    const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get();
    if (v && v->Window == under) return r->Index;
  }
  return 0;
}
// The element-properties command is not built yet: marks its road.
void StartPropertiesAt(ToolEvent&) { ReportNotBuilt("StartElementProperties"); }
void SetArrowKeyFactors(int instance, double x_scale, double y_scale, double angle_step) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  r->Settings->ArrowTransform = {x_scale, y_scale, 1.0, angle_step};
}
// No cached-picture pan is kept yet, so there is none to settle.
void SettlePan(int) {}

}  // namespace krt::control
