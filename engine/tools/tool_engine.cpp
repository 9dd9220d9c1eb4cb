// The tool engine's slots and the roads of host input into them.
#include "engine/tools/tool_engine.h"

#include "engine/core/attached_files.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_kind.h"
#include "engine/core/linear_units.h"
#include "engine/core/locate_pass.h"
#include "engine/core/message_format.h"
#include <cstring>
#include <map>
#include <mutex>
#include "engine/core/element_access.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/precision_input.h"
#include "platform/dialogs/dialogs.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/elements/current_element.h"
#include "engine/formats/format_documents.h"
#include "engine/core/string_table.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/tools/active_settings.h"
#include "engine/tools/data_points.h"
#include "engine/tools/element_information.h"
#include "engine/tools/settings_services.h"
#include "engine/tools/view_operations.h"
#include "resources/module_resources.h"

namespace krt {

// Null for a number outside the table and for an entry without a record, so callers must test the
// result. The pointer leads into the record and is good only as long as the record is.
ToolHandlerSlots* GetToolHandlerSlots(int instance) {
  if (instance < 0 || instance >= kInstanceSlots) return nullptr;
  InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(instance)].get();
  return r ? &r->ToolStatus.Slots : nullptr;
}

namespace {
// The one mapping from a slot's name to its field, used both for testing and for calling. The
// callers dereference the result directly, so a slot added to the enumeration needs its case here.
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

// Returns the handler's own result, or 0 without an instance or with an empty slot, so it can be
// called without asking HasToolHandler first.
int CallToolHandler(int instance, ToolSlot slot, ToolEvent& event) {
  ToolHandlerSlots* s = GetToolHandlerSlots(instance);
  if (!s) return 0;
  // The pointer is copied out before the call because handlers change the slots while they run,
  // their own included, as StartIdentifyElement does.
  const ToolHandler handler = *SlotOf(*s, slot);
  return handler ? handler(event) : 0;
}

int EditLocateModeOf(int instance) {
  const InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  const AttachedFileNode* master = r->AttachedFiles;
  const bool read_only = master && (master->OpenMode == kFileModeReadOnly ||
                                    master->OpenMode == kFileModeReadOnlyAlias);
  // An edit written into the design itself must be able to find the design's own elements;
  // with a redline file open, or a read-only master, edits reach the redline file only.
  if (master && r->WriteNode == master && !read_only) return r->EditLocateMode | kLocateInMaster;
  return r->EditLocateMode;
}

// Returns 0 when the tool may go on. A writable master or an instance with writing disabled passes
// at once; a read-only master passes only when a redline file is named, and otherwise the host is
// told why.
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
  // Reached only with a read-only master and a named redline file; the early return above leaves
  // the mode as it was.
  if (r->Settings) r->Settings->DrawingMode = 1;
  return 0;
}


namespace {

FileSettings* SettingsOf(InstanceRecord* r) { return r ? r->Settings : nullptr; }

// Null for an index out of range as well as for a slot that holds no view.
ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// Makes an event for input that did not come from the mouse: it names the current view's window,
// if there is one, and leaves the pixel fields at their defaults.
ToolEvent EventForInstance(int instance, InstanceRecord* r, int kind) {
  ToolEvent e;
  e.Instance = instance;
  if (const ViewRecord* v = CurrentViewOf(r)) e.Window = v->Window.raw();
  e.Kind = kind;
  return e;
}

// IdentifiedFlag is not touched here; StartIdentifyElement clears it separately.
void ClearIdentifiedFields(FileSettings* s) {
  if (!s) return;
  s->IdentifiedFile = nullptr;
  s->IdentifiedType = 0;
  s->IdentifiedPosition = 0;
  s->SnapLock = 0;
}

// The view gets the keyboard, unless the user is typing into the precision-input fields.
void FocusViewWindow(const ToolEvent& event) {
  if (PrecisionInputHasFocus()) return;
  if (event.Window) platform::SetFocus(platform::Window(event.Window));
}

// The order matters: the chain still has to hold its elements when it is hidden.
void HideAndEmpty(ElementChain& chain) {
  HideDynamicElement(&chain);
  chain.Count = 0;
}

}  // namespace

// Ends the running tool. The four chains belong to the engine and not to an instance, so a reset
// for one instance empties them for all; the slots and the working element are cleared for the
// given instance only.
int ResetTool(int instance) {
  ToolState& tools = Engine().tools;
  for (ElementChain* c : {&tools.ToolElementA, &tools.ToolElementB, &tools.ToolElementC,
                          &tools.ToolElementD})
    HideAndEmpty(*c);
  if (InstanceRecord* r = GetInstanceRecord(instance)) {
    r->ToolWorkingElement = nullptr;
    // Restart is the one handler that survives. A tool that resets itself on starting has to
    // install its others afterwards.
    const ToolHandler restart = r->ToolStatus.Slots.Restart;
    r->ToolStatus.Slots = ToolHandlerSlots{};
    r->ToolStatus.Slots.Restart = restart;
    r->DynamicViewFlag = 0;
  }
  // The slots are already empty here, so erasing the point cannot call the motion handler of the
  // tool that has just ended.
  EraseTentativePoint(instance);
  InvalidatePenCache();
  // The modeless tool dialogs (area fill, stream digitize, tentative, tag text, hatch) are not
  // built, so there is none to hide.
  return CollectFileViews(instance);
}

platform::Cursor LoadModuleCursor(uint32_t id) {
  // Made once and kept for the process, as a loaded cursor resource is.
  static std::mutex lock;
  static std::map<uint32_t, platform::Cursor> made;
  // Held while the cursor is made, too, so two threads asking for the same id cannot both create
  // it.
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = made.find(id); it != made.end()) return it->second;
  const CursorResource* image = FindCursorResource(id);
  // An id without an image of its own is passed to the platform, and the result is not kept in the
  // map.
  if (!image) return platform::LoadCursor(id);
  platform::Cursor c = platform::CreateCursor(image->hotX, image->hotY, 32, 32, image->andPlane, image->xorPlane);
  // A failed creation is not remembered: this call returns the arrow and the next one tries again.
  if (c) made[id] = c;
  return c ? c : platform::LoadCursor(platform::IDC_ARROW);
}

namespace {
platform::Cursor CursorOf(int resource) {
  return resource ? LoadModuleCursor(static_cast<uint32_t>(resource)) : platform::LoadCursor(platform::IDC_ARROW);
}
}  // namespace

void SaveOrRestoreToolStatus(int instance, int save) {
  InvalidatePenCache();
  InstanceRecord* r = GetInstanceRecord(instance);
  // One status is held at a time. Saving while one is held would overwrite it, and restoring
  // without one would bring back stale data, so both do nothing; a nonzero save value means save.
  if (!r || (save != 0) == (r->ToolStatusSaved != 0)) return;
  if (save) {
    r->SavedToolStatus = r->ToolStatus;
    r->ToolStatusSaved = 1;
    return;
  }
  r->ToolStatus = r->SavedToolStatus;
  r->ToolStatusSaved = 0;
  // The cursor sits on the window class and not in the saved status, so it has to be set again
  // from ToolCursor.
  if (!r->CursorFixed && r->ToolCursor != 0)
    if (const ViewRecord* v = CurrentViewOf(r))
      platform::SetClassCursor(v->Window, CursorOf(r->ToolCursor));
  // The host shows these texts itself, so putting them back in the record is not enough.
  HostShowCommand(instance, r->ToolStatus.Texts[kStatusCommand].data());
  HostShowPrompt(instance, r->ToolStatus.Texts[kStatusPrompt].data());
  HostShowMessage(instance, r->ToolStatus.Texts[kStatusMessage].data());
}

int SetPendingCommand(int instance, int kind, int id, int mode) {
  // The record takes id before kind, the reverse of the parameters. Both are integers, so a swap
  // would compile unnoticed. The mode is returned even when the instance is unknown.
  if (InstanceRecord* r = GetInstanceRecord(instance)) r->Pending = {id, kind, mode};
  return mode;
}


void SetToolCursor(int instance, platform::Window window, int resource) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CursorFixed) return;
  // Resource 0 shows the arrow in the window used last and ignores the window argument. ToolCursor
  // keeps its value, so SaveOrRestoreToolStatus can still bring back the tool's cursor.
  if (resource) {
    if (instance != kDefaultInstance) r->ToolCursor = resource;
    r->CursorWindow = window;
  }
  if (r->CursorWindow) platform::SetClassCursor(r->CursorWindow, CursorOf(resource));
}

// Changes one window's cursor without recording it, so a later restore of the tool status goes by
// ToolCursor and not by this.
void SetViewCursor(int instance, platform::Window window, int resource) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || r->CursorFixed || !window) return;
  platform::SetClassCursor(window, CursorOf(resource));
}

// Points snap and key at tentative snapping and forgets the identified element. The other slots
// stay, so a tool can set its motion and data point handlers before or after this call.
void InstallDefaultToolHandlers(ToolEvent& event) {
  FocusViewWindow(event);
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!r) return;
  r->ToolStatus.Slots.Snap = StartTentativeSnap;
  r->ToolStatus.Slots.Key = StartTentativeSnap;
  ClearIdentifiedFields(SettingsOf(r));
}

// Takes the same two slots as the defaults but aims them at identifying. The identified fields are
// left alone, as StartIdentifyElement clears them when it runs.
void InstallIdentifyHandlers(ToolEvent& event) {
  FocusViewWindow(event);
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!r) return;
  r->ToolStatus.Slots.Snap = StartIdentifyElement;
  r->ToolStatus.Slots.Key = StartIdentifyElement;
}

// ---- Host input -----------------------------------------------------------------------------

int ReleaseTolerance(int32_t elapsed) {
  // The tolerance shrinks in steps as time passes, and each limit belongs to the next step: 99
  // gives 40, 100 gives 20, 250 gives 10 and 500 gives 2.
  if (elapsed < 100) return 40;
  if (elapsed < 250) return 20;
  if (elapsed < 500) return 10;
  return 2;
}

// Both ends of the range count as inside.
bool InDesignPlane(const Point3d& p) {
  for (double v : {p.x, p.y, p.z})
    if (!(v >= -kDesignPlaneLimit && v <= kDesignPlaneLimit)) return false;  // NaN fails too
  return true;
}

// Tells the host and hands back the code, so a caller can refuse a point in one return statement.
int RefusePointOutsidePlane(int instance) {
  HostShowError(instance, kPointOutsidePlaneText);
  return kPointOutsidePlane;
}

namespace {
// Where a click in the view falls in the design, the record's cursor left as it was.
bool ClickInDesignPlane(const ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  FileSettings* s = SettingsOf(r);
  // True here means there is nothing to object to: a given point takes the place of the click, or
  // the file is not a DGN one, or there is no current view to convert the pixel with.
  if (!s || s->GivenPointFlag || !IsDgnKind(r->MasterKind) || r->CurrentView < 0 ||
      static_cast<size_t>(r->CurrentView) >= r->Views.size() || !r->Views[static_cast<size_t>(r->CurrentView)])
    return true;
  const auto cursor = r->CursorPoint;
  const auto current = r->CurrentPoint;
  Point3d p{};
  PixelToDesignPoint(event.Instance, event.X, event.Y, &p);
  r = GetInstanceRecord(event.Instance);
  r->CursorPoint = cursor;
  r->CurrentPoint = current;
  return InDesignPlane(p);
}
}  // namespace

// The plane is checked before the tool is called, so no data point handler sees a click that was
// refused.
int DispatchDataPointEvent(ToolEvent& event) {
  event.Kind = kToolEventButton;
  event.Button = kButtonDataPoint;
  if (!ClickInDesignPlane(event)) return RefusePointOutsidePlane(event.Instance);
  return CallToolHandler(event.Instance, ToolSlot::DataPoint, event);
}

int DispatchResetEvent(ToolEvent& event) {
  event.Kind = kToolEventButton;
  if (!HasToolHandler(event.Instance, ToolSlot::Reset)) return 0;
  event.Button = kButtonReset;
  return CallToolHandler(event.Instance, ToolSlot::Reset, event);
}

// An empty snap slot gets the defaults first, so tentative snapping also works under a tool that
// installed no snap handler.
int DispatchSnapEvent(ToolEvent& event) {
  event.Kind = kToolEventSnap;
  if (!HasToolHandler(event.Instance, ToolSlot::Snap)) InstallDefaultToolHandlers(event);
  return CallToolHandler(event.Instance, ToolSlot::Snap, event);
}

// The snap character becomes a snap event and keeps its position. Any other goes to the key slot
// with its position zeroed and its code as the event's kind, which is why SnapAfterIdentify tests
// the kind before it does anything.
int DispatchCharacterEvent(ToolEvent& event, int character) {
  if (character == kToolEventSnap) return DispatchSnapEvent(event);
  event.X = event.Y = event.LocateX = event.LocateY = 0;
  event.Kind = character;
  return CallToolHandler(event.Instance, ToolSlot::Key, event);
}

int DispatchMotionEvent(ToolEvent& event) {
  return CallToolHandler(event.Instance, ToolSlot::Motion, event);
}

// Turns an arrow key into a step of scale or rotation, leaves it in the settings and calls the
// tool to apply it. Without an arrow key handler nothing is stored, so no step is left waiting for
// a later tool.
int DispatchArrowKeyEvent(ToolEvent& event, int virtual_key, bool shift) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  FileSettings* s = SettingsOf(r);
  if (!s || !HasToolHandler(event.Instance, ToolSlot::ArrowKeys)) return 0;
  // x scale, y scale, z scale, rotation step in degrees.
  std::array<double, 4> t{1, 1, 1, 0};
  // Shift limits up and down to the y scale and makes left and right scale x instead of turning.
  // The steps are factors, so down and then up does not lead back: 100 becomes 90 and then 99.
  switch (virtual_key) {
    case 40: t[0] = shift ? 1.0 : 0.9, t[1] = 0.9; break;  // down
    case 38: t[0] = shift ? 1.0 : 1.1, t[1] = 1.1; break;  // up
    case 37: if (shift) t[0] = 0.9; else t[3] = 5.0; break;   // left
    case 39: if (shift) t[0] = 1.1; else t[3] = -5.0; break;  // right
    default: return 0;
  }
  // A new step replaces the one before and is not added to it, so the handler has to apply it
  // during the call below.
  s->ArrowTransform = t;
  return CallToolHandler(event.Instance, ToolSlot::ArrowKeys, event);
}

namespace {
void StoreGivenPoint(FileSettings* s, const Point3d& p) {
  // The cast drops the fraction, so 12.9 becomes 12 and -12.9 becomes -12. Casting a double that
  // the integer cannot hold is undefined, so both callers test InDesignPlane first.
  s->GivenPoint = {static_cast<int32_t>(p.x), static_cast<int32_t>(p.y), static_cast<int32_t>(p.z)};
  s->GivenPointFlag = 1;
}
}  // namespace

// Hands the tool a point given in design coordinates. The point travels in the settings under
// GivenPointFlag, and the event carries no pixel position of its own.
int SendDataPointToTool(int instance, const Point3d& point) {
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = SettingsOf(r);
  if (!s) return 0;
  if (!InDesignPlane(point)) return RefusePointOutsidePlane(instance);
  StoreGivenPoint(s, point);
  ToolEvent e = EventForInstance(instance, r, kToolEventButton);
  return CallToolHandler(instance, ToolSlot::DataPoint, e);
}

int SendSnapToTool(int instance, const Point3d& point) {
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = SettingsOf(r);
  if (!s) return 0;
  if (!InDesignPlane(point)) return RefusePointOutsidePlane(instance);
  StoreGivenPoint(s, point);
  // A snap event, so that an identify tool's snap slot locates as a tentative snap.
  ToolEvent e = EventForInstance(instance, r, kToolEventSnap);
  if (!HasToolHandler(instance, ToolSlot::Snap)) InstallDefaultToolHandlers(e);
  return CallToolHandler(instance, ToolSlot::Snap, e);
}

int SendResetToTool(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  ToolEvent e = EventForInstance(instance, r, kToolEventButton);
  e.Button = kButtonReset;
  return CallToolHandler(instance, ToolSlot::Reset, e);
}

// Returns the first open instance, in the order of the collected views, whose window holds the
// cursor, and 0 when there is none. The comparisons are strict, so a cursor on the window's left
// or top edge does not count.
int FindInstanceUnderCursor() {
  platform::Point cursor;
  if (!platform::GetCursorPos(&cursor)) return 0;
  const auto views = Engine().tools.FileViews;  // a copy: the loop changes current views
  for (const auto& entry : views) {
    InstanceRecord* r = GetInstanceRecord(entry.instance);
    // The list may be older than the record, so an entry is used only if its slot still holds that
    // same view; the window is read after this test.
    if (!r || r->Views[static_cast<size_t>(entry.slot)].get() != entry.view) continue;
    const int saved = r->CurrentView;
    r->CurrentView = entry.slot;
    platform::Rect rect;
    const bool inside = r->State == kInstanceOpen && platform::GetWindowRect(entry.view->Window, &rect) &&
                        cursor.x > rect.left && cursor.x < rect.right && cursor.y > rect.top &&
                        cursor.y < rect.bottom;
    r->CurrentView = saved;
    if (inside) return entry.instance;
  }
  return 0;
}

// ---- Tentative snap --------------------------------------------------------------------------

namespace {

// Shows what a snap found: marker at the tentative point, highlight and readout.
void ShowSnapped(int instance, InstanceRecord* r, FileSettings* s) {
  // Kept apart from LocatedElement, which the next locate overwrites, so that EraseTentativePoint
  // still knows which element to draw back.
  s->SnappedElement = s->LocatedElement;
  s->TentativePoint = {s->LocatedElement.HitPoint[0], s->LocatedElement.HitPoint[1],
                       s->LocatedElement.HitPoint[2]};
  s->TentativeState = kTentativePending;
  // This draws the file's current element, so it has to run before the kept element is restored
  // over the one just found.
  HighlightLocatedElement(instance);
  r->ReferenceTransform = nullptr;
  DrawLocateMarker(instance, 1, s->TentativePoint);
  ShowSnapReadout(instance);
}

bool Found(int instance, int pixel_x, int pixel_y) {
  return LocateNearestElement(instance, 1, pixel_x, pixel_y, 0) == kLocateFound;
}

// Keeps the file's current element in a save slot for the length of a locate; a slot left
// empty when there was none to keep.
struct KeptCurrentElement {
  CurrentElement* element = nullptr;
  // A nested hold needs a slot of its own: SnapToElement holds 3 and SnapAfterIdentify 5 while
  // EraseTentativePoint, which both call, uses 4.
  int slot = 0;
  // False without an element or when the save failed; Restore then does nothing, so old contents
  // of the slot are not brought back.
  bool kept = false;
  KeptCurrentElement(InstanceRecord* r, int save_slot) : slot(save_slot) {
    element = FileCurrentElement(r);
    kept = element && element->SaveToSlot(slot) == 0;
  }
  // No destructor does this, so whoever holds the element has to call it before returning.
  void Restore() {
    if (kept) element->RestoreFromSlot(slot);
  }
};

void NotFoundReadout(int instance) { HostShowReadout(instance, " "); }

}  // namespace

// Sets up a tentative snap and performs the first one: it sets the cursor and the locate types and
// drops the current and the identified element.
int StartTentativeSnap(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!SettingsOf(r)) return 0;
  SetToolCursor(event.Instance, platform::Window(event.Window), kCursorIdentify);
  SetAllLocateTypes(event.Instance, 7);
  ClearCurrentElement(event.Instance);
  r = GetInstanceRecord(event.Instance);
  // A later key event goes straight to SnapToElement and skips this setup, while the snap slot is
  // left as it is.
  r->ToolStatus.Slots.Key = SnapToElement;
  ClearIdentifiedFields(r->Settings);
  return SnapToElement(event);
}

// Searches at the event's pixel and makes the hit the new tentative point, or ends the old one on
// a miss. The motion handler runs in both cases, so the tool's dynamic image follows the result.
int SnapToElement(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = SettingsOf(r);
  if (!s || !r->AttachedFiles) return 0;
  // EraseTentativePoint passes this event to the motion handler again.
  Engine().tools.LastSnapEvent = event;
  KeptCurrentElement kept(r, 3);
  if (!Found(instance, event.LocateX, event.LocateY)) {
    EraseTentativePoint(instance);
    ClearCurrentElement(instance);
    s->TentativeState = kTentativeNone;
    NotFoundReadout(instance);
  } else {
    // The old marker must go before ShowSnapped, which overwrites the element and the point needed
    // to erase it.
    EraseTentativePoint(instance);
    ShowSnapped(instance, r, s);
  }
  kept.Restore();
  return CallToolHandler(instance, ToolSlot::Motion, event);
}

void EraseTentativePoint(int instance) {
  if (instance == kDefaultInstance) return;
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = SettingsOf(r);
  // Without a marker on show or a snapped element there is nothing to erase, so callers need not
  // check first.
  if (!s || !s->LocateMarkerShown || !s->SnappedElement.File) return;
  CurrentElement* element = FileCurrentElement(r);
  if (!element) return;
  KeptCurrentElement kept(r, 4);
  // Unhighlighting works on the file's current element, so the snapped one is made current for the
  // drawing and the earlier one is put back afterwards.
  element->SetFromFilePosition(s->SnappedElement.File, s->SnappedElement.ElementPosition,
                               s->SnappedElement.Node);
  r->ReferenceTransform = nullptr;
  InvalidatePenCache();
  DrawLocateMarker(instance, 0, s->TentativePoint);
  UnhighlightCurrentElement(instance);
  kept.Restore();
  s->TentativeState = kTentativeNone;
  s->SnapLock = 0;
  if (HasToolHandler(instance, ToolSlot::Motion)) {
    ToolEvent& last = Engine().tools.LastSnapEvent;
    // The motion handler gets the last snap event again, marked as a button event so that it no
    // longer passes for a snap.
    last.Kind = kToolEventButton;
    CallToolHandler(instance, ToolSlot::Motion, last);
  }
}

// ---- Identify --------------------------------------------------------------------------------

int StartIdentifyElement(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!r) return 0;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  CollectFileViews(event.Instance);
  ClearCurrentElement(event.Instance);
  r = GetInstanceRecord(event.Instance);
  r->ToolStatus.Slots.DataPoint = IdentifyElementAtPoint;
  ClearIdentifiedFields(r->Settings);
  if (r->Settings) r->Settings->IdentifiedFlag = 0;
  HostShowPrompt(event.Instance, LoadResourceString(kStrIdentifyElement));
  r->ToolStatus.Slots.Key = IdentifyElementAtPoint;
  r->ToolStatus.Slots.Snap = IdentifyElementAtPoint;
  // RejectIdentifiedElement takes its search pixel from this copy.
  Engine().tools.IdentifyEvent = event;
  return IdentifyElementAtPoint(event);
}

namespace {

void IdentifyNotFound(int instance, InstanceRecord* r, FileSettings* s, bool snap, ToolEvent& event) {
  s->IdentifiedFlag = 0;
  // Only a failed snap drops the tentative point; a data point that finds nothing leaves it alone.
  if (snap) {
    EraseTentativePoint(instance);
    s->TentativeState = kTentativeNone;
    s->SnapLock = 0;
  }
  HostShowPrompt(instance, LoadResourceString(kStrElementNotFound));
  // The next data point starts over, and with no element there is nothing for a reset to reject.
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  r->ToolStatus.Slots.Reset = nullptr;
  CallToolHandler(instance, ToolSlot::ElementNotFound, event);
  NotFoundReadout(instance);
}

void IdentifiedByDataPoint(int instance, InstanceRecord* r, FileSettings* s, bool took_tentative,
                           ToolEvent& event) {
  // The data point has used up the tentative point, so the next one must search for itself.
  if (took_tentative) {
    EraseTentativePoint(instance);
    s->TentativeState = kTentativeNone;
    s->SnapLock = 0;
  }
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  // From here a data point accepts the element and a reset rejects it, through the tool's own
  // override if it has one.
  slots.DataPoint = slots.Accept;
  slots.Reset = slots.RejectOverride ? slots.RejectOverride : RejectIdentifiedElement;
  const LocatedElementRef& l = s->LocatedElement;
  s->IdentifiedFlag = 1;
  s->IdentifiedFile = l.File;
  s->IdentifiedPosition = l.ElementPosition;
  s->IdentifiedType = l.Type;
  // A tool with this handler takes over: the prompt, the highlight and the report to the host
  // below are skipped, and a snap no longer identifies but goes to StartSnapAfterIdentify.
  if (slots.ElementFound) {
    slots.Key = slots.Snap = StartSnapAfterIdentify;
    CallToolHandler(instance, ToolSlot::ElementFound, event);
    return;
  }
  HostShowPrompt(instance, LoadResourceString(kStrAcceptReject));
  HighlightLocatedElement(instance);
  if (l.File) ReportLocatedElement(instance, l);
}

}  // namespace

// The file must be set, because its name is read without a test. An element without a node is
// reported with file number 0.
void ReportLocatedElement(int instance, const LocatedElementRef& l) {
  LocatedElementReport report;
  report.instance = instance;
  report.accept = 0;
  report.x = l.HitPoint[0], report.y = l.HitPoint[1], report.z = l.HitPoint[2];
  report.file_name = l.File->Name;
  report.file_number = static_cast<int16_t>(l.Node ? l.Node->Number : 0);
  report.file_position = l.ElementPosition;
  HostElementLocated(report);
}

// Serves data points and snaps alike. A snap only sets the tentative point and gives the current
// element back at the end; a data point takes the pending tentative element, or else searches at
// its pixel, and then offers the hit for accepting.
int IdentifyElementAtPoint(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = SettingsOf(r);
  if (!s || !r->AttachedFiles) return 0;
  ToolState& tools = Engine().tools;
  tools.LastSnapEvent = event;
  SetIdentifyPixel(event.X, event.Y);
  const bool snap = event.Kind == kToolEventSnap;
  if (!snap && event.Kind != kToolEventButton) return 0;
  const bool take_tentative = !snap && s->TentativeState == kTentativePending;
  // Without a record the holder stays empty: a data point is meant to change the current element,
  // a snap is not.
  KeptCurrentElement kept(snap ? r : nullptr, 3);
  bool found = true;
  if (take_tentative) {
    // The snap has already found this element, so no second search is made.
    s->LocatedElement = s->SnappedElement;
  } else {
    const int snap_mode = s->LocatedElement.SnapMode;
    // A data point searches with snap mode 0 and puts the mode back afterwards, so the mode set
    // for snapping outlasts it.
    if (!snap) s->LocatedElement.SnapMode = 0;
    found = Found(instance, event.LocateX, event.LocateY);
    r = GetInstanceRecord(instance);
    if (!snap) s->LocatedElement.SnapMode = snap_mode;
  }
  if (!found) {
    IdentifyNotFound(instance, r, s, snap, event);
  } else if (snap) {
    EraseTentativePoint(instance);
    ShowSnapped(instance, r, s);
  } else {
    IdentifiedByDataPoint(instance, r, s, take_tentative, event);
  }
  if (snap) kept.Restore();
  return 0;
}

int RejectIdentifiedElement(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!r) return 0;
  ToolState& tools = Engine().tools;
  HideDynamicElement(&tools.ToolElementB);
  HideDynamicElement(&tools.ToolElementA);
  UnhighlightCurrentElement(event.Instance);
  RestoreLocatedElement(event);
  // The search repeats from the pixel where identifying began and not from where the reset was
  // given; X and Y stay those of the reset.
  event.LocateX = tools.IdentifyEvent.LocateX;
  event.LocateY = tools.IdentifyEvent.LocateY;
  r->ToolStatus.Slots.Key = IdentifyElementAtPoint;
  r->ToolStatus.Slots.Snap = IdentifyElementAtPoint;
  // DispatchResetEvent and SendResetToTool mark the event as a button event, so this runs as a
  // data point and offers the next hit for accepting.
  return IdentifyElementAtPoint(event);
}

// Runs for the first snap after an identify only: it moves both slots on to SnapAfterIdentify, so
// the current element is not cleared again by the snaps that follow.
int StartSnapAfterIdentify(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  if (!r) return 0;
  r->ToolStatus.Slots.Key = SnapAfterIdentify;
  r->ToolStatus.Slots.Snap = SnapAfterIdentify;
  ClearCurrentElement(event.Instance);
  return SnapAfterIdentify(event);
}

int SnapAfterIdentify(ToolEvent& event) {
  // The key slot leads here too, and other characters arrive with their code as the kind and no
  // position to search at.
  if (event.Kind != kToolEventSnap) return 0;
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = SettingsOf(r);
  if (!s || !r->AttachedFiles) return 0;
  Engine().tools.LastSnapEvent = event;
  KeptCurrentElement kept(r, 5);
  EraseTentativePoint(instance);
  if (!Found(instance, event.LocateX, event.LocateY)) {
    s->TentativeState = kTentativeNone;
    HostShowPrompt(instance, LoadResourceString(kStrElementNotFound));
    s->SnapLock = 0;
    NotFoundReadout(instance);
  } else {
    ShowSnapped(instance, r, s);
    // Set for a hit only; a miss above clears it together with the tentative state.
    s->SnapLock = 1;
    HideDynamicElement(&Engine().tools.ToolElementA);
    CallToolHandler(instance, ToolSlot::Motion, event);
  }
  kept.Restore();
  // The motion handler ran in between, so the record is looked up again before it is written to.
  if (InstanceRecord* after = GetInstanceRecord(instance)) after->ReferenceTransform = nullptr;
  return 0;
}

int RedrawLocatedElement(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  FileSettings* s = SettingsOf(r);
  if (!s) return 0;
  const LocatedElementRef& l = s->LocatedElement;
  ElementChain& d = Engine().tools.ToolElementD;
  // A missing file, a position that is not positive and a failed read all end in the same message,
  // and nothing is drawn.
  if (!l.File || l.ElementPosition <= 0 || ReadElementChain(l.File, l.ElementPosition, &d) != 0) {
    HostShowMessage(event.Instance, LoadResourceString(kStrNoValidCurrentElement));
    return 0;
  }
  // An element of a reference has to be drawn through that reference's transform, which is taken
  // off again so that later drawing is not shifted by it.
  r->ReferenceTransform = l.Node ? l.Node->Reference : nullptr;
  DrawElementNormal(&d);
  r->ReferenceTransform = nullptr;
  ClearDataPoints();
  return 0;
}

int RestoreLocatedElement(ToolEvent& event) {
  // Hidden first, because the redraw reads the located element into this same chain.
  HideDynamicElement(&Engine().tools.ToolElementD);
  return RedrawLocatedElement(event);
}

// ---- Readouts --------------------------------------------------------------------------------

namespace {
// V8 files read their units as the DGN files of their dimension do.
WorkingUnits UnitsOf(const FileSettings& s, int kind) {
  return WorkingUnitsOfFile(s, kind == kKindV8_3d ? kKindDgn3d : kind == kKindV8_2d ? kKindDgn2d : kind);
}
}  // namespace

WorkingUnits FileWorkingUnits(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!SettingsOf(r)) return WorkingUnits{};
  return UnitsOf(*r->Settings, r->MasterKind);
}

// Writes the point the way the master file's kind reads: DGN and V8 files in working units from
// the global origin, with z for the 3D kinds only, DWG files in their linear units, and others as
// whole numbers. The text is emptied first, so an unknown instance leaves it empty.
void FormatPointText(int instance, double x, double y, double z, std::string* text) {
  if (!text) return;
  text->clear();
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = SettingsOf(r);
  if (!s) return;
  const int kind = r->MasterKind;
  if (kind == kKindDgn2d || kind == kKindDgn3d || kind == kKindV8_2d || kind == kKindV8_3d) {
    const WorkingUnits u = UnitsOf(*s, kind);
    *text = "x = " + FormatDistance(u, x - s->GlobalOrigin[0], kDistanceColon) +
            " y = " + FormatDistance(u, y - s->GlobalOrigin[1], kDistanceColon);
    if (kind == kKindDgn3d || kind == kKindV8_3d)
      *text += " z = " + FormatDistance(u, z - s->GlobalOrigin[2], kDistanceColon);
    return;
  }
  if (kind == kKindDwg) {
    // A drawing reads in its own linear units ($LUNITS, $LUPREC), the three joined by blanks.
    std::string part;
    for (const double c : {x, y, z}) {
      FormatLinearUnits(instance, c, &part);
      *text += (text->empty() ? "" : " ") + part;
    }
    return;
  }
  *text = FormatString("x = %ld y = %ld", static_cast<long>(x), static_cast<long>(y));
}

void ShowSnapReadout(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  FileSettings* s = SettingsOf(r);
  if (!s || !IsDgnKind(r->MasterKind)) return;
  const Point3d& t = s->TentativePoint;
  // Tested before the casts to 32-bit integers below.
  if (!InDesignPlane(t)) {
    RefusePointOutsidePlane(instance);
    return;
  }
  std::string text;
  FormatPointText(instance, t.x, t.y, t.z, &text);
  HostShowReadout(instance, "Snap " + text);
  HostSnapped(instance, 0, static_cast<int32_t>(t.x), static_cast<int32_t>(t.y),
              static_cast<int32_t>(t.z));
}

void GetDynamicsDisplayParams(int instance, DisplayParams* params) {
  if (!params) return;
  params->Flags = display_flag::kUseRgb;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  if (r->Dynamics.Set) {
    params->Rgb = r->Dynamics.Rgb;
    return;
  }
  const uint32_t bg = r->BackgroundColor;
  const uint32_t red = bg & 0xFF, green = (bg >> 8) & 0xFF, blue = (bg >> 16) & 0xFF;
  // The sum runs from 0 for black to 765 for white, and exactly 400 still counts as dark. White
  // has green above 200 and gives 0x0000FF; red 255 with blue 255 sums to 510 without green and
  // gives 0x00FF00; black gives 0xFFFFFF.
  if (red + green + blue > 400) {
    params->Rgb = green > 200 ? 0x0000FF : 0x00FF00;
  } else {
    params->Rgb = 0xFFFFFF;
  }
}

// ---- The current element as the cycle shows it ----------------------------------------------

namespace {
// Draws the file's current element in every view of the file with the given parameters.
void DrawCurrentElement(InstanceRecord* r, const DisplayParams& params) {
  CurrentElement* e = FileCurrentElement(r);
  // An element that is not in a file yet, or has no positive position, cannot be read back and is
  // not drawn.
  if (!e || !e->GetFileBlock() || e->GetFilePosition() <= 0) return;
  ElementChain chain;
  if (ReadElementChain(e->GetFileBlock(), e->GetFilePosition(), &chain) != 0) return;
  // The read gets only the file and the position, so the node is attached to the chain afterwards.
  chain.Node = e->GetFileHandle();
  CollectFileViews(r->Index);
  DrawElementInViews(&chain, &params);
}
}  // namespace

// Draws and names the file's current element but takes the file name from LocatedElement, so both
// should refer to the same element when this is called.
void HighlightLocatedElement(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  // Dropped before and after the drawing, so that no cached pen is carried into the highlight or
  // out of it.
  InvalidatePenCache();
  DrawCurrentElement(r, DisplayParams{display_flag::kHighlight});
  InvalidatePenCache();
  FileSettings* s = SettingsOf(r);
  CurrentElement* e = FileCurrentElement(r);
  if (!s || !e) return;
  std::string name;
  GetElementTypeName(instance, r->MasterKind, e->GetType(), &name, nullptr);
  HostShowMessage(instance, FormatString("%s level %d", name.c_str(), e->GetLevel()));
  if (s->LocatedElement.File) HostShowMessage(instance, s->LocatedElement.File->Name);
}

// Draws the current element in its own colours over the highlight, so a caller has to make the
// highlighted element current first, as EraseTentativePoint does.
void UnhighlightCurrentElement(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (r) DrawCurrentElement(r, DisplayParams{display_flag::kOwnColor});
}

void ClearCurrentElement(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  if (r->Settings->Element) r->Settings->Element->Clear();
  LocatedElementRef& l = r->Settings->LocatedElement;
  const int32_t snap_mode = l.SnapMode, inside = l.InsideMode;
  // The criteria's switches outlive the element: a search clears it between files.
  const int32_t fence = l.Fence, unnest = l.Unnest;
  // The whole reference is reset and the four switches are put back, so a field added to it is
  // cleared here unless it is saved as well.
  l = LocatedElementRef{};
  l.SnapMode = snap_mode;
  l.InsideMode = inside;
  l.Fence = fence;
  l.Unnest = unnest;
}

namespace {
// The last field is handed out unchanged as the vertex flag.
struct TypeName {
  int type;
  const char* name;
  int vertices;
};
// Searched by number, so gaps are allowed: type 5 is not listed and comes out as "Unknown" with
// flag 0.
constexpr TypeName kTypeNames[] = {
    {1, "Cell Header", 0}, {2, "Cell", 0}, {3, "Line", 1}, {4, "Line String", 1},
    {6, "Shape", 1}, {7, "Text Node", 0}, {11, "Curve", 1}, {12, "Complex Chain", 0},
    {14, "Complex Shape", 0}, {15, "Ellipse", 1}, {16, "Arc", 1}, {17, "Text", 0},
    {18, "Surface", 0}, {19, "Solid", 0}, {21, "Bspline Pole", 1}, {22, "Point String", 1},
    {23, "Cone", 1}, {24, "Bspline Surface Header", 1}, {25, "Bspline Surface Boundary", 1},
    {26, "Bspline Knot", 1}, {27, "Bspline Header", 0}, {28, "Bspline Weight Factor", 1},
    {35, "Shared Cell Instance", 1}, {36, "Multi Line", 1}, {37, "Tag Text", 1},
};
// Indexed by the type itself, so the order must not change: 1 is "Line", 31 is "MLine", and the
// empty texts at 0 and 18 hold their places.
constexpr const char* kDwgNames[] = {
    "",         "Line",      "Point",     "Circle",    "Shape",     "Ellipse",  "Spline",
    "Text",     "Arc",       "Trace",     "Region",    "Solid",     "Block",    "EndBlock",
    "Insert",   "AttDef",    "Attribute", "Sequence End", "",      "PolyLine", "Vertex",
    "Line3d",   "Face3d",    "Dimension", "ViewPort",  "Solid 3d",  "Ray",      "Xline",
    "MText",    "Leader",    "Tolerance", "MLine"};
}  // namespace

void GetElementTypeName(int instance, int file_kind, int type, std::string* name, int* vertex_flag) {
  std::string n = "Unknown";
  int v = 0;
  if (file_kind == kKindDwg) {
    // A type beyond the table gets an empty name just like a gap in it, and both are then checked
    // against the drawing's lightweight polyline type.
    n = type >= 0 && type < static_cast<int>(std::size(kDwgNames)) ? kDwgNames[type] : "";
    const InstanceRecord* r = GetInstanceRecord(instance);
    DwgDocument* drawing = r && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
    if (n.empty() && IsDwgLightweightPolylineType(drawing, type)) n = "Lightweight Polyline";
    // For a drawing the flag is 1 when no name was found; in the other branch it comes from the
    // table.
    v = n.empty() ? 1 : 0;
  } else {
    for (const TypeName& t : kTypeNames)
      if (t.type == type) n = t.name, v = t.vertices;
  }
  if (name) *name = n.substr(0, 63);
  if (vertex_flag) *vertex_flag = v;
}

namespace {
// m v, or transpose(m) v, m the rotation of the instance's current view.
void RotateByView(int instance, const Point3d& v, Point3d* out, bool transpose) {
  // All three components are computed before the assignment, so out may point at v itself.
  if (!out) return;
  const ViewRecord* view = CurrentViewOf(GetInstanceRecord(instance));
  const RotationMatrix m = view ? view->Rotation : RotationMatrix{};
  // Swapping the indices reads the transpose, which for a rotation is its inverse, so
  // RotateViewToWorld undoes RotateWorldToView while the view keeps its rotation.
  auto at = [&](int row, int col) { return transpose ? m.at(col, row) : m.at(row, col); };
  *out = {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
          at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}
}  // namespace

void RotateWorldToView(int instance, const Point3d& v, Point3d* out) {
  RotateByView(instance, v, out, false);
}

void RotateViewToWorld(int instance, const Point3d& v, Point3d* out) {
  RotateByView(instance, v, out, true);
}

// ---- Boxes -----------------------------------------------------------------------------------

void ShowFatalDialog(platform::Window, const std::string& caption, const std::string& text) {
  // The engine goes on after the box (the fatal hook returns), so the box says nothing of an end.
  HostMessageBox(kDefaultInstance, "Fatal Morvane Error",
                 caption.substr(0, 127) + "\n" + text.substr(0, 127), kBoxOk);
}

int ShowInformationBox(int instance, const std::string& caption, const std::string& text) {
  return HostMessageBox(instance, caption, text, kBoxOkCancel | kBoxIconInformation);
}

// The line goes either to the host or to the dialog's list, never to both; with to_host set the
// dialog is not used.
void AddAnalyzeLine(int instance, platform::Window dialog, int to_host, const std::string& text) {
  if (to_host) {
    SendAnalyzeText(instance, text);
    return;
  }
  platform::SendDlgItemMessage(dialog, analyze_control::kLines, platform::LB_ADDSTRING, 0,
                               reinterpret_cast<platform::LPARAM>(text.c_str()));
}

}  // namespace krt
