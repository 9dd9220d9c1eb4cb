// The tool engine's slots and the roads of host input into them.
#include "engine/tools/tool_engine.h"

#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/string_table.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/tools/data_points.h"

namespace krt {

ToolHandlerSlots* GetToolHandlerSlots(int instance) {
  if (instance < 0 || instance >= kInstanceSlots) return nullptr;
  InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(instance)].get();
  return r ? &r->ToolStatus.Slots : nullptr;
}

namespace {
ToolHandler* SlotOf(ToolHandlerSlots& s, ToolSlot slot) {
  switch (slot) {
    case ToolSlot::DataPoint: return &s.DataPoint;
    case ToolSlot::Reset: return &s.Reset;
    case ToolSlot::Snap: return &s.Snap;
    case ToolSlot::Accept: return &s.Accept;
    case ToolSlot::Key: return &s.Key;
    case ToolSlot::Motion: return &s.Motion;
    case ToolSlot::ElementFound: return &s.ElementFound;
    case ToolSlot::ElementNotFound: return &s.ElementNotFound;
    case ToolSlot::Restart: return &s.Restart;
    case ToolSlot::ArrowKeys: return &s.ArrowKeys;
    case ToolSlot::Completion: return &s.Completion;
    case ToolSlot::RejectOverride: return &s.RejectOverride;
  }
  return nullptr;
}
}  // namespace

bool HasToolHandler(int instance, ToolSlot slot) {
  ToolHandlerSlots* s = GetToolHandlerSlots(instance);
  return s && *SlotOf(*s, slot);
}

int CallToolHandler(int instance, ToolSlot slot, ToolEvent& event) {
  ToolHandlerSlots* s = GetToolHandlerSlots(instance);
  if (!s) return 0;
  const ToolHandler handler = *SlotOf(*s, slot);
  return handler ? handler(event) : 0;
}

int CheckRedlineAllowed(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kRedlineRefused;
  const AttachedFileNode* master = r->AttachedFiles;
  const bool read_only = master && (master->OpenMode == kFileModeReadOnly ||
                                    master->OpenMode == kFileModeReadOnlyAlias);
  if (!read_only || r->DisableWrite) return 0;
  if (!r->RedlineFileName[0]) {
    HostShowMessage(instance, LoadResourceString(kStrRedliningDisabled));
    return kRedlineRefused;
  }
  if (r->Settings) r->Settings->DrawingMode = 1;
  return 0;
}

// Interim until the rest of the engine lands in this file: each marks its road.
int ResetTool(int) { return 0; }
void SaveOrRestoreToolStatus(int, int) { ReportNotBuilt("SaveOrRestoreToolStatus"); }
int SetPendingCommand(int instance, int kind, int id, int mode) {
  if (InstanceRecord* r = GetInstanceRecord(instance)) r->Pending = {id, kind, mode};
  return mode;
}
void SetToolCursor(int, platform::Window, int) { ReportNotBuilt("SetToolCursor"); }
void SetViewCursor(int, platform::Window, int) { ReportNotBuilt("SetViewCursor"); }
void InstallDefaultToolHandlers(ToolEvent&) { ReportNotBuilt("InstallDefaultToolHandlers"); }
void InstallIdentifyHandlers(ToolEvent&) { ReportNotBuilt("InstallIdentifyHandlers"); }
int DispatchDataPointEvent(ToolEvent& event) {
  return CallToolHandler(event.Instance, ToolSlot::DataPoint, event);
}
int DispatchResetEvent(ToolEvent& event) {
  return CallToolHandler(event.Instance, ToolSlot::Reset, event);
}
int DispatchSnapEvent(ToolEvent& event) {
  return CallToolHandler(event.Instance, ToolSlot::Snap, event);
}
int DispatchCharacterEvent(ToolEvent& event, int) {
  return CallToolHandler(event.Instance, ToolSlot::Key, event);
}
int DispatchMotionEvent(ToolEvent& event) {
  return CallToolHandler(event.Instance, ToolSlot::Motion, event);
}
int DispatchArrowKeyEvent(ToolEvent& event, int, bool) {
  return CallToolHandler(event.Instance, ToolSlot::ArrowKeys, event);
}
int SendDataPointToTool(int, const Point3d&) { ReportNotBuilt("SendDataPointToTool"); return 0; }
int SendSnapToTool(int, const Point3d&) { ReportNotBuilt("SendSnapToTool"); return 0; }
int SendResetToTool(int) { ReportNotBuilt("SendResetToTool"); return 0; }
int FindInstanceUnderCursor() { return 0; }
int StartTentativeSnap(ToolEvent&) { ReportNotBuilt("StartTentativeSnap"); return 0; }
int SnapToElement(ToolEvent&) { ReportNotBuilt("SnapToElement"); return 0; }
void EraseTentativePoint(int) {}
int StartIdentifyElement(ToolEvent&) { ReportNotBuilt("StartIdentifyElement"); return 0; }
int IdentifyElementAtPoint(ToolEvent&) { ReportNotBuilt("IdentifyElementAtPoint"); return 0; }
int RejectIdentifiedElement(ToolEvent&) { ReportNotBuilt("RejectIdentifiedElement"); return 0; }
int StartSnapAfterIdentify(ToolEvent&) { ReportNotBuilt("StartSnapAfterIdentify"); return 0; }
int SnapAfterIdentify(ToolEvent&) { ReportNotBuilt("SnapAfterIdentify"); return 0; }
int RedrawLocatedElement(ToolEvent&) { ReportNotBuilt("RedrawLocatedElement"); return 0; }
int RestoreLocatedElement(ToolEvent&) { ReportNotBuilt("RestoreLocatedElement"); return 0; }
void ShowSnapReadout(int) { ReportNotBuilt("ShowSnapReadout"); }
void FormatPointText(int, double, double, double, std::string* text) { if (text) text->clear(); }
void GetCursorWorldPosition(const ToolEvent&, Point3d*, std::string* text) { if (text) text->clear(); }
void GetDynamicsDisplayParams(int, DisplayParams*) { ReportNotBuilt("GetDynamicsDisplayParams"); }
void HighlightLocatedElement(int) { ReportNotBuilt("HighlightLocatedElement"); }
void UnhighlightCurrentElement(int) { ReportNotBuilt("UnhighlightCurrentElement"); }
void GetElementTypeName(int, int, int, std::string* name, int* vertex_flag) {
  if (name) name->clear();
  if (vertex_flag) *vertex_flag = 0;
}
void RotateWorldToView(int, const Point3d& v, Point3d* out) { if (out) *out = v; }
void RotateViewToWorld(int, const Point3d& v, Point3d* out) { if (out) *out = v; }
void ShowFatalDialog(platform::Window, const std::string&, const std::string&) {
  ReportNotBuilt("ShowFatalDialog");
}
void SettleCachedPicturePan(int) {}
void ApplyPrecisionInputLocks(int instance, int pixel_x, int pixel_y) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  SetCursorPointFromPixel(r, pixel_x, pixel_y);
  AddDataPoint(instance, Point3d{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]});
}
void ApplyDynamicPoint(int i, int x, int y) { ApplyPrecisionInputLocks(i, x, y); }
void ApplyPointKeepTentative(int i, int x, int y) { ApplyPrecisionInputLocks(i, x, y); }
void ApplyPointWithoutMotion(int i, int x, int y) { ApplyPrecisionInputLocks(i, x, y); }
void StartRubberBand(int, int, int) { ReportNotBuilt("StartRubberBand"); }

}  // namespace krt
