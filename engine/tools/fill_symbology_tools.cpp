/*
 * Runs three identify-then-act commands on a located element. Each start resets the instance's
 * tool, arms a locate and names the accept handler that follows; the accept binds the element,
 * acts on it and calls its own start again, so the command is ready for the next element. The two
 * fill commands modify the element and therefore pass the redline write check first, while
 * extraction only reads the element and writes into the instance's FileSettings.
 */
#include "engine/tools/fill_symbology_tools.h"

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/settings_dialog.h"
#include "engine/display/display_state.h"
#include "engine/elements/current_element.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/delete_hatch_tools.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

constexpr int kFillAdd = 0, kFillRemove = 1;
constexpr int kNoFillColour = 255;

// The accepted element when the write file holds it: one of a reference, of the master while a
// redline file is open or of a read-only master is refused with the gate's message.
CurrentElement* WritableAcceptedElement(int instance, int* refused) {
  *refused = 0;
  CurrentElement* element = BindAcceptedElement(instance);
  // Leaves *refused at 0, so a caller can tell "nothing was bound" from a refusal and returns 0
  // for it.
  if (!element) return nullptr;
  *refused = PrepareRedlineWriteFor(instance, element->GetFileBlock());
  return *refused == 0 ? element : nullptr;
}

FileSettings* SettingsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? r->Settings : nullptr;
}

}  // namespace

int StartAreaFillTool(ToolEvent& event) {
  const int instance = event.Instance;
  ResetTool(instance);
  platform::Window shown;
  ShowAreaFillDlgBox(DialogRequest{instance, &GetInstanceTable(), platform::Window(event.Window)}, &shown);
  StartClosedElementIdentify(event, kStrAreaFillElement, AreaFillAccept);
  return 0;
}

int AreaFillAccept(ToolEvent& event) {
  const int instance = event.Instance;
  FileSettings* s = SettingsOf(instance);
  if (!s || !BeginAccept(instance)) return 0;
  int refused = 0;
  CurrentElement* element = WritableAcceptedElement(instance, &refused);
  // Preset with the gate's answer, which is what the caller gets when the block below is skipped.
  // Inside the block it is 0, because an element is handed out only when nothing was refused.
  int rc = refused;
  if (element) {
    DisplayParams params{display_flag::kOwnColor};
    // An outlined fill takes the active colour, other types the element's own. With active colour
    // 3 on an element of colour 5, outlined passes 3 and opaque passes 5.
    params.ColorIndex = s->AreaFillType == kFillOutlined ? s->ActiveColor : element->GetColor();
    const int area = s->AreaFillArea == kAreaHole ? 1 : 0;
    // The hole bit and the fill are one step for undo.
    BeginUndoGroup();
    // The hole bit is written only when it differs, and a failure here leaves rc nonzero, so the
    // fill below is skipped.
    if (element->GetSolidHole() != area) rc = element->ChangeSolidHole(area);
    if (rc == 0) rc = element->SetAreaFill(params, s->AreaFillType == kFillNone ? kFillRemove : kFillAdd);
    EndUndoGroup();
  }
  // Re-armed after success, refusal and failure alike. The start's own 0 is dropped so that rc
  // still reports what happened to this element.
  StartAreaFillTool(event);
  return rc;
}

int StartAreaFillRemoveTool(ToolEvent& event) {
  ResetTool(event.Instance);
  StartClosedElementIdentify(event, kStrAreaFillRemoveElement, AreaFillRemoveAccept);
  return 0;
}

int AreaFillRemoveAccept(ToolEvent& event) {
  const int instance = event.Instance;
  if (!BeginAccept(instance)) return 0;
  int rc = 0;
  if (CurrentElement* element = WritableAcceptedElement(instance, &rc)) {
    DisplayParams params{display_flag::kOwnColor};
    // Removal passes this fixed index instead of the element's colour, and the solid or hole bit
    // is left as it was.
    params.ColorIndex = kNoFillColour;
    rc = element->SetAreaFill(params, kFillRemove);
  }
  StartAreaFillRemoveTool(event);
  return rc;
}

int StartExtractSymbologyTool(ToolEvent& event) {
  const int instance = event.Instance;
  ResetTool(instance);
  // Asked after the reset, so a refusal returns with the earlier tool already reset and no locate
  // armed.
  if (int refused = CheckRedlineAllowed(instance); refused != 0) return refused;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  r->CurrentCommand = kExtractSymbologyLocateCommand;
  SetToolCursor(instance, platform::Window(event.Window), kCursorIdentify);
  SetAllLocateTypes(instance, kExtractLocateMode);
  ClearCurrentElement(instance);
  // The slots are filled by hand because the fill tools' shared start identifies closed elements,
  // while this command takes every type.
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  r->ToolStatus.Slots.Accept = ExtractSymbologyAccept;
  HostShowPrompt(instance, LoadResourceString(kStrIdentifyElement));
  HostShowCommand(instance, LoadResourceString(kStrExtractSymbology));
  return 0;
}

int ExtractSymbologyAccept(ToolEvent& event) {
  const int instance = event.Instance;
  FileSettings* s = SettingsOf(instance);
  if (!s || !BeginAccept(instance)) return 0;
  if (const CurrentElement* e = BindAcceptedElement(instance)) {
    s->ActiveColor = e->GetColor();
    s->ActiveWeight = e->GetWeight();
    s->ActiveStyle = e->GetStyle();
    const int type = e->GetType();
    // Line spacing comes from text nodes alone; the text settings below come from both text types.
    // A line or shape changes just colour, weight and style.
    if (type == element_type::kTextNode) s->ActiveSpacing = e->GetLineSpacing();
    if (type == element_type::kText || type == element_type::kTextNode) {
      s->ActiveWidth = e->GetTextWidth();
      s->ActiveHeight = e->GetTextHeight();
      s->ActiveFont = e->GetFont();
      s->ActiveJustification = e->GetJustification();
    }
    RefreshSettingsDialog();
  }
  // The settings are already copied at this point, so a redline refusal while re-arming becomes
  // the result without undoing them.
  return StartExtractSymbologyTool(event);
}

void StartAreaFill(ToolEvent& event) { StartAreaFillTool(event); }
void StartAreaFillRemove(ToolEvent& event) { StartAreaFillRemoveTool(event); }
void StartExtractSymbology(ToolEvent& event) { StartExtractSymbologyTool(event); }

}  // namespace krt
