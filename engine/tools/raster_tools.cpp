#include "engine/tools/raster_tools.h"

#include <cstring>
#include <string>

#include "engine/attachments/file_probe.h"
#include "engine/attachments/raster_attachment.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialog_services.h"
#include "engine/display/element_display.h"
#include "engine/display/view_record.h"
#include "engine/elements/line_builders.h"
#include "engine/tools/dialog_requests.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/shape_placement.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"

namespace krt {
namespace {

constexpr const char* kBlank = " ";
// AttachRasterFile accepts a description and keeps none; the tool hands it one blank.
constexpr const char* kAttachDescription = " ";

RasterToolState& Raster() { return Engine().tools.RasterTool; }
ElementChain& Rectangle() { return Engine().tools.ToolElementC; }

// An event as the instance's current view would send it: the tools started from a dialog or an
// attach have no mouse event of their own.
ToolEvent EventInCurrentView(int instance) {
  ToolEvent e;
  e.Instance = instance;
  if (InstanceRecord* r = GetInstanceRecord(instance);
      r && r->CurrentView >= 0 && r->CurrentView < kViewsPerInstance)
    if (const ViewRecord* v = r->Views[static_cast<size_t>(r->CurrentView)].get()) e.Window = v->Window.raw();
  return e;
}

int FirstCorner(ToolEvent& e);
int RectangleDynamics(ToolEvent& e);
int SecondCorner(ToolEvent& e);

// The raster dialog may switch stretching while the tool runs: the rectangle follows it.
void ReadStretchSetting(int instance) {
  if (InstanceRecord* r = GetInstanceRecord(instance)) Raster().Stretch = r->ActiveRaster.Stretch;
}

// The cursor's corner, held to the image's ratio unless stretching, joins the first as the
// second tool point, and the rectangle of the two goes into ToolElementC.
bool AddCornerAndBuild(const ToolEvent& e) {
  if (AddConstrainedToolPoint(e.Instance, e.X, e.Y, Raster().AspectRatio, Raster().Stretch) != 0)
    return false;
  Point3d corners[kToolPoints];
  int count = 0;
  GetToolDesignPoints(corners, &count);
  return count >= 2 && CreateBlockElement(e.Instance, corners[0], corners[1], &Rectangle()) == 0;
}

// The rectangle of the two corners, low corner first.
void CornerRange(double range[6]) {
  GetToolPointRange(range);
  NormalizeRange(range);
}

void AttachIntoRectangle(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  double range[6] = {};
  CornerRange(range);
  const ActiveRasterSettings& active = r->ActiveRaster;
  const std::string name(active.FileName, strnlen(active.FileName, sizeof active.FileName));
  const int mode = Raster().Stretch ? kPlaceStretch : kPlaceFitWidth;
  // A failed attach reports itself; the list and the view show whatever is attached.
  AttachRasterFile(r, nullptr, name.c_str(), range, kAttachDescription, mode, Raster().WriteFlag,
                   nullptr, 0, nullptr, 0);
  FillRasterFileList(instance, platform::Window());
  RequestViewUpdate(instance, kUpdateFullRedraw);
  RedrawCurrentView(instance);
}

// The marked rectangle lies on the image as it is placed now; the raster redraws the view.
void ScaleTargetToFence() {
  const RasterToolState& t = Raster();
  double range[6] = {};
  CornerRange(range);
  ScaleRasterToFence(t.TargetInstance, t.TargetRaster + 1, range, t.Stretch);
}

int StartRectangleTool(ToolEvent& e, int mode, int name, int prompt, ToolHandler start) {
  const int i = e.Instance;
  Raster().Mode = mode;
  ResetTool(i);
  ClearToolPoints();
  if (!GetInstanceRecord(i)) return 0;
  if (mode == kRasterToolScale && !IsFenceActive(i)) {
    HostShowError(i, LoadResourceString(kStrNoFenceActive));
    HostShowError(i, kBlank);
    HostShowMessage(i, kBlank);
    return 0;
  }
  SetToolCursor(i, platform::Window(e.Window), kCursorPlacement);
  HostShowCommand(i, LoadResourceString(name));
  HostShowPrompt(i, LoadResourceString(prompt));
  if (ToolHandlerSlots* s = GetToolHandlerSlots(i)) {
    s->DataPoint = FirstCorner;
    s->Reset = start;
    s->Restart = start;
  }
  InstallDefaultToolHandlers(e);
  return 0;
}

int FirstCorner(ToolEvent& e) {
  const int i = e.Instance;
  ToolHandlerSlots* s = GetToolHandlerSlots(i);
  if (!s) return 0;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  s->Restart = RectangleDynamics;
  AddToolPoint(i, e.X, e.Y);
  HostShowPrompt(i, LoadResourceString(kStrGiveOtherCornerPoint));
  s->Motion = RectangleDynamics;
  s->DataPoint = SecondCorner;
  return 0;
}

int RectangleDynamics(ToolEvent& e) {
  HideDynamicElement(&Rectangle());
  ReadStretchSetting(e.Instance);
  const bool built = AddCornerAndBuild(e);
  DropLastToolPoint();
  if (built) ShowDynamicElement(&Rectangle());
  return 0;
}

int SecondCorner(ToolEvent& e) {
  const int i = e.Instance;
  HideDynamicElement(&Rectangle());
  const bool built = AddCornerAndBuild(e);
  ResetTool(i);
  if (!built) return 0;
  if (Raster().Mode == kRasterToolAttach)
    AttachIntoRectangle(i);
  else
    ScaleTargetToFence();
  return 0;
}

}  // namespace

void SetRasterAspectRatio(double ratio) { Raster().AspectRatio = ratio; }

int StartAttachRasterByCorners(ToolEvent& event) {
  return StartRectangleTool(event, kRasterToolAttach, kStrAttachRasterFile, kStrGiveFirstCornerPoint,
                            StartAttachRasterByCorners);
}

int StartScaleRasterByCorners(ToolEvent& event) {
  return StartRectangleTool(event, kRasterToolScale, kStrScaleRasterFile,
                            kStrGiveLowerLeftCornerOfImage, StartScaleRasterByCorners);
}

int StartRasterPlacementTool(int instance, double aspect, int stretch, int write) {
  if (!GetInstanceRecord(instance)) return -1;
  RasterToolState& t = Raster();
  t.Stretch = stretch;
  t.WriteFlag = write;
  SetRasterAspectRatio(aspect);
  ToolEvent e = EventInCurrentView(instance);
  return StartAttachRasterByCorners(e);
}

int StartScaleRaster(int raster, int instance) {
  RasterToolState& t = Raster();
  t.Mode = kRasterToolScale;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || raster < 0) return kScaleRasterUnreadable;
  // Past the last raster the name would be the last one's: a raster that is not there cannot
  // be read either.
  char name[kMaxPath] = {};
  if (GetRasterFileName(instance, name, raster + 1) < raster + 1) return kScaleRasterUnreadable;
  FileTypeInfo info;
  if (ProbeFileType(instance, name, &info) < 0) return kScaleRasterUnreadable;
  if (!(r = GetInstanceRecord(instance))) return kScaleRasterUnreadable;
  t.TargetInstance = instance;
  t.TargetRaster = raster;
  SetRasterAspectRatio(info.width != 0 ? static_cast<double>(info.height) / info.width : 1.0);
  t.Stretch = r->ActiveRaster.Stretch;
  ToolEvent e = EventInCurrentView(instance);
  StartScaleRasterByCorners(e);
  return 0;
}

}  // namespace krt
