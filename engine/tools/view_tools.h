// The interactive view commands: zoom in and out, window centre, window area, fit and fit all,
// dynamic pan and zoom by dragging, the fence-only update, the container's view rectangle and
// the copy of a window area to the clipboard. Each start takes the host's event; the points
// arrive through the handler slots as tool points.
#pragma once

#include "engine/tools/tool_engine.h"

namespace krt {

// Command ids, as the pending command, HostCommandDone and the popup menu give them.
inline constexpr int kCommandZoomIn = 200;
inline constexpr int kCommandZoomOut = 201;
inline constexpr int kCommandWindowCentre = 202;
inline constexpr int kCommandFit = 203;
inline constexpr int kCommandWindowArea = 204;
inline constexpr int kCommandFitAll = 206;
inline constexpr int kCommandFenceUpdate = 208;
inline constexpr int kCommandDynamicPan = 260;
inline constexpr int kCommandDynamicZoom = 261;
inline constexpr int kCommandDynamicExit = 263;
inline constexpr int kCommandCopyToClipboard = 402;
inline constexpr int kPendingWindowArea = 32826;
inline constexpr int kCommandDynamicView = 32876;

// String-table ids of the view tools' texts.
inline constexpr int kStrSelectWindowCorner = 6;
inline constexpr int kStrSelectWindowOrigin = 7;
inline constexpr int kStrViewRectangle = 8;
inline constexpr int kStrPointToZoomAbout = 9;
inline constexpr int kStrPointToCentreAbout = 10;
inline constexpr int kStrGiveOtherCornerPoint = 25;
inline constexpr int kStrGiveCornerPoint = 26;
inline constexpr int kStrNoFenceActive = 68;
inline constexpr int kStrZoomIn = 200;
inline constexpr int kStrZoomOut = 201;
inline constexpr int kStrWindowCentre = 202;
inline constexpr int kStrWindowArea = 204;
inline constexpr int kStrMenuPan = 260;
inline constexpr int kStrMenuZoom = 261;
inline constexpr int kStrMenuExit = 263;
inline constexpr int kStrSelectView = 2008;
inline constexpr int kStrCopyToClipboard = 11106;
inline constexpr int kStrPanDynamic = 32876;
// The window-area error has no entry of its own in the table.
inline constexpr const char* kBoxTooSmallText = "box too small";

// The zoom steps of the dynamic zoom about the window centre: in while the mouse moves up.
inline constexpr double kDynamicZoomIn = 2.1;
inline constexpr double kDynamicZoomOut = 1.9;

// The view commands; each takes the instance, window and pixel from the event.
void StartZoomIn(const ToolEvent& event);
void StartZoomOut(const ToolEvent& event);
void StartWindowCentre(const ToolEvent& event);
void StartWindowArea(const ToolEvent& event);
// Whether the reset slot holds Window Area's own start (the command was not started over another).
bool ResetRestartsWindowArea(int instance);
void StartFitView(const ToolEvent& event);
void StartFitAll(const ToolEvent& event);
void StartDynamicPan(const ToolEvent& event);
void StartDynamicZoom(const ToolEvent& event);
void StartViewRectangle(const ToolEvent& event);
void StartCopyToClipboard(const ToolEvent& event);

// The reset handler of the view commands: ends the command and gives an interrupted tool back.
int EndViewCommand(ToolEvent& event);
// With an active fence the next redraw shows only what lies in it; then the view is redrawn.
void UpdateFenceOnly(int instance);
// The Exit / Pan / Zoom menu of the dynamic tools at the event's point (client coordinates
// unless screen_coordinates is set); the command chosen, 0 when none was.
int ShowDynamicViewMenu(const ToolEvent& event, int screen_coordinates);
// Fits the current view to the write file, or to all displayed files, with the fit factor.
void FitView(int instance);
void FitAllView(int instance);

}  // namespace krt
