/*
 * Ties one control to one engine instance, from the constructor that takes the instance to the
 * destructor that gives it back. Automation calls are bracketed by BeforeInvoke and AfterInvoke,
 * which set the trust scope and turn refusals and unbuilt services into results the caller can
 * see. Loading persisted properties fills props_, copies some of them into the engine and then
 * opens the SRC file through a cached download. BindInstance points the engine at this control's
 * instance and window and has to run before work on the open file, as SetZoom does. The shared
 * state is instance_, the record last looked up, and event_, which the view tools are started
 * with.
 */
#include "control/krtcustom_ctrl.h"

#include <algorithm>
#include <cstring>

#include "control/gps_reader.h"
#include "control/identifiers.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/core/directories.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/dialogs/options_file.h"
#include "engine/display/design_viewing.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/elements/element_list.h"
#include "engine/elements/graphic_object.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/undo_journal.h"

namespace krt::control {

namespace {

// Appended to GetModuleDirectory() without a separator, so that directory has to end with its own.
constexpr char kOptionsFileName[] = "morvane.ctr";

}  // namespace

// Base classes are built before members, so ControlBase receives the address of a table_ that is
// not yet constructed. The first statement of the body fills it.
KrtcustomCtrl::KrtcustomCtrl(platform::ModuleLock* lock)
    : ControlBase(lock, kControlClassId, &table_, BuildEventInterface()) {
  BuildMemberTable(table_, [this](const CatalogMember& m) { return BodiesFor(m); });
  // Floating-point exceptions stay masked: a handler that returned to the trapping instruction
  // would run it again forever. The engine is started before the instance is taken from it.
  InitializeEngine();
  InstallControlHost();
  // The host's callbacks find the control through this cookie, or by the slot it holds while the
  // record names no owner. The cookie is not 0, because 0 in a record's HostDispatch means no
  // owner.
  host_cookie_ = RegisterControl(this);
  instance_index_ = AllocateInstance();

  UserOptions& options = Engine().dialogs.options;
  options.OptionsFilePath = GetModuleDirectory() + kOptionsFileName;
  // Must come before the highlight colour and the undo count are taken from the options below.
  ReadOptionsFile(0, options);
  highlight_color_ = options.HighlightColor;
  // The control always paints through the back buffer, whatever the options file says.
  Engine().display.DoubleBufferDraw = 1;
  Engine().display.DoubleBufferKeep = 1;
  AllocateUndoJournal(options.UndoCount);

  ClearHostHooks();
  event_.Instance = instance_index_;
  // Allocated once at full capacity; double_count_ alone tells how much of it is valid.
  double_array_ = std::make_unique<double[]>(kDoubleArrayCapacity);
  double_count_ = 0;
}

// Teardown runs from the outside in: first whatever can still call this control, then its objects
// and lists, then its files, and the instance slot last, because the earlier steps still need the
// instance index.
KrtcustomCtrl::~KrtcustomCtrl() {
  // The reader sends to this control's window and must not outlive the module's code.
  StopGpsReader();
  ClearHostHooks();
  // A container may keep the font it was handed; it must no longer reach this control.
  if (label_font_) label_font_->Detach();
  // The objects go whether or not a file is still open.
  if (instance_index_ > 0) DestroyInstanceObjects(instance_index_);
  // A 0 entry is a slot without a list and is skipped.
  for (int i = 0; i < element_list_count_; ++i)
    if (element_lists_[static_cast<size_t>(i)] != 0) DestroyElementList(element_lists_[static_cast<size_t>(i)]);
  // From here ControlOfInstance no longer finds this control, so closing the files below cannot
  // fire events on it through the host's callbacks.
  UnregisterControl(host_cookie_);
  if (window()) platform::KillTimer(window(), kControlTimer);
  timer_started_ = false;
  on_load_done_ = false;
  SetCustomCursor(platform::Cursor());
  double_array_.reset();
  if (instance_index_ > 0) {
    CloseInstanceFiles(instance_index_, "", -1);
    // The record is looked up afresh after the close, and may be null. Clearing the view's window
    // and HostDispatch leaves nothing in it that refers to the window or cookie of a control that
    // is going away.
    if (InstanceRecord* record = GetInstanceRecord(instance_index_)) {
      if (record->CurrentView >= 0 && record->CurrentView < kViewsPerInstance &&
          record->Views[record->CurrentView])
        record->Views[record->CurrentView]->Window = platform::Window();
      record->HostDispatch = 0;
    }
    FreeBackBuffer(instance_index_);
    ReleaseRasterAttachments(instance_index_);
    CloseInstance(instance_index_);
  }
  CleanupJpegAdapter();
  CleanupTiffAdapter();
}

// Besides answering 1 or 0 this sets instance_ to the record of the index, also when the answer is
// 0, and then it may be null. Index 0 returns early and leaves instance_ as it was. Callers may
// use instance_ only after an answer of 1.
int KrtcustomCtrl::IsFileOpen(int index) {
  if (index == 0) return 0;
  instance_ = GetInstanceRecord(index);
  return instance_ != nullptr && instance_->State == kInstanceOpen ? 1 : 0;
}

// The instance becomes the engine's current one even without an open file. With a file, the window
// is written again on each call, so the record follows a control window created or replaced since
// the last one. The host bridge sends status texts to the current view's Window, which is set
// here.
void KrtcustomCtrl::BindInstance() {
  Engine().core.current_instance = instance_index_;
  if (!IsFileOpen(instance_index_)) return;
  instance_ = GetInstanceRecord(instance_index_);
  instance_->ViewWindow = window();
  const int view = instance_->CurrentView;
  if (view >= 0 && view < kViewsPerInstance && instance_->Views[view])
    instance_->Views[view]->Window = window();
}

// Replaces what was kept before. Values beyond kDoubleArrayCapacity are dropped without an error,
// so a caller that needs to know must compare the counts itself.
void KrtcustomCtrl::KeepDoubles(const double* values, size_t count) {
  double_count_ = std::min(count, kDoubleArrayCapacity);
  std::copy(values, values + double_count_, double_array_.get());
}

// The limit is the number of values kept, not the capacity: after KeepDoubles with 3 values,
// indexes 0 to 2 read them, and 3 or -1 gives kIndexOutsideBuffer.
double KrtcustomCtrl::DoubleArrayElement(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= double_count_) return kIndexOutsideBuffer;
  return double_array_[static_cast<size_t>(index)];
}

// Pairs with AfterInvoke, which pops what is pushed here. Both are stacks because calls can nest:
// a member fires an event, and the container's handler calls another member before the first has
// returned.
void KrtcustomCtrl::BeforeInvoke() {
  // A service name left from an earlier call would make AfterInvoke fail this one.
  ClearNotBuilt();
  // Automation calls are outside content unless the container vouches for them.
  outside_scopes_.push_back(std::make_unique<OutsideContentScope>(site() && site()->AmbientTrustedContent()));
  refusals_before_.push_back(refusals_);
}

// Ends the trust scope first, then corrects the result: a refusal is settled before the check for
// an unbuilt service, which replaces any value with an exception.
void KrtcustomCtrl::AfterInvoke(platform::InvokeResult& result) {
  if (!outside_scopes_.empty()) outside_scopes_.pop_back();
  // A member whose work the trust gate refused never answers 0: it gives a refused command's
  // code, whatever the engine below it reported.
  if (!refusals_before_.empty()) {
    // The counter only needs comparing with its value at entry: with 4 before the call and one
    // NoteRefusal during it, 5 > 4 marks the call as refused. A refusal inside a nested call also
    // counts for the call around it.
    const bool refused = refusals_ > refusals_before_.back();
    refusals_before_.pop_back();
    // Only an integer 0, which would read as success, is replaced. A nonzero code, a value of
    // another type or a failed call stays as it is.
    if (refused && result.hr == platform::S_OK) {
      if (result.value.base_type() == platform::VT_I4 && result.value.i4() == 0)
        result.value = platform::Variant::I4(kRefusedFromOutside);
      else if (result.value.base_type() == platform::VT_I2 && result.value.i2() == 0)
        result.value = platform::Variant::I2(kRefusedFromOutside);
    }
  }
  // A member that reached a service whose road is not built ends with that service's name,
  // unless it raised an error of its own.
  const std::string& service = NotBuiltService();
  if (service.empty() || result.hr != platform::S_OK) return;
  result.hr = platform::DISP_E_EXCEPTION;
  result.value = platform::Variant();
  result.error = platform::RaisedError{platform::E_NOTIMPL, service + " is not built yet"};
}

// While the base resets, resetting_ makes DoPropExchange stop after the settings are copied, so a
// reset does not download and open SRC again.
platform::HResult KrtcustomCtrl::ResetState() {
  resetting_ = true;
  const platform::HResult hr = ControlBase::ResetState();
  resetting_ = false;
  return hr;
}

// One list serves both loading and saving. The defaults come from a freshly built
// PersistedProperties, so a default is changed in that type and not here. A new persisted property
// needs a line here with its own field and default.
void KrtcustomCtrl::ExchangeProperties(platform::PropertyExchange& x) {
  PersistedProperties& p = props_;
  const PersistedProperties d;
  x.String("SRC", &p.SRC, d.SRC);
  x.Short("DesignFileFunction", &p.DesignFileFunction, d.DesignFileFunction);
  x.Short("ClipBoard", &p.ClipBoard, d.ClipBoard);
  x.Short("Edit", &p.Edit, d.Edit);
  x.Short("Fence", &p.Fence, d.Fence);
  x.Short("Measure", &p.Measure, d.Measure);
  x.Short("KrtDialogs", &p.KrtDialogs, d.KrtDialogs);
  x.Short("Place", &p.Place, d.Place);
  x.Short("Undo", &p.Undo, d.Undo);
  x.Short("Zoom", &p.Zoom, d.Zoom);
  x.Short("ViewNum", &p.ViewNum, d.ViewNum);
  x.Bool("ScrollBars", &p.ScrollBars, d.ScrollBars);
  x.String("DesignFile", &p.DesignFile, d.DesignFile);
  x.Bool("SearchFitElement", &p.SearchFitElement, d.SearchFitElement);
  x.Bool("SearchReferenceFiles", &p.SearchReferenceFiles, d.SearchReferenceFiles);
  x.Bool("SearchCaseSensitive", &p.SearchCaseSensitive, d.SearchCaseSensitive);
  x.Bool("SearchTextWildCard", &p.SearchTextWildCard, d.SearchTextWildCard);
  x.Bool("DisableUpdates", &p.DisableUpdates, d.DisableUpdates);
  x.Bool("DisableWrite", &p.DisableWrite, d.DisableWrite);
  x.Bool("DisableUndo", &p.DisableUndo, d.DisableUndo);
  x.Bool("ActiveDisplayDepthDisable", &p.ActiveDisplayDepthDisable, d.ActiveDisplayDepthDisable);
  x.Bool("ReferenceFileClipDisable", &p.ReferenceFileClipDisable, d.ReferenceFileClipDisable);
  x.Bool("All3D", &p.All3D, d.All3D);
  x.Bool("PlaceRepeatMode", &p.PlaceRepeatMode, d.PlaceRepeatMode);
  x.Double("SearchZoomFactor", &p.SearchZoomFactor, d.SearchZoomFactor);
  x.Long("ScrollLine", &p.ScrollLine, d.ScrollLine);
  x.Long("ScrollPage", &p.ScrollPage, d.ScrollPage);
  x.Long("FenceLock", &p.FenceLock, d.FenceLock);
  x.Long("FenceOperation", &p.FenceOperation, d.FenceOperation);
  x.Long("SnapLock", &p.SnapLock, d.SnapLock);
  x.Short("RightButtonDoubleClickAction", &p.RightButtonDoubleClickAction, d.RightButtonDoubleClickAction);
  x.Double("FitZoomFactor", &p.FitZoomFactor, d.FitZoomFactor);
  x.Bool("CellUseShared", &p.CellUseShared, d.CellUseShared);
  x.Double("LineStyleScaleFactor", &p.LineStyleScaleFactor, d.LineStyleScaleFactor);
  x.Bool("DisablePopUpErrorMessages", &p.DisablePopUpErrorMessages, d.DisablePopUpErrorMessages);
  x.Colour("TransparentColor", &p.TransparentColor, d.TransparentColor);
  x.Double("RasterPixelFactor", &p.RasterPixelFactor, d.RasterPixelFactor);
  x.Short("MouseOverEvent", &p.MouseOverEvent, d.MouseOverEvent);
  x.Colour("GridColor", &p.GridColor, d.GridColor);
  x.Bool("MouseOverDisableOnLocate", &p.MouseOverDisableOnLocate, d.MouseOverDisableOnLocate);
  x.Short("MousePointer", &p.MousePointer, d.MousePointer);
  x.Font("PrintLabelFont", &p.PrintLabelFont, d.PrintLabelFont);
  x.String("PrintLabel", &p.PrintLabel, d.PrintLabel);
  x.Long("PrintHeight", &p.PrintHeight, d.PrintHeight);
  x.Long("PrintWidth", &p.PrintWidth, d.PrintWidth);
  x.Bool("PrintAlwaysBlack", &p.PrintAlwaysBlack, d.PrintAlwaysBlack);
  x.Bool("PrintCutLines", &p.PrintCutLines, d.PrintCutLines);
  x.Bool("PrintPageNumbers", &p.PrintPageNumbers, d.PrintPageNumbers);
  x.Bool("PrintWhiteAsBlack", &p.PrintWhiteAsBlack, d.PrintWhiteAsBlack);
  x.Short("PrintPosition", &p.PrintPosition, d.PrintPosition);
  x.Long("MouseDownTime", &p.MouseDownTime, d.MouseDownTime);
}

// Runs for loads and saves alike; everything after the is_loading test belongs to loads.
void KrtcustomCtrl::DoPropExchange(platform::PropertyExchange& exchange) {
  uint32_t version = kPropertyVersion;
  exchange.Version(&version, kPropertyVersion);
  ExchangeStockProperties(exchange);
  ExchangeProperties(exchange);
  // Saving changes nothing in the engine, and only a load may bring a new source.
  if (!exchange.is_loading()) return;
  // Comes before the download, so that the source file is opened with the loaded settings already
  // in the engine.
  CopySettingsIntoEngine();
  if (resetting_) return;
  props_.TransparentColor = 0xFFFFFFFFu;
  if (!props_.SRC.empty()) DownloadSource();
}

// Copies one way, from props_ to the engine. These fields sit in the engine's shared state and not
// in the instance record, so they are not kept apart for each control.
void KrtcustomCtrl::CopySettingsIntoEngine() {
  EngineState& engine = Engine();
  UserOptions& options = engine.dialogs.options;
  options.Monochrome = props_.PrintAlwaysBlack;
  options.PrintWhiteAsBlack = props_.PrintWhiteAsBlack;
  options.PrintCutLines = props_.PrintCutLines;
  options.PrintPageNumbers = props_.PrintPageNumbers;
  options.PrintPosition = props_.PrintPosition;
  engine.tools.FitZoomFactor = props_.FitZoomFactor;
  engine.tools.CellUseShared = props_.CellUseShared;
  engine.tools.PlaceRepeatMode = props_.PlaceRepeatMode;
  engine.core.raster_pixel_factor = props_.RasterPixelFactor;
  engine.core.disable_popup_errors = props_.DisablePopUpErrorMessages;
}

// No site counts as a failed download. Failure shows a box, leaves the marker name in
// cache_file_name_ and does not touch the design file.
void KrtcustomCtrl::DownloadSource() {
  std::optional<std::string> cached;
  if (site() != nullptr) cached = site()->DownloadToCacheFile(props_.SRC);
  if (!cached) {
    platform::MessageBox(window(), kCannotDownloadText, kMessageCaption, platform::MB_OK);
    cache_file_name_ = kNotFoundCacheName;
    return;
  }
  cache_file_name_ = *cached;
  // The file name has to be set before the open verb is applied. Whether the open worked is then
  // asked of IsFileOpen, which also refreshes instance_ for the line that uses it.
  SetDesignFile(cache_file_name_);
  ApplyFileVerb(kVerbOpen);
  // A file that came from outside draws its own status bar.
  if (IsFileOpen(instance_index_)) instance_->OwnsStatusBar = 1;
}

// Fits to the area the container supplies, when there is one and the window has a size; otherwise
// the engine's own fit command runs with event_, which the caller must have filled. A client
// rectangle starts at 0,0, so right and bottom are its width and height, and a window without a
// client area counts as unsized.
void KrtcustomCtrl::FitAll() {
  const std::optional<std::array<double, 4>> area = site() ? site()->AmbientFitArea() : std::nullopt;
  platform::Rect client{};
  const bool sized = window() && platform::GetClientRect(window(), &client) && client.right > 0 &&
                     client.bottom > 0;
  if (!area || !sized) {
    // The view measures the fit against the window as it is now.
    if (sized) SetViewWindowRectangle(instance_index_, 0, 0, client.right, client.bottom, 1);
    StartFitAll(event_);
    return;
  }
  FitDesignToWindow(instance_index_, client.right, client.bottom, area->data());
  platform::InvalidateRect(window(), nullptr, false);
}

// A value outside 0 to 9, or a call without an open file, is ignored without an error and leaves
// the Zoom property unchanged.
void KrtcustomCtrl::SetZoom(int16_t value) {
  if (value < 0 || value > 9) return;
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  props_.Zoom = value;
  // The Start functions below, and FitAll, take their instance and window from event_, so both are
  // set before the switch.
  event_.Instance = instance_index_;
  event_.Window = window().raw();
  switch (value) {
    case 0: ResetTool(instance_index_); break;
    case 1: StartZoomIn(event_); break;
    case 2: StartZoomOut(event_); break;
    case 3: StartWindowCentre(event_); break;
    case 4: StartFitView(event_); break;
    case 5: StartWindowArea(event_); break;
    case 6: RedrawCurrentView(instance_index_); break;
    case 7: FitAll(); break;
    case 8: StartDynamicPan(event_); break;
    case 9: StartDynamicZoom(event_); break;
  }
  // UpdateWindow has a pending paint handled at once, so for these three values the new view is
  // drawn before the call returns instead of when the message loop next runs.
  if ((value == 4 || value == 6 || value == 7) && window()) platform::UpdateWindow(window());
  SetModifiedFlag();
}

}  // namespace krt::control
