/*
 * Opens the engine's dialogs for a request and keeps the windows of the modeless ones in shared
 * slots. Most modeless launchers go through Modeless, which looks for an open window in the slot,
 * then tests the precondition, then picks the template by file kind and creates, records and shows
 * the window. Most modal ones go through Modal, which tests the precondition, runs the dialog
 * until it closes and returns its result or 0. Template and procedure are chosen in separate
 * places from the same file kind, so both choices must agree.
 */
#include "engine/dialogs/dialog_launchers.h"

#include <cstring>
#include <memory>
#include <string>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/colour_dialogs.h"
#include "engine/dialogs/dialog_framework.h"
#include "engine/dialogs/dimension_dialog.h"
#include "engine/dialogs/keyin_dialogs.h"
#include "engine/dialogs/level_dialogs.h"
#include "engine/dialogs/options_dialog.h"
#include "engine/dialogs/placement_dialogs.h"
#include "engine/dialogs/plot_file.h"
#include "engine/dialogs/print_size_dialog.h"
#include "engine/dialogs/property_grid.h"
#include "engine/dialogs/raster_dialogs.h"
#include "engine/dialogs/reference_dialogs.h"
#include "engine/dialogs/search_dialogs.h"
#include "engine/dialogs/settings_dialog.h"
#include "engine/dialogs/unit_dialogs.h"
#include "engine/dialogs/view_bitmap.h"
#include "engine/dialogs/view_dialogs.h"
#include "engine/tools/analyze_state.h"

namespace krt {

namespace p = platform;

namespace {

// What a request must have before its dialog may open; Meets turns the value into one of the
// framework's two request checks, or into none.
enum class Need { kNone, kFileSettings, kLoadedDesign };

// The redraw the palette asks for once a background was chosen.
constexpr int kPaletteRedraw = 2;

// The element "Properties" window: names and values, owned by the view, below its corner.
constexpr const char* kPropertyWindowTitle = "Properties";
constexpr int kPropertyWindowColumns = 2;
constexpr PropPlacement kPropertyWindowPlace{0, 200, 200, 300};

// The record stays owned by the instance table, so the pointer is only borrowed. Null means an
// index outside 0 to kInstanceSlots - 1 or an empty table entry.
const InstanceRecord* RecordOf(const DialogRequest& request) {
  // The range test has to come before the cast below: a negative index turned into size_t would
  // become a huge subscript.
  if (request.Instance < 0 || request.Instance >= kInstanceSlots) return nullptr;
  return GetInstanceTable()[static_cast<size_t>(request.Instance)].get();
}

// Launchers ask for the kind before the precondition has run, so a request without a record must
// be answered too; it gets 0.
int KindOf(const DialogRequest& request) {
  const InstanceRecord* r = RecordOf(request);
  return r ? r->MasterKind : 0;
}

// The framework's checks answer 1 or 0 as int; here they become a bool.
bool Meets(const DialogRequest& request, Need need) {
  switch (need) {
    case Need::kNone: return true;
    case Need::kFileSettings: return RequestHasFileSettings(&request) != 0;
    case Need::kLoadedDesign: return RequestHasLoadedDesign(&request) != 0;
  }
  // Reached only with a value outside the enumeration, which counts as a precondition not met.
  return false;
}

// Step 1 of every modeless launcher: an open dialog answers 1 (a hidden re-show one is shown
// again). A slot whose window died without its procedure clearing it counts as empty.
bool AlreadyOpen(ModelessSlot slot, bool reshow) {
  // A reference into the slot table, so that emptying it below empties the slot itself and not a
  // copy.
  p::Window& w = ModelessSlotWindow(slot);
  if (!w) return false;
  if (!p::IsWindow(w)) {
    w = p::Window();
    return false;
  }
  // Without reshow a hidden dialog stays hidden, yet the launcher still answers 1 for it.
  if (reshow && !p::IsWindowVisible(w)) p::ShowWindow(w, p::SW_SHOW);
  return true;
}

// Step 3: the dialog from its template, owned by the request's parent, kept in its slot and
// given back, then shown. Without a procedure the dialog is not built yet.
int CreateModeless(const DialogRequest& request, p::Window* out, ModelessSlot slot, const char* launcher,
                   const char* template_name, p::DialogProc proc) {
  const p::DialogTemplate* t = FindDialogTemplate(template_name);
  // A template name that finds nothing ends the same way as a null procedure: the launcher is
  // reported by name and no window is made.
  if (!proc || !t) {
    ReportNotBuilt(launcher);
    return 0;
  }
  // The dialog gets the address of the caller's request. It arrives with WM_INITDIALOG, during
  // this call; the window outlives the call, so a procedure must copy what it needs later instead
  // of keeping the pointer.
  const p::Window w =
      p::CreateDialogIndirectParam(request.Parent, *t, proc, reinterpret_cast<p::LPARAM>(&request));
  // Failure also answers 0, with the slot and *out untouched. A caller that must tell it from
  // success has to look at the window, not at the return value.
  if (!w) return 0;
  // The slot is filled only once creation has returned, so while the procedure handles
  // WM_INITDIALOG its own slot does not hold the new window yet.
  ModelessSlotWindow(slot) = w;
  if (out) *out = w;
  p::ShowWindow(w, p::SW_SHOW);
  return 0;
}

// The open test comes before the precondition, so an open dialog answers 1 even if the request
// would no longer qualify. In that case *out is not written. A failed precondition answers 0, like
// a successful opening.
int Modeless(const DialogRequest& request, p::Window* out, ModelessSlot slot, bool reshow, Need need,
             const char* launcher, p::DialogProc proc = nullptr) {
  if (AlreadyOpen(slot, reshow)) return 1;
  if (!Meets(request, need)) return 0;
  return CreateModeless(request, out, slot, launcher, ModelessTemplateName(slot, KindOf(request)), proc);
}

// The attach dialogs read in exchange byte 0 whether the instance may write attachments into its
// file; only a dialog about to open gets it (an open one may be filling the area).
void CopyEditModeFlag(const DialogRequest& request, ModelessSlot slot) {
  // The same test as AlreadyOpen but without emptying a dead slot; the Modeless call that follows
  // does that.
  const p::Window w = ModelessSlotWindow(slot);
  if (w && p::IsWindow(w)) return;
  // Only the exact value 1 turns the byte on; other values of AttachmentWriteEnabled give 0. With
  // no record nothing is written.
  if (InstanceRecord* r = GetInstanceRecord(request.Instance))
    r->DialogTexts[0][0] = static_cast<char>(r->AttachmentWriteEnabled == 1 ? 1 : 0);
}

// With keep_result false the caller gets 0 whether the dialog ran or was refused. With it true the
// dialog's result comes back, and a 0 may still mean that the precondition failed or nothing was
// built.
int Modal(const DialogRequest& request, Need need, const char* launcher, const char* template_name,
          p::DialogProc proc, bool keep_result) {
  if (!Meets(request, need)) return 0;
  const p::DialogTemplate* t = template_name ? FindDialogTemplate(template_name) : nullptr;
  if (!proc || !t) {
    ReportNotBuilt(launcher);
    return 0;
  }
  // This call returns only when the dialog has ended, so here the request's address stays valid
  // for the dialog's whole life.
  const int result = p::DialogBoxIndirectParam(request.Parent, *t, proc, reinterpret_cast<p::LPARAM>(&request));
  return keep_result ? result : 0;
}

}  // namespace

// The file kind matters for four slots: reference, coordinate readout, levels and cell. For
// kKindV8_3d, for example, the level slot gives "LayersDlgBox" but the cell slot "CellDlgBox",
// while kKindDwg gives "LayersDlgBox" and "BlockDlgBox". A launcher that picks its procedure by
// kind must use the same split.
const char* ModelessTemplateName(ModelessSlot slot, int kind) {
  const bool v8 = kind == kKindV8_2d || kind == kKindV8_3d;
  switch (slot) {
    case kSlotReference: return v8 ? "ReferenceFileManagerDlgBox" : "ReferenceDlgBox";
    case kSlotKeyin: return "KeyinDlgBox";
    case kSlotElementTypes: return "ElementTypesDlgBox";
    case kSlotDimensionSettings: return "DimensionSettingsDlgBox";
    case kSlotCoordinateReadout: return kind == kKindDwg ? "DrawingUnitsDlgBox" : "CoorReadoutDlgBox";
    case kSlotFence: return "FenceDlgBox";
    case kSlotViewAttributes: return "ViewAttributesDlgBox";
    case kSlotLevels: return kind == kKindDwg || v8 ? "LayersDlgBox" : "LevelsDlgBox";
    case kSlotHatch: return "HatchDlgBox";
    case kSlotCell: return kind == kKindDwg ? "BlockDlgBox" : "CellDlgBox";
    case kSlotSavedViews: return "SavedViewDlgBox";
    case kSlotImageSelect: return "ImageSelectDlgBox";
    case kSlotSettings: return "SettingDlgBox";
    case kSlotViewRotation: return "ViewRotDlgBox";
    case kSlotPrecision: return "PrecDlgBox";
    case kSlotTagText: return "TagTextDlgBox";
    case kSlotAreaFill: return "AreaFillDlgBox";
    case kSlotStreamDigitize: return "StreamDigitizeDlgBox";
    case kSlotGrid: return "GridDlgBox";
    case kSlotLocks: return "LocksDlgBox";
    case kSlotRasterRotation: return "RasterRotDlgBox";
    case kSlotRasterDisplay: return "RasterDisplayDlgBox";
    case kSlotAnalyze: return "AnalyzeDlgBox";
    case kSlotLinkSearch: return "LinkSearchDlgBox";
    case kSlotTextSearch: return "TextSearchDlgBox";
    case kSlotLayoutManager: return "LayOutManagerDlgBox";
    case kSlotLayerManager: return "LayerManagerDlgBox";
    case kSlotPropertyWindow: return "Properties";
    case kSlotColorPicker: return "ColorPicker2DlgBox";
    default: return "";
  }
}

// ---- Modeless --------------------------------------------------------------------------------

int ShowReferenceDlgBox(const DialogRequest& q, p::Window* out) {
  // The kind is worked out here as well as in Modeless, because the procedure must match the
  // template ModelessTemplateName picks for it.
  const int kind = KindOf(q);
  const bool v8 = kind == kKindV8_2d || kind == kKindV8_3d;
  // Has to come before Modeless, since the dialog is created inside that call and may read the
  // byte while it initialises.
  CopyEditModeFlag(q, kSlotReference);
  return Modeless(q, out, kSlotReference, false, Need::kFileSettings, "ShowReferenceDlgBox",
                  v8 ? ReferenceManagerDialog : ReferenceDialog);
}
// One of the six launchers that pass reshow as true, so asking again brings a hidden window back.
int ShowKeyinDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotKeyin, true, Need::kFileSettings, "ShowKeyinDlgBox", KeyinDialog);
}
int ShowElementTypesDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotElementTypes, false, Need::kLoadedDesign, "ShowElementTypesDlgBox",
                  ElementTypesDialog);
}
int ShowDimensionSettingsDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotDimensionSettings, false, Need::kLoadedDesign, "ShowDimensionSettingsDlgBox",
                  DimensionSettingsDialog);
}
// The template depends on the kind but the procedure does not: DrawingUnitsDialog runs both
// "DrawingUnitsDlgBox" and "CoorReadoutDlgBox".
int ShowCoordinateReadoutDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotCoordinateReadout, false, Need::kFileSettings, "ShowCoordinateReadoutDlgBox",
                  DrawingUnitsDialog);
}
int ShowFenceDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotFence, false, Need::kFileSettings, "ShowFenceDlgBox", FenceDialog);
}
int ShowViewAttributesDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotViewAttributes, false, Need::kFileSettings, "ShowViewAttributesDlgBox",
                  ViewAttributesDialog);
}
// A drawing's layers need no loaded design; every other kind's levels do. Drawings and V8
// designs get the tree of layers or levels, the rest the level grid.
int ShowLevelsDlgBox(const DialogRequest& q, p::Window* out) {
  const int kind = KindOf(q);
  // The same three kinds for which ModelessTemplateName gives "LayersDlgBox". Changing one without
  // the other would pair a procedure with the wrong controls.
  const bool tree = kind == kKindDwg || kind == kKindV8_2d || kind == kKindV8_3d;
  return Modeless(q, out, kSlotLevels, false, kind == kKindDwg ? Need::kNone : Need::kLoadedDesign,
                  "ShowLevelsDlgBox", tree ? LayersDialog : LevelsDialog);
}
int ShowHatchDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotHatch, true, Need::kFileSettings, "ShowHatchDlgBox", HatchDialog);
}
// Drawings get BlockDialog on "BlockDlgBox", other kinds CellDialog on "CellDlgBox".
int ShowCellDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotCell, false, Need::kFileSettings, "ShowCellDlgBox",
                  KindOf(q) == kKindDwg ? BlockDialog : CellDialog);
}
// A drawing opens this without a loaded design, as with its layers; the template and procedure are
// the same for both cases.
int ShowSavedViewDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotSavedViews, false, KindOf(q) == kKindDwg ? Need::kNone : Need::kLoadedDesign,
                  "ShowSavedViewDlgBox", SavedViewDialog);
}
// Written out instead of using Modeless because its condition is the file kind, which Need cannot
// express. The order is kept: an open dialog answers 1 before the kind is looked at.
int ShowImageSelectDlgBox(const DialogRequest& q, p::Window* out) {
  if (AlreadyOpen(kSlotImageSelect, false)) return 1;
  if (KindOf(q) != kKindTiff) return 0;
  return CreateModeless(q, out, kSlotImageSelect, "ShowImageSelectDlgBox", "ImageSelectDlgBox", ImageSelectDialog);
}
int ShowSettingDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotSettings, false, Need::kFileSettings, "ShowSettingDlgBox", SettingsDialog);
}
int ShowViewRotDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotViewRotation, false, Need::kLoadedDesign, "ShowViewRotDlgBox", ViewRotationDialog);
}
int ShowTagTextDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotTagText, true, Need::kFileSettings, "ShowTagTextDlgBox", TagTextDialog);
}
int ShowAreaFillDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotAreaFill, true, Need::kFileSettings, "ShowAreaFillDlgBox", AreaFillDialog);
}
int ShowPrecDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotPrecision, false, Need::kFileSettings, "ShowPrecDlgBox", PrecisionInputDialog);
}
int ShowStreamDigitizeDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotStreamDigitize, false, Need::kFileSettings, "ShowStreamDigitizeDlgBox",
                  StreamDigitizeDialog);
}
int ShowGridDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotGrid, false, Need::kLoadedDesign, "ShowGridDlgBox", GridDialog);
}
int ShowLocksDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotLocks, false, Need::kFileSettings, "ShowLocksDlgBox", LocksDialog);
}
// No precondition, so this opens even for a request whose instance has no file settings.
int ShowRasterRotDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotRasterRotation, false, Need::kNone, "ShowRasterRotDlgBox", RasterRotDialog);
}
// The write flag is set first, as for the reference dialog, and only when no window is open in
// this slot.
int ShowRasterDisplayDlgBox(const DialogRequest& q, p::Window* out) {
  CopyEditModeFlag(q, kSlotRasterDisplay);
  return Modeless(q, out, kSlotRasterDisplay, false, Need::kNone, "ShowRasterDisplayDlgBox", RasterDisplayDialog);
}
int ShowAnalyzeDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotAnalyze, false, Need::kFileSettings, "ShowAnalyzeDlgBox", AnalyzeDialog);
}
int ShowLinkSearchDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotLinkSearch, false, Need::kLoadedDesign, "ShowLinkSearchDlgBox", LinkSearchDialog);
}
int ShowTextSearchDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotTextSearch, false, Need::kLoadedDesign, "ShowTextSearchDlgBox",
                  TextSearchDialog);
}
int ShowLayOutManagerDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotLayoutManager, true, Need::kFileSettings, "ShowLayOutManagerDlgBox",
                  LayOutManagerDialog);
}
int ShowLayerManagerDlgBox(const DialogRequest& q, p::Window* out) {
  return Modeless(q, out, kSlotLayerManager, true, Need::kFileSettings, "ShowLayerManagerDlgBox",
                  LayerManagerDialog);
}

// The property grid's window is its own kind: one top-level "PropWindow" titled "Properties".
int ShowPropertyWindow(const DialogRequest& q, p::Window* out) {
  // Unlike the other modeless launchers this one tests the precondition first and never answers 1,
  // even when the window is already there.
  if (!RequestHasLoadedDesign(&q)) return 0;
  p::Window& slot = ModelessSlotWindow(kSlotPropertyWindow);
  if (slot && !p::IsWindow(slot)) slot = p::Window();
  // Looks for the window by class and title, not by slot or instance. While one is found no grid
  // is built, so a request for another instance does not refill it.
  if (!p::FindWindow(kPropWindowClass, kPropertyWindowTitle)) {
    // The grid is held locally until its window exists. If creation fails it goes away on return,
    // and the grid kept in the dialogs state is left alone.
    auto grid = std::make_shared<PropWindow>(q.Instance, kReviewRowSlots, kPropertyWindowColumns);
    grid->FillFromReviewSettings(RecordOf(q));
    grid->SetResourceModule(kEngineResourceModule);
    const p::Window w = grid->CreateOwnWindow(kEngineResourceModule, kPropertyWindowTitle, kPropertyWindowPlace, q.Parent);
    if (w) {
      slot = w;
      // The grid of a window closed before goes now that another one takes its place.
      Engine().dialogs.property_grid = std::move(grid);
    }
  }
  // Written in both cases, for a window found and for one just made. After a failed creation it is
  // the slot as it stands, which may be empty.
  if (out) *out = slot;
  return 0;
}

// ---- Modal -----------------------------------------------------------------------------------

int ShowWorkDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kLoadedDesign, "ShowWorkDlgBox", "WorkDlgBox", WorkingUnitsDialog, false);
}
int ShowTnodeDlgBox(const DialogRequest& q) {
  // Tested here and not through Modal because the next line already writes into the instance's
  // record; Modal then needs no precondition of its own.
  if (!RequestHasFileSettings(&q)) return 0;
  GetInstanceTable()[static_cast<size_t>(q.Instance)]->DialogMode = 7;
  return Modal(q, Need::kNone, "ShowTnodeDlgBox", "TnodeDlgBox", TextNodeDialog, true);
}
int ShowTnodeDlgBoxForText(const DialogRequest& q) {
  if (!RequestHasFileSettings(&q)) return 0;
  // The mode is the only thing that differs from ShowTnodeDlgBox: template and procedure are
  // shared, so it must be set before the dialog runs.
  GetInstanceTable()[static_cast<size_t>(q.Instance)]->DialogMode = 17;
  return Modal(q, Need::kNone, "ShowTnodeDlgBoxForText", "TnodeDlgBox", TextNodeDialog, true);
}
int ShowAboutPluginDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kNone, "ShowAboutPluginDlgBox", "AboutPluginDlgBox", AboutPluginDialog, false);
}
int ShowAboutCustomDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kNone, "ShowAboutCustomDlgBox", "AboutCustomDlgBox", AboutDialog, false);
}
int ShowTiffCreateDialog(const DialogRequest& q) {
  return Modal(q, Need::kFileSettings, "ShowTiffCreateDialog", "101", TiffCreateDialog, false);
}
int ShowLevelsUsedDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kLoadedDesign, "ShowLevelsUsedDlgBox", "LevelsUsedDlgBox", LevelsUsedDialog, false);
}
// A chosen background needs the view drawn again, and the parent's face with it.
int ShowColorPaletteDlgBox(const DialogRequest& q) {
  // Written out because the result is needed here although the caller gets 0. A missing template
  // returns quietly, without ReportNotBuilt.
  const p::DialogTemplate* t = FindDialogTemplate("ColorPaletteDlgBox");
  if (!t) return 0;
  const int result =
      p::DialogBoxIndirectParam(q.Parent, *t, ColorPaletteDialog, reinterpret_cast<p::LPARAM>(&q));
  if (result == p::IDOK) {
    RequestViewUpdate(q.Instance, kPaletteRedraw);
    // The parent is tested because InvalidateRect with a null window would repaint every window on
    // the desktop. The null rectangle covers the whole client area, and true erases the background
    // too.
    if (q.Parent) p::InvalidateRect(q.Parent, nullptr, true);
  }
  return 0;
}
// The dialog's own result is handed back, so a caller must allow for 0 also meaning that the file
// settings were missing.
int ShowTextEditDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kFileSettings, "ShowTextEditDlgBox", "TextEditDlgBox", TextEditDialog, true);
}
int ShowImportFontDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kNone, "ShowImportFontDlgBox", "ImportFontDlgBox", ImportFontDialog, true);
}
int ShowPrintExDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kNone, "ShowPrintExDlgBox", "KRTPRINTEX", PrintSizeDialog, false);
}
int ShowPlotDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kNone, "ShowPlotDlgBox", "PlotDlgBox", CreatePlotFileDialog, false);
}
int ShowOptionsDlgBox(const DialogRequest& q) {
  // Checked before the dialog is created, so options set at the server cannot be changed here; the
  // user gets a message instead.
  if (Engine().dialogs.options_at_server) {
    HostMessageBox(q.Instance, "ServerSide", "User options morvane.ctr are being set at the server", kBoxOk);
    return 0;
  }
  return Modal(q, Need::kNone, "ShowOptionsDlgBox", "OptionsDlgBox", OptionsDialog, false);
}
int ShowPrintPreviewDlgBox(const DialogRequest& q) {
  return Modal(q, Need::kFileSettings, "ShowPrintPreviewDlgBox", "PrintPreviewDlgBox", PrintPreviewDialog, false);
}

// ---- Pickers ---------------------------------------------------------------------------------

namespace {

// The instance index itself is the creation parameter; the callers test for an open picker.
int ShowPicker(int instance, p::Window* out, p::Window parent, const char* template_name, p::DialogProc proc) {
  const p::DialogTemplate* t = FindDialogTemplate(template_name);
  if (!t) return 0;
  // Here the creation parameter is a plain number, not a request's address, so a picker procedure
  // must not read it as a pointer.
  const p::Window w = p::CreateDialogIndirectParam(parent, *t, proc, instance);
  if (!w) return 0;
  // Overwrites whatever the slot held, without closing it. Both pickers share this slot, which is
  // why the test for an open one must come before the call.
  ModelessSlotWindow(kSlotColorPicker) = w;
  if (out) *out = w;
  // Shows the picker without activating it, so the window the user was working in stays active.
  p::ShowWindow(w, p::SW_SHOWNOACTIVATE);
  return 0;
}

}  // namespace

int ShowActiveColorPicker(int instance, p::Window* out, p::Window parent) {
  return ShowPicker(instance, out, parent, "131", ActiveColorPickerDialog);
}
int ShowColorPicker2DlgBox(int instance, p::Window* out, p::Window parent) {
  return ShowPicker(instance, out, parent, "ColorPicker2DlgBox", ColorPicker2Dialog);
}

}  // namespace krt
