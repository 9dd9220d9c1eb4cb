// The interactive view commands. They follow the command start protocol of the tool engine:
// each start resets the running tool and fills the handler slots; the geometry is that of the
// view operations.
#include "engine/tools/view_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/attachments/format_plugins.h"
#include "engine/core/attached_files.h"
#include "engine/core/design_extents.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/tool_dialogs.h"
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/current_element.h"
#include "engine/elements/line_builders.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/view_operations.h"
#include "platform/gdi/gdi.h"

namespace krt {
namespace {

constexpr const char* kBlank = " ";

ViewRecord* CurrentViewOf(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

ToolHandlerSlots* SlotsOf(const ToolEvent& e) { return GetToolHandlerSlots(e.Instance); }
platform::Window WindowOf(const ToolEvent& e) { return platform::Window(e.Window); }

void ShowName(int instance, int id) { HostShowCommand(instance, LoadResourceString(id)); }
void ShowPrompt(int instance, int id) { HostShowPrompt(instance, LoadResourceString(id)); }

// A placement or manipulation tool that has its first point is parked while the view command
// runs: its texts and slots are saved and the flag says so. True while one is parked.
bool SuspendRunningTool(int instance) {
  ToolState& tools = Engine().tools;
  if (tools.ToolInProgress != kToolIdle) {
    SaveOrRestoreToolStatus(instance, 1);
    tools.ToolInProgress = kToolSuspended;
  }
  return tools.ToolInProgress == kToolSuspended;
}
bool ToolIsSuspended() { return Engine().tools.ToolInProgress == kToolSuspended; }

// The view the event came from becomes the instance's current view: the last point of window
// area and of fit may be given in another view than the first.
void UseViewOfEvent(const ToolEvent& e) {
  InstanceRecord* r = GetInstanceRecord(e.Instance);
  if (!r || !e.Window) return;
  for (int i = 0; i < kViewsPerInstance; ++i)
    if (const ViewRecord* v = r->Views[static_cast<size_t>(i)].get(); v && v->Window.raw() == e.Window) {
      r->CurrentView = i;
      return;
    }
}

void InvalidateViewWindow(int instance) {
  if (const ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance)); v && v->Window)
    platform::InvalidateRect(v->Window, nullptr, false);
}

// The event's pixel and the other tool points: the pixel form of point 0 and of the cursor.
bool AnchorAndCursor(const ToolEvent& e, double anchor[2], double cursor[2]) {
  if (AddToolPoint(e.Instance, e.X, e.Y) != 0) return false;
  double points[kToolPoints][2];
  int count = 0;
  GetToolPixelPoints(points, &count);
  DropLastToolPoint();
  if (count < 2) return false;
  anchor[0] = points[0][0], anchor[1] = points[0][1];
  cursor[0] = points[count - 1][0], cursor[1] = points[count - 1][1];
  return true;
}

// The rubber band is drawn by XOR in the dynamics colour: only the same colour takes it away.
void HideBlock(int instance) {
  DisplayParams dynamics;
  GetDynamicsDisplayParams(instance, &dynamics);
  HideDynamicElementWith(&Engine().tools.ToolElementC, &dynamics);
}

bool LeftButtonDown() { return (platform::GetKeyState(platform::VK_LBUTTON) & 0x8000) != 0; }

// A start as a handler: the reset slot of a box tool starts it again.
template <void (*Start)(const ToolEvent&)>
int Restart(ToolEvent& e) {
  Start(e);
  return 0;
}

// ---- Zoom in, zoom out, window centre -------------------------------------------------------

struct PointZoom {
  int command;  // also the command name's string
  int prompt;
  double factor;
  bool suspends;
  void (*start)(const ToolEvent&);
};

int ZoomInPoint(ToolEvent& e);
int ZoomOutPoint(ToolEvent& e);
int WindowCentrePoint(ToolEvent& e);

void StartPointZoom(const ToolEvent& e, const PointZoom& z, ToolHandler data_point) {
  const int i = e.Instance;
  if (!GetInstanceRecord(i)) return;
  if (z.suspends) SuspendRunningTool(i);
  ResetTool(i);
  ToolHandlerSlots* s = GetToolHandlerSlots(i);
  s->DataPoint = data_point;
  // The command repeats until reset; the reset gives a parked tool back.
  s->Reset = EndViewCommand;
  SetToolCursor(i, WindowOf(e), kCursorPlacement);
  ShowName(i, z.command);
  ShowPrompt(i, z.prompt);
  SetPendingCommand(i, kPendingTwoPoints, z.command, 1);
}

int ZoomAtEvent(ToolEvent& e, const PointZoom& z) {
  ZoomAboutPixel(e.Instance, e.X, e.Y, z.factor);
  RedrawCurrentView(e.Instance);
  z.start(e);
  HostCommandDone(e.Instance, z.command, "");
  return 0;
}

constexpr PointZoom kZoomIn{kCommandZoomIn, kStrPointToZoomAbout, 4, true, StartZoomIn};
constexpr PointZoom kZoomOut{kCommandZoomOut, kStrPointToZoomAbout, 1, true, StartZoomOut};
constexpr PointZoom kWindowCentre{kCommandWindowCentre, kStrPointToCentreAbout, 2, false,
                                  StartWindowCentre};

int ZoomInPoint(ToolEvent& e) { return ZoomAtEvent(e, kZoomIn); }
int ZoomOutPoint(ToolEvent& e) { return ZoomAtEvent(e, kZoomOut); }
int WindowCentrePoint(ToolEvent& e) { return ZoomAtEvent(e, kWindowCentre); }

// ---- The rubber-band block of window area, view rectangle and clipboard copy ----------------

int BlockDynamics(ToolEvent& e) {
  ElementChain& block = Engine().tools.ToolElementC;
  HideBlock(e.Instance);
  if (AddToolPoint(e.Instance, e.X, e.Y) != 0) return 0;
  Point3d points[kToolPoints];
  int count = 0;
  GetToolDesignPoints(points, &count);
  DropLastToolPoint();
  if (count < 2 || CreateBlockElement(e.Instance, points[0], points[count - 1], &block) != 0) return 0;
  DisplayParams dynamics;
  GetDynamicsDisplayParams(e.Instance, &dynamics);
  ShowDynamicElementWith(&block, &dynamics);
  return 0;
}

// The first corner of a box: the rubber band follows the cursor to the second.
void TakeFirstCorner(ToolEvent& e, int prompt, ToolHandler second_corner) {
  SetToolCursor(e.Instance, WindowOf(e), kCursorDynamics);
  AddToolPoint(e.Instance, e.X, e.Y);
  ShowPrompt(e.Instance, prompt);
  ToolHandlerSlots* s = SlotsOf(e);
  s->Motion = BlockDynamics;
  s->DataPoint = second_corner;
}

void TakeSecondCorner(ToolEvent& e) {
  ToolHandlerSlots* s = SlotsOf(e);
  s->Motion = nullptr;
  s->DataPoint = nullptr;
  AddToolPoint(e.Instance, e.X, e.Y);
  HideBlock(e.Instance);
}

// ---- Window area -----------------------------------------------------------------------------

int FinishWindowArea(ToolEvent& e) {
  const int i = e.Instance;
  double pixels[kToolPoints][2];
  Point3d corners[kToolPoints];
  int count = 0;
  GetToolPixelPoints(pixels, &count);
  GetToolDesignPoints(corners, nullptr);
  const bool flat = count < 2 || std::trunc(pixels[1][0] - pixels[0][0]) == 0 ||
                    std::trunc(pixels[1][1] - pixels[0][1]) == 0;
  if (flat) {
    HostShowError(i, kBoxTooSmallText);
    StartWindowArea(e);
    return 0;
  }
  UseViewOfEvent(e);
  ShowRangeInView(i, corners, 0);
  RecentreView(i);
  HostShowPrompt(i, kBlank);
  RedrawCurrentView(i);
  StartWindowArea(e);
  HostCommandDone(i, kCommandWindowArea, "");
  return 0;
}

int WindowAreaSecondCorner(ToolEvent& e) {
  TakeSecondCorner(e);
  if (CountInstanceViews(e) == 1) return FinishWindowArea(e);
  SlotsOf(e)->DataPoint = FinishWindowArea;
  ShowPrompt(e.Instance, kStrSelectView);
  return 0;
}

int WindowAreaFirstCorner(ToolEvent& e) {
  TakeFirstCorner(e, kStrSelectWindowCorner, WindowAreaSecondCorner);
  return 0;
}

// ---- View rectangle --------------------------------------------------------------------------

int ViewRectangleSecondCorner(ToolEvent& e) {
  TakeSecondCorner(e);
  HostRectangleDone(e.Instance);
  // The tool ends here; a parked tool comes back with it.
  if (ToolIsSuspended()) return EndViewCommand(e);
  ResetTool(e.Instance);
  return 0;
}

int ViewRectangleFirstCorner(ToolEvent& e) {
  TakeFirstCorner(e, kStrSelectWindowCorner, ViewRectangleSecondCorner);
  return 0;
}

// ---- Copy to clipboard -----------------------------------------------------------------------

// The window pixels of the box as a bitmap on the clipboard; false (nothing put there) when the
// box has no pixels inside the window or no bitmap can be made.
bool CopyWindowBox(int instance, platform::Window window, platform::Rect box) {
  const ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance));
  if (!v || !window) return false;
  // Only the window has pixels: a box reaching beyond it is cut to it, and an empty one makes no
  // bitmap at all rather than one of its stated size.
  box.left = std::max(box.left, 0), box.top = std::max(box.top, 0);
  box.right = std::min(box.right, v->PixelWidth), box.bottom = std::min(box.bottom, v->PixelHeight);
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return false;
  const platform::DcHandle screen = platform::GetDC(window);
  if (!screen) return false;
  const platform::DcHandle memory = platform::CreateCompatibleDC(screen);
  const platform::BitmapHandle bitmap = memory ? platform::CreateCompatibleBitmap(screen, w, h)
                                               : platform::BitmapHandle();
  bool placed = false;
  if (bitmap) {
    const platform::BitmapHandle before = platform::SelectObject(memory, bitmap);
    platform::BitBlt(memory, 0, 0, w, h, screen, box.left, box.top, platform::SRCCOPY);
    platform::SelectObject(memory, before);
    if (platform::OpenClipboard(window)) {
      platform::EmptyClipboard();
      placed = platform::SetClipboardBitmap(bitmap);
      platform::CloseClipboard();
    }
    if (!placed) platform::DeleteObject(bitmap);
  }
  if (memory) platform::DeleteDC(memory);
  platform::ReleaseDC(window, screen);
  return placed;
}

int CopySecondCorner(ToolEvent& e) {
  const int i = e.Instance;
  AddToolPoint(i, e.X, e.Y);
  ElementChain& block = Engine().tools.ToolElementC;
  HideBlock(i);
  Point3d corners[kToolPoints];
  int count = 0;
  GetToolDesignPoints(corners, &count);
  platform::Rect box{};
  bool boxed = false;
  if (count >= 2 && CreateBlockElement(i, corners[0], corners[1], &block) == 0) {
    CurrentElement element(i);
    element.SetFromNode(&block);
    const Point3d* vertices = nullptr;
    const int n = element.GetVertices(&vertices, 0);
    boxed = n > 0 && vertices && GetPixelBoundingBox(i, vertices, n, &box) == 0;
  }
  ToolHandlerSlots* s = SlotsOf(e);
  s->DataPoint = nullptr;
  s->Motion = nullptr;
  if (!boxed || !CopyWindowBox(i, WindowOf(e), box)) platform::MessageBeep(platform::MB_OK);
  SetToolCursor(i, WindowOf(e), 0);
  HostCommandDone(i, kCommandCopyToClipboard, "");
  return 0;
}

int CopyFirstCorner(ToolEvent& e) {
  SlotsOf(e)->Reset = Restart<StartCopyToClipboard>;
  TakeFirstCorner(e, kStrGiveOtherCornerPoint, CopySecondCorner);
  return 0;
}

// ---- Fit -------------------------------------------------------------------------------------

void ApplyFitZoomFactor(int instance) {
  const double factor = Engine().tools.FitZoomFactor;
  if (factor != 2.0) ZoomAboutWindowCentre(instance, factor);
}

// A drawing or a format plug-in file fits itself; true when the master is one of those.
bool FitOwnDocument(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return true;
  const int kind = r->MasterKind;
  if (kind == kKindDwg) {
    AttachedFileNode* master = r->AttachedFiles;
    if (master && master->Dwg && FitDwgDocument(master->Dwg) == 0) SyncDwgView(master->Dwg);
  } else if (kind >= kKindPluginFirst && kind <= kKindPluginLast) {
    // The plug-in knows the rectangle of its whole file.
    AttachedFileNode* master = r->AttachedFiles;
    if (master && master->PluginFile) master->PluginFile->Fit();
  } else {
    return false;
  }
  ApplyFitZoomFactor(instance);
  RedrawCurrentView(instance);
  return true;
}

int FitPickedView(ToolEvent& e);
int FitAllPickedView(ToolEvent& e);

void StartFit(const ToolEvent& e, int command, void (*fit)(int), ToolHandler picked) {
  const int i = e.Instance;
  if (!GetInstanceRecord(i) || FitOwnDocument(i)) return;
  SetPendingCommand(i, kPendingTwoPoints, command, 1);
  // Parked as the other view commands park it, so that the reset hands the tool back; an idle
  // tool leaves nothing saved that a later interruption would find in place of its own texts.
  SuspendRunningTool(i);
  ResetTool(i);
  GetToolHandlerSlots(i)->Reset = EndViewCommand;
  if (CountInstanceViews(e) == 1) {
    fit(i);
    HostShowCommand(i, kBlank);
    HostShowPrompt(i, kBlank);
    HostCommandDone(i, command, "");
    return;
  }
  GetToolHandlerSlots(i)->DataPoint = picked;
  ShowPrompt(i, kStrSelectView);
}

int FitPickedView(ToolEvent& e) {
  UseViewOfEvent(e);
  FitView(e.Instance);
  StartFitView(e);
  return 0;
}
int FitAllPickedView(ToolEvent& e) {
  UseViewOfEvent(e);
  FitAllView(e.Instance);
  StartFitAll(e);
  return 0;
}

void FitWith(int instance, void (*fit)(int)) {
  // What the view recorded was culled to its old window; the fit shows other parts of the design.
  if (ViewRecord* v = CurrentViewOf(GetInstanceRecord(instance))) v->ClearDisplayList();
  SetWaitCursor(instance, 1);
  if (ToolHandlerSlots* s = GetToolHandlerSlots(instance)) s->DataPoint = nullptr;
  fit(instance);
  SetWaitCursor(instance, 0);
  ApplyFitZoomFactor(instance);
  RedrawCurrentView(instance);
}

// ---- Dynamic pan and zoom --------------------------------------------------------------------

int PanStep(ToolEvent& e);
int ZoomStep(ToolEvent& e);

// Where the drag started and how far the shown picture has been moved since.
struct DragState {
  int32_t OffsetX = 0, OffsetY = 0;
};
DragState& Drag() {
  static DragState drag;
  return drag;
}

bool HoldsRecordedList(const ViewRecord* v) { return v && v->Display && v->DisplayListState == 1; }

int StartDrag(ToolEvent& e, ToolHandler step) {
  ClearToolPoints();
  Drag() = DragState{};
  AddToolPoint(e.Instance, e.X, e.Y);
  if (ViewRecord* v = CurrentViewOf(GetInstanceRecord(e.Instance)); HoldsRecordedList(v))
    v->Display->ResetCounters();
  SlotsOf(e)->Motion = step;
  return 0;
}
int StartPanDrag(ToolEvent& e) { return StartDrag(e, PanStep); }
int StartZoomDrag(ToolEvent& e) { return StartDrag(e, ZoomStep); }

int PanStep(ToolEvent& e) {
  if (!LeftButtonDown()) return 0;
  InstanceRecord* r = GetInstanceRecord(e.Instance);
  ViewRecord* v = CurrentViewOf(r);
  double anchor[2], cursor[2];
  if (!v || !AnchorAndCursor(e, anchor, cursor)) return 0;
  const int dx = static_cast<int>(cursor[0] - anchor[0]), dy = static_cast<int>(cursor[1] - anchor[1]);
  v->Panned = 1;
  DragState& drag = Drag();
  const bool listed = HoldsRecordedList(v);
  if (listed) {
    v->Display->ReferenceScale = 0;
    v->Display->GetCounters(&drag.OffsetX, &drag.OffsetY);
  }
  PanViewByPixels(e.Instance, -(dx + drag.OffsetX), -(dy + drag.OffsetY));
  // Without a list to count it, the offset shown so far is kept here: each step moves the view
  // by what the cursor moved since the last one, not again by the whole drag.
  if (!listed) drag.OffsetX = -dx, drag.OffsetY = -dy;
  const bool shifts = v->GetDisplayListMode() || r->MasterKind == kKindBmp || r->MasterKind == kKindJpeg;
  RequestViewUpdate(e.Instance, shifts ? kUpdateRepaint : kUpdateFullRedraw);
  InvalidateViewWindow(e.Instance);
  return 0;
}

int ZoomStep(ToolEvent& e) {
  if (!LeftButtonDown()) return 0;
  ViewRecord* v = CurrentViewOf(GetInstanceRecord(e.Instance));
  double anchor[2], cursor[2];
  if (!v || !AnchorAndCursor(e, anchor, cursor)) return 0;
  const int dy = static_cast<int>(cursor[1] - anchor[1]);
  if (dy == 0) return 0;
  SetToolPixelPoint(cursor, 0);
  if (HoldsRecordedList(v)) v->Display->ReferenceScale = 0;
  ZoomAboutPixel(e.Instance, v->PixelWidth / 2.0, v->PixelHeight / 2.0,
                 dy <= 0 ? kDynamicZoomIn : kDynamicZoomOut);
  RequestViewUpdate(e.Instance, kUpdateReplay);
  InvalidateViewWindow(e.Instance);
  return 0;
}

int ArmDynamicViewMenu(ToolEvent& e) {
  InstanceRecord* r = GetInstanceRecord(e.Instance);
  if (!r) return 0;
  r->CurrentCommand = 0;
  if (CurrentEngineHost().runs_in_plugin) {
    ShowDynamicViewMenu(e, 0);
    return 0;
  }
  r->PopupRequest = 1;
  return 0;
}

void StartDynamicView(const ToolEvent& e, int cursor, ToolHandler drag_start) {
  const int i = e.Instance;
  InstanceRecord* r = GetInstanceRecord(i);
  if (!r) return;
  SuspendRunningTool(i);
  ResetTool(i);
  SetToolCursor(i, WindowOf(e), cursor);
  ShowName(i, kStrPanDynamic);
  r->DynamicViewFlag = 1;
  ToolHandlerSlots* s = GetToolHandlerSlots(i);
  s->DataPoint = drag_start;
  s->Reset = ArmDynamicViewMenu;
  r->CurrentCommand = kCommandDynamicView;
}

}  // namespace

void StartZoomIn(const ToolEvent& e) { StartPointZoom(e, kZoomIn, ZoomInPoint); }
void StartZoomOut(const ToolEvent& e) { StartPointZoom(e, kZoomOut, ZoomOutPoint); }
// Window centre parks no tool of its own, but its reset gives back one that another parked.
void StartWindowCentre(const ToolEvent& e) { StartPointZoom(e, kWindowCentre, WindowCentrePoint); }

namespace {
// The start common to the box tools: the rubber band hidden (before the reset, which would take
// it away in the element's own colour), the tool points gone, the first corner awaited.
void StartBoxTool(const ToolEvent& e, int name, int prompt, ToolHandler first_corner) {
  const int i = e.Instance;
  HideBlock(i);
  ResetTool(i);
  ClearToolPoints();
  SetToolCursor(i, WindowOf(e), kCursorPlacement);
  ShowName(i, name);
  ShowPrompt(i, prompt);
  GetToolHandlerSlots(i)->DataPoint = first_corner;
}
}  // namespace

void StartWindowArea(const ToolEvent& e) {
  InstanceRecord* r = GetInstanceRecord(e.Instance);
  if (!r) return;
  const bool suspended = SuspendRunningTool(e.Instance);
  r->FixedRatio = 0;
  StartBoxTool(e, kStrWindowArea, kStrSelectWindowOrigin, WindowAreaFirstCorner);
  GetToolHandlerSlots(e.Instance)->Reset = suspended ? EndViewCommand : Restart<StartWindowArea>;
  SetPendingCommand(e.Instance, kPendingTwoPoints, kPendingWindowArea, 1);
}

bool ResetRestartsWindowArea(int instance) {
  const ToolHandlerSlots* slots = GetToolHandlerSlots(instance);
  return slots && slots->Reset == &Restart<StartWindowArea>;
}

void StartViewRectangle(const ToolEvent& e) {
  if (!GetInstanceRecord(e.Instance)) return;
  StartBoxTool(e, kStrViewRectangle, kStrSelectWindowOrigin, ViewRectangleFirstCorner);
  GetToolHandlerSlots(e.Instance)->Reset = ToolIsSuspended() ? EndViewCommand : Restart<StartViewRectangle>;
}

void StartCopyToClipboard(const ToolEvent& e) {
  if (!GetInstanceRecord(e.Instance)) return;
  StartBoxTool(e, kStrCopyToClipboard, kStrGiveCornerPoint, CopyFirstCorner);
}

void StartFitView(const ToolEvent& e) { StartFit(e, kCommandFit, FitView, FitPickedView); }
void StartFitAll(const ToolEvent& e) { StartFit(e, kCommandFitAll, FitAllView, FitAllPickedView); }

void FitView(int instance) {
  FitWith(instance, [](int i) { FitAll(i, 0); });
}
void FitAllView(int instance) {
  FitWith(instance, [](int i) {
    // A raster opened alone is fitted to its own pixels, with no margin and no other file.
    const InstanceRecord* r = GetInstanceRecord(i);
    if (r && r->AttachedFiles && r->AttachedFiles->Raster) {
      FitAll(i, 0);
      return;
    }
    ComputeFileExtents(i, 1, nullptr, 0, nullptr);
  });
}

void StartDynamicPan(const ToolEvent& e) { StartDynamicView(e, kCursorDynamicPan, StartPanDrag); }
void StartDynamicZoom(const ToolEvent& e) { StartDynamicView(e, kCursorDynamicZoom, StartZoomDrag); }

int EndViewCommand(ToolEvent& e) {
  const int i = e.Instance;
  HideBlock(i);
  ResetTool(i);
  HostShowPrompt(i, kBlank);
  HostShowCommand(i, kBlank);
  HostShowMessage(i, kBlank);
  ToolState& tools = Engine().tools;
  if (tools.ToolInProgress != kToolSuspended) return 0;
  tools.ToolInProgress = kToolHasFirstPoint;
  SaveOrRestoreToolStatus(i, 0);
  return CallToolHandler(i, ToolSlot::Restart, e);
}

void UpdateFenceOnly(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  int active = 0;
  GetFenceRange(instance, &active, nullptr);
  if (active) {
    r->ClipToFence = 1;
  } else {
    HostShowError(instance, LoadResourceString(kStrNoFenceActive));
  }
  RedrawCurrentView(instance);
}

int ShowDynamicViewMenu(const ToolEvent& e, int screen_coordinates) {
  const platform::Menu menu = platform::CreatePopupMenu();
  if (!menu) return 0;
  platform::AppendMenu(menu, platform::MF_STRING, kCommandDynamicExit, LoadResourceString(kStrMenuExit));
  platform::AppendMenu(menu, platform::MF_SEPARATOR, 0, "");
  platform::AppendMenu(menu, platform::MF_STRING, kCommandDynamicPan, LoadResourceString(kStrMenuPan));
  platform::AppendMenu(menu, platform::MF_STRING, kCommandDynamicZoom, LoadResourceString(kStrMenuZoom));
  platform::Point at{e.X, e.Y};
  if (!screen_coordinates) platform::ClientToScreen(WindowOf(e), &at);
  const int chosen = static_cast<int>(platform::TrackPopupMenu(
      menu, platform::TPM_RIGHTBUTTON | platform::TPM_RETURNCMD, at.x, at.y, WindowOf(e)));
  platform::DestroyMenu(menu);
  ToolEvent event = e;
  switch (chosen) {
    case kCommandDynamicPan: StartDynamicPan(event); break;
    case kCommandDynamicZoom: StartDynamicZoom(event); break;
    case kCommandDynamicExit:
      SetToolCursor(e.Instance, WindowOf(e), 0);
      EndViewCommand(event);
      break;
    default: break;
  }
  return chosen;
}

}  // namespace krt
