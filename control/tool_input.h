// The control's road into the running command: the handler slots it calls with its event, the
// pending command whose id and mode change the release rules, and the tool services the input
// handlers and the timer use. The one place that knows how the tool engine keeps them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/geometry/geometry_types.h"
#include "engine/tools/tool_services.h"

namespace krt::control {

enum class ToolSlot { kDataPoint, kReset, kSnap, kKey, kMotion, kArrowKey };

bool HasToolSlot(int instance, ToolSlot slot);
// Calls the slot of the instance's running command with the event when it is set.
void CallToolSlot(int instance, ToolSlot slot, ToolEvent& event);
// The running command's id (0 when none runs) and mode.
int32_t PendingCommandId();
int32_t PendingCommandMode();
// Installs the idle state's snap and key handlers.
void InstallDefaultHandlers(ToolEvent& event);
// The design point of the event's pixel and its position text; false (the point 0, 0, 0 and
// an empty text) while the coordinate readout is off.
bool CursorWorldPosition(const ToolEvent& event, Point3d* point, std::string* text);
// The instance whose view window holds the screen cursor; 0 when none does.
int InstanceUnderCursor();
// Starts the element-properties command at the event's point.
void StartPropertiesAt(ToolEvent& event);
// The arrow-key factors of the instance's file: x scale, y scale and angle step in degrees.
void SetArrowKeyFactors(int instance, double x_scale, double y_scale, double angle_step);
// Clears a cached-picture pan that has rested long enough.
void SettlePan(int instance);

}  // namespace krt::control
