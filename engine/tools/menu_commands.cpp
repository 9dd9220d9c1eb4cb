// The command dispatcher: packed words, the tool-in-progress rules and the table of command ids.
#include "engine/tools/menu_commands.h"

#include <array>
#include <memory>
#include <string>

#include "engine/core/design_header.h"
#include "engine/core/file_block.h"
#include "engine/core/load_pass.h"
#include "engine/core/result_codes.h"
#include "engine/core/secondary_output.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/scoped_field.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/plot_file.h"
#include "engine/dialogs/print_job.h"
#include "engine/dialogs/settings_dialog.h"
#include "engine/tools/fence_services.h"
#include "engine/display/element_display.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/selection_set.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_program.h"
#include "engine/tools/arc_circle_placement.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/content_trust.h"
#include "engine/tools/element_information.h"
#include "engine/tools/linestring_placement.h"
#include "engine/tools/manipulation_tools.h"
#include "engine/tools/host_services.h"
#include "engine/tools/place_line.h"
#include "engine/tools/shape_placement.h"
#include "engine/tools/text_placement.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"
#include "engine/core/string_table.h"

namespace krt {
namespace {

// Ids whose action writes, deletes or saves: refused while the work is untrusted.
bool WritesOrDeletes(int id) {
  // Both ends are inside, so 10000 and 20000 count too. The range counts whole because a program's
  // procedure may run for any id in it: 10444 only opens a dialog in RunAction, yet it is held to
  // the same rule.
  if (id >= kFirstMacroCommand && id <= kLastMacroCommand) return true;
  return id == 1022 || id == 1023 || id == 12340 || id == 12343 || id == 12344;
}

// The ids of the macro range that have an action of their own besides their procedure.
bool HasBuiltInAction(int id) {
  // These are the cases of RunAction that lie at 10000 or above. A case added there in that range
  // has to be added here as well, or the interpreter is run for it even where no program has a
  // procedure of that name.
  return id == 10001 || id == 10444 || id == 12340 || id == 12343 || id == 12344;
}

// After these the error text stays: their dialogs or refusals report through it.
bool KeepsErrorText(int id) { return id == 3000 || id == 8886 || id == 8888 || id == 12340; }

// An instance may have no selection set. The record itself must exist: DispatchMenuCommand has
// checked it before RunAction gets here.
void EmptySelectionSet(InstanceRecord* r) {
  if (r->Selection) r->Selection->RemoveAll();
}

// The bit is flipped, not set, so the same command switches the display on and off. The redraw
// comes after the flip so that the view shows the new state.
void ToggleViewFlag(int instance, uint32_t bit) {
  if (ViewRecord* v = builder::CurrentView(instance)) v->Flags1 ^= bit;
  RedrawCurrentView(instance);
}

// The selection set is emptied before these, whether or not their tool is built.
bool EmptiesSelectionFirst(int id) {
  // Undo (1022) and redo (1023) are in the list beside the tools. Modify (1105) also empties the
  // set in its own start, which finds it empty when it comes from here.
  return id == 1022 || id == 1023 || id == 1076 || id == 1105 || id == 1106 || id == 1107 ||
         id == 1112;
}

// Fits the view of each slot that has an open file and skips the others. The inner block bounds
// the life of the flag, so it no longer holds when the command's own instance is looked up again.
void FitEveryInstance(int instance) {
  ToolState& tools = Engine().tools;
  {
    const ScopedField<int32_t> flag(tools.FitAllInstances, 1);
    for (int i = 0; i < kInstanceSlots; ++i)
      if (IsInstanceFileOpen(i)) FitView(i);
  }
  // Each fit made its instance the current one: the command's own comes back.
  GetInstanceRecord(instance);
}

// The engine's dialogs a command opens belong to the instance's current view.
// The label prints in the stock variable-pitch font.
void RunMenuPrint(int instance) {
  // RunPrintDialog is given no font, so the label font has to be in the record before the call. An
  // instance without a print job does nothing.
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Printing) return;
  r->Print.LabelFont = platform::FontHandle::From(platform::GetStockObject(platform::ANSI_VAR_FONT));
  r->Printing->RunPrintDialog();
}

DialogRequest MenuDialogRequest(int instance) {
  // Without a current view the request carries an empty parent window; the instance and the table
  // are filled in either way.
  const ViewRecord* v = builder::CurrentView(instance);
  return DialogRequest{instance, &GetInstanceTable(), v ? v->Window : platform::Window()};
}

// The options record and the view's window bound to an instance, as the options and font
// dialogs read them.
void BindOptions(int instance, platform::Window view) {
  // The record gets a pointer to the one options object of the engine, not a copy, so every
  // instance bound this way reads and changes the same options. The record does not own it.
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  r->Options = &Engine().dialogs.options;
  r->ViewWindow = view;
}

// The secondary drawing output of each instance: made, switched on, then let go.
std::array<std::unique_ptr<SecondaryOutput>, kInstanceSlots>& SecondaryOutputs() {
  // Made at the first call and kept until the program ends. Each slot starts empty, which
  // ToggleSecondaryOutput reads as its first step.
  static std::array<std::unique_ptr<SecondaryOutput>, kInstanceSlots> outputs;
  return outputs;
}

// The range is checked before the cast: a negative instance turned into size_t would index far
// outside the array.
void ToggleSecondaryOutput(int instance, InstanceRecord* r) {
  if (instance < 0 || instance >= kInstanceSlots) return;
  std::unique_ptr<SecondaryOutput>& output = SecondaryOutputs()[static_cast<size_t>(instance)];
  // One command steps through three states. With SecondaryMode at 0, the first pick makes the
  // output and leaves the mode alone, the second sets the mode to 1, and the third frees the
  // output and sets the mode back to 0. The next pick starts over.
  if (!output) {
    output = std::make_unique<SecondaryOutput>();
  } else if (!r->SecondaryMode) {
    r->SecondaryMode = 1;
  } else {
    output.reset();
    r->SecondaryMode = 0;
  }
  RedrawCurrentView(instance);
}

// Shows each modeless dialog that exists and is hidden, hides each one shown.
void ToggleModelessDialogs() {
  // Only the slots listed here take part; a modeless dialog left out keeps its state when the
  // command runs.
  static constexpr ModelessSlot slots[] = {kSlotPrecision, kSlotSettings,          kSlotFence, kSlotCell,
                                           kSlotRasterDisplay, kSlotLinkSearch,   kSlotCoordinateReadout,
                                           kSlotLevels,    kSlotGrid,             kSlotLocks, kSlotElementTypes,
                                           kSlotReference, kSlotHatch};
  for (ModelessSlot slot : slots) {
    const platform::Window w = ModelessSlotWindow(slot);
    // A slot may hold no window, or a handle whose window has since been destroyed; both are
    // passed over. Each dialog is switched by its own state, so a mix of shown and hidden ones is
    // swapped rather than brought to one state.
    if (!w || !platform::IsWindow(w)) continue;
    platform::ShowWindow(w, platform::IsWindowVisible(w) ? platform::SW_HIDE : platform::SW_SHOW);
  }
}

// The start functions share the one event in the tool state, which DispatchMenuCommand has filled
// with the instance and window before this call. An id without a case does nothing here, as with a
// macro command whose procedure has already run.
void RunAction(int instance, InstanceRecord* r, int id, int extra) {
  ToolEvent& event = Engine().tools.MenuCommandEvent;
  if (EmptiesSelectionFirst(id)) EmptySelectionSet(r);
  // Ids 1001 to 1008 open views 1 to 8: 1003 gives view 3. Id 1000 lies just outside and opens the
  // view attributes dialog in the table below.
  if (id >= 1001 && id <= 1008) {
    OpenView(instance, id - 1000, 0, 0);
    RedrawCurrentView(instance);
    return;
  }
  switch (id) {
    case 200: StartZoomIn(event); return;
    case 201: case 1109: StartZoomOut(event); return;
    case 202: StartWindowCentre(event); return;
    case 203: StartFitView(event); return;
    case 204: StartWindowArea(event); return;
    case 205: RedrawCurrentView(instance); return;
    case 206: StartFitAll(event); return;
    case 207: FitEveryInstance(instance); return;
    case 208: UpdateFenceOnly(instance); return;
    case 503: StartBlockFence(event); return;
    case 504: StartIrregularFence(event); return;
    case 505: StartCircleFence(event); return;
    case 260: StartDynamicPan(event); return;
    case 261: StartDynamicZoom(event); return;
    case 263: EndViewCommand(event); return;
    case 402: StartCopyToClipboard(event); return;
    case 1022: UndoLastChange(instance); return;
    case 1023: RedoLastChange(instance); return;
    case 1037: ToggleViewFlag(instance, view_flag::kWeights); return;
    case 1038: ToggleViewFlag(instance, view_flag::kAreaFill); return;
    case 1052: StartPlaceLine(event); return;
    case 1056: StartPlaceArcByEdge(event); return;
    case 1058: StartPlaceCircle(event); return;
    case 1110: StartPlaceArcByRadius(event); return;
    case 10: StartPlaceStreamLinestring(event); return;
    case 1053: StartPlaceLinestring(event); return;
    case 1054: StartPlaceShape(event); return;
    case 1057: StartPlaceEllipse(event); return;
    case 1068: StartPlaceIrregularShape(event); return;
    case 1070: StartPlaceCurve(event); return;
    case 1055: StartPlaceText(event); return;
    case 1064: StartPlaceTextNode(event); return;
    case 1066: StartEditText(event); return;
    case 1060: StartMoveElement(event); return;
    case 1061: StartCopyElement(event); return;
    case 1067: StartScaleRotateMove(event); return;
    case 1075: StartRotateElement(event); return;
    case 1077: StartScaleWithMouse(event); return;
    case 1101: StartChangeSymbology(event); return;
    case 1105: StartModifyElement(event); return;
    case 1777: StartIdentifyUrlElement(event); return;
    case 403: StartAnalyzeElement(event); return;
    // Commands 405, 408 and 409 start the same tool and differ only in the last argument: 1, 2 or
    // -1.
    case 405: StartLinkageIdentify(event, kLinkageIdentifyFollow, 1); return;
    case 408: StartLinkageIdentify(event, kLinkageIdentifyFollow, 2); return;
    case 409: StartLinkageIdentify(event, kLinkageIdentifyFollow, -1); return;
    case 1100: StartLinkTool(event); return;
    case 1076: StartSelectTool(event); return;
    case 10001: StartDisplayTagText(event); return;
    case 1059: StartDeleteElement(event); return;
    case 1063: StartPlaceCell(event); return;
    case 1069: StartPlacePointCell(event); return;
    case 1071: StartHatchElement(event); return;
    case 1073: StartAreaFill(event); return;
    case 1074: StartAreaFillRemove(event); return;
    case 1102: StartExtractSymbology(event); return;
    case 1106: StartExtendElement(event); return;
    case 1107: StartPartialDelete(event); return;
    case 1112: StartCopyParallel(event); return;
    // Nothing is done in the engine: the id and extra go unchanged to the view's window.
    // SendMessage returns only after the window has handled the message.
    case 8882:
      if (ViewRecord* v = builder::CurrentView(instance))
        platform::SendMessage(v->Window, kForwardCommandMessage, static_cast<uint32_t>(id), extra);
      return;
    case 3000:
      if (ViewRecord* v = builder::CurrentView(instance))
        ShowHostOpenFileDialog(v->Window, kOpenFileCaption, 1, nullptr, kOpenFileFilterString,
                               nullptr, 2, 0);
      return;
    case 404: ShowWorkDlgBox(MenuDialogRequest(instance)); return;
    case 101: ShowLevelsDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 102: ShowReferenceDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 104: ShowElementTypesDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 105: ShowLevelsUsedAfterLoadPass(MenuDialogRequest(instance)); return;
    case 112: ShowSavedViewDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 116: ShowImageSelectDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 264: ShowLayOutManagerDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 301: StartMeasureDistance(event); return;
    case 302: StartMeasureArea(event); return;
    case 303: StartMeasureElement(event); return;
    case 304: StartMeasureAngle(event); return;
    case 352: ShowLinkSearchDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 401: ShowTextSearchDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 410: ToggleSecondaryOutput(instance, r); return;
    case 601: ShowRasterRotDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 602: ShowRasterDisplayDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 1062:
      // The tool's dynamic image is taken off the view before the settings dialog opens.
      HideDynamicElement(&Engine().tools.ToolElementA);
      ShowSettingDlgBox(MenuDialogRequest(instance), nullptr);
      return;
    case 1072: ShowHatchDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 1103: ShowFenceDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 1104: ToggleModelessDialogs(); return;
    case 8887: ShowColorPaletteDlgBox(MenuDialogRequest(instance)); return;
    case 8888:
      // The options dialog reads the options and the view window from the instance's record, so
      // they are bound before it opens.
      BindOptions(instance, MenuDialogRequest(instance).Parent);
      ShowOptionsDlgBox(MenuDialogRequest(instance));
      return;
    case 10444: ShowCellDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 33: ShowTiffCreateDialog(MenuDialogRequest(instance)); return;
    case 3001: RunMenuPrint(instance); return;
    case 3002: CreatePlotFile(instance, MenuDialogRequest(instance).Parent, 0, 0, nullptr); return;
    case 2035: ShowCoordinateReadoutDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 34: ShowLocksDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 35: ShowStreamDigitizeDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 406: ShowGridDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 1000: ShowViewAttributesDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 1065: ShowPrecDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 3006: ShowKeyinDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 4793: ShowViewRotDlgBox(MenuDialogRequest(instance), nullptr); return;
    case 8886:
      // Here the default instance's record is bound, while the dialog request still names the
      // instance the command came for.
      BindOptions(kDefaultInstance, MenuDialogRequest(instance).Parent);
      ShowImportFontDlgBox(MenuDialogRequest(instance));
      return;
    // The code SaveFileAs returns is not passed on: DispatchMenuCommand returns 0 after it,
    // whether or not a file was written.
    case 12340: SaveFileAs(instance); return;
    case 12343: FileDesign(instance); return;
    case 12344: CompressDesign(instance); return;
    default: break;
  }
}

}  // namespace

int ShowLevelsUsedAfterLoadPass(const DialogRequest& request) {
  InstanceRecord* r = GetInstanceRecord(request.Instance);
  if (request.Instance == kDefaultInstance || !r) return 0;
  // The levels used are those the load pass meets: the master is opened and passed over first.
  FileBlock* file = nullptr;
  // An open mode of 0 counts as not set, and the master is then opened for reading only.
  const int mode = r->OpenMode ? r->OpenMode : kFileModeReadOnly;
  // Open codes up to kOpenNew count as success, larger ones as failure. The file pointer is tested
  // as well, because the load pass needs it.
  if (OpenFileAndGetRecord(request.Instance, r->MasterFileName, mode, 0, 1, &file) > kOpenNew || !file) return 0;
  RunLoadPass(file, request.Instance, nullptr, kLoadPassFull, nullptr, r->AttachedFiles);
  return ShowLevelsUsedDlgBox(request);
}

// 0x0600C000 has kind 1 in bits 26-31, bit 25 set and 3 in bits 14-21: the active colour becomes
// 3, while weight, style and level stay because their enable bits are clear. The masks bound the
// values to 0-255, 0-31, 0-7 and 0-63, so no further range check is needed.
void ApplySymbologyWord(int instance, uint32_t word) {
  if (word >> kCommandKindShift != kCommandKindSymbology) return;
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return;
  if (word & (1u << 25)) s->ActiveColor = static_cast<int32_t>((word >> 14) & 0xFF);
  if (word & (1u << 24)) s->ActiveWeight = static_cast<int32_t>((word >> 9) & 0x1F);
  if (word & (1u << 23)) s->ActiveStyle = static_cast<int32_t>((word >> 6) & 0x7);
  if (word & (1u << 22)) s->ActiveLevel = static_cast<int32_t>(word & 0x3F);
  // Runs after the fields are stored, so that the dialog shows the new values.
  RefreshSettingsDialog();
}

void SetSnapModeFromWord(int instance, int mode) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings || mode < 0 || mode > kMaxSnapMode) return;
  r->Settings->LocatedElement.SnapMode = mode;
}

// The order matters: packed words are finished first, then the trust check, then the macro
// procedure, then the tool-in-progress rules, and the action last. An early return leaves
// everything after it untouched, including the error text.
int DispatchMenuCommand(int instance, uint32_t word, int extra) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* view = builder::CurrentView(instance);
  if (!r || !view) return 0;
  ToolState& tools = Engine().tools;
  // The event is shared by all commands, so it is emptied first: coordinates or other fields of an
  // earlier command would otherwise reach the next start function.
  tools.MenuCommandEvent = ToolEvent{};
  tools.MenuCommandEvent.Instance = instance;
  tools.MenuCommandEvent.Window = view->Window.raw();

  // Plain ids are far below 67108864 (2 to the 26th), so their kind is 0 and the whole word is the
  // id.
  const uint32_t kind = word >> kCommandKindShift;
  if (kind == kCommandKindSymbology) {
    ApplySymbologyWord(instance, word);
    return 0;
  }
  if (kind == kCommandKindSnapMode) {
    // Six bits are taken, so 0 to 63 can come out of the word; SetSnapModeFromWord drops 6 to 63.
    SetSnapModeFromWord(instance, static_cast<int>(word & 0x3F));
    return 0;
  }
  const int id = static_cast<int>(word);
  // Tested before any procedure or action runs, so a refused command has changed nothing but the
  // shared event. Its id goes along as text for the refusal.
  if (WritesOrDeletes(id) && !ContentIsTrusted())
    return RefuseOutsideContent(instance, std::to_string(id));

  // A command with an action of its own runs a procedure only where a program wrote one; any
  // other id in the range is the program's to answer, and its absence is told.
  if (id >= kFirstMacroCommand && id <= kLastMacroCommand && Engine().macro.interpreter &&
      (!HasBuiltInAction(id) || MacroProcedureExists("QSM" + std::to_string(id))))
    MacroInterpreter::RunCommandProcedure(instance, id);
  // Ids 1052 to 1070 are remembered as the last edit command. Setting the state to idle before
  // RunAction gives up a tool that was waiting for its next point, so a later view command does
  // not suspend it.
  if (id >= kFirstEditCommand && id <= kLastLastEditCommand) {
    tools.LastEditCommand = id;
    tools.ToolInProgress = kToolIdle;
  }
  if (id >= kFirstViewCommand && id <= kLastViewCommand) {
    // A tool that has its first point is suspended, not dropped, when a view command comes in
    // between. A second view command finds kToolSuspended and skips this block, so
    // SaveOrRestoreToolStatus is not called again over the first call's work. Ids 207, 208, 260
    // and 261 are outside the range and leave the state alone here.
    if (tools.ToolInProgress == kToolHasFirstPoint) {
      SaveOrRestoreToolStatus(instance, 1);
      tools.ToolInProgress = kToolSuspended;
    }
    // The view command shows its own name once it starts; its menu text stands meanwhile.
    if (const std::string name = ResourceText(id); !name.empty()) HostShowCommand(instance, name);
  }
  // This range is wider than the one for the last edit command: 1075, for example, prepares the
  // host for editing without being remembered. Stream linestring (10) is far from the range and is
  // named separately.
  if ((id >= kFirstEditCommand && id <= kLastEditLocateCommand) || id == kStreamLinestringCommand) {
    r->EditLocateMode = kEditLocateModeEdit;
    // SendMessage waits for the window to answer, so the host has finished its preparation before
    // the tool starts.
    platform::SendMessage(view->Window, kPrepareEditMessage, static_cast<uint32_t>(id), extra);
  }
  RunAction(instance, r, id, extra);
  if (!KeepsErrorText(id)) {
    // The text is cleared both in the instance's record and at the host, so the two agree. A
    // refused command has returned earlier and does not pass here.
    r->ToolStatus.Texts[kStatusError][0] = '\0';
    HostShowError(instance, "");
  }
  // An id that is in no table also ends here, so 0 does not tell that an action ran.
  return 0;
}

}  // namespace krt
