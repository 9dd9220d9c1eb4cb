#include "engine/tools/cell_tools.h"

#include <string>

#include "engine/core/attached_files.h"
#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/string_table.h"
#include "engine/dimensions/cells_and_tags.h"
#include "engine/display/element_display.h"
#include "engine/display/shared_cell_element.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/graphic_object.h"
#include "engine/formats/format_documents.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/data_points.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"

namespace krt {
namespace {

constexpr int kPendingCellKind = 1, kPlaceCellCommand = 4;
constexpr uint16_t kCellOperationBits = chain_flag::kActiveSymbology | chain_flag::kApplyAngle |
                                        chain_flag::kNoOffset;

// 0 for Place Cell, 1 for Place Point Cell: the level mode of the placed cell and its code.
int g_point_cell_mode = 0;

ElementChain& Cell() { return Engine().tools.ToolElementA; }

void SetCellOperationBits(int point_cell) {
  ElementChain& cell = Cell();
  cell.Flags = static_cast<uint16_t>(cell.Flags & ~kCellOperationBits);
  cell.Flags |= chain_flag::kApplyAngle;
  if (point_cell) cell.Flags |= chain_flag::kActiveSymbology;
}

int InstantiateAt(int instance, const Point3d& at) {
  ElementAttributes a;
  builder::TakeAttributes(instance, nullptr, &a);
  return InstantiateLibraryCell(instance, &Cell(), at, nullptr, g_point_cell_mode, a, 0);
}

int ResetOnly(ToolEvent& event) { return ResetTool(event.Instance); }

DwgDocument* DrawingOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r && r->AttachedFiles ? r->AttachedFiles->Dwg : nullptr;
}

// A data point before any motion (a key-in or a host's point) first runs the dynamics at the
// point, so that the cell is placed where the point says and not where no motion left it.
int CellFirstDataPoint(ToolEvent& event) {
  InstanceRecord* r = GetInstanceRecord(event.Instance);
  FileSettings* s = r ? r->Settings : nullptr;
  if (!s) return 0;
  // The dynamics and the placement both take the point a host gave, which each read uses up.
  const auto given = s->GivenPoint;
  const int32_t given_flag = s->GivenPointFlag;
  CallToolHandler(event.Instance, ToolSlot::Motion, event);
  const ToolHandlerSlots* slots = GetToolHandlerSlots(event.Instance);
  if (!slots || slots->DataPoint != CellDataPoint) return 0;
  s->GivenPoint = given;
  s->GivenPointFlag = given_flag;
  return CellDataPoint(event);
}

// The placement start both tools share once the element to place is loaded.
void InstallPlacementHandlers(ToolEvent& event, int name, int prompt, ToolHandler restart,
                              ToolHandler dynamics) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return;
  ClearDataPoints();
  SetToolCursor(instance, platform::Window(event.Window), kCursorPlacement);
  HostShowCommand(instance, LoadResourceString(name));
  HostShowPrompt(instance, LoadResourceString(prompt));
  r->ToolStatus.Slots.Reset = ResetOnly;
  r->ToolStatus.Slots.Restart = restart;
  InstallDefaultToolHandlers(event);
  if (InstanceRecord* after = GetInstanceRecord(instance)) {
    after->ToolStatus.Slots.Motion = dynamics;
    after->ToolStatus.Slots.DataPoint = CellFirstDataPoint;
  }
  SetPendingCommand(instance, kPendingCellKind, kPlaceCellCommand, 0);
}

// From the anchor on, a cell and a block are dragged and placed alike.
void FollowWithMoveDynamics(int instance) {
  SaveFirstDataPoint(instance);
  if (InstanceRecord* after = GetInstanceRecord(instance)) {
    after->ToolStatus.Slots.DataPoint = CellDataPoint;
    after->ToolStatus.Slots.Motion = MoveToolElementDynamics;
    after->ToolStatus.Slots.ArrowKeys = MoveToolElementDynamics;
  }
}

int StartCellTool(ToolEvent& event, int point_cell, int name, ToolHandler restart) {
  g_point_cell_mode = point_cell;
  // An error leaves nothing to place; the tool still runs, as the user asked for it.
  PrepareActiveCell(event.Instance, point_cell);
  InstallPlacementHandlers(event, name, kStrGiveCellLocation, restart, CellDynamics);
  return 0;
}

}  // namespace

int PrepareActiveCell(int instance, int point_cell) {
  ResetTool(instance);
  HideDynamicElement(&Cell());
  SetCellOperationBits(point_cell);
  if (int refused = CheckRedlineAllowed(instance); refused != 0) return refused;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kPlaceCellRefused;
  if (builder::MasterKind(instance) == kKindDwg) {
    if (DwgLoadSelectedBlock(DrawingOf(instance)) == 0) return 0;
    ResetTool(instance);
    HostShowError(instance, LoadResourceString(kStrNoActiveBlock));
    ClearDataPoints();
    return -1;
  }
  CellLibrary* library = r->Settings ? r->Settings->Cells.get() : nullptr;
  if (!library || library->FileName().empty()) {
    HostShowError(instance, LoadResourceString(kStrNoCellLibrary));
    return -1;
  }
  const std::string name = library->ActiveCellName();
  if (name.empty()) {
    ResetTool(instance);
    HostShowError(instance, LoadResourceString(kStrNoActiveCell));
    return -1;
  }
  // The library read must not leave the design's current file pointing into the library.
  FileBlock* const saved = Engine().core.current_block;
  const int32_t at = library->FindCell(name.c_str());
  ElementChain& cell = Cell();
  // The read and the conversion set the chain's file kind in its flags word; only the operation
  // bits the tool chose are put back, or a converted cell would be placed by its old kind.
  const uint16_t bits = cell.Flags & chain_flag::kRequestMask;
  int rc = at < 0 || !library->File() ? -1 : ReadElementChain(library->File(), at, &cell);
  if (rc == 0 && library->File()->Kind == kKindDgn2d && builder::MasterKind(instance) == kKindDgn3d) {
    ElementChain& flat = Engine().tools.ToolElementB;
    rc = CopyElementChain(&flat, &cell);
    if (rc == 0) rc = ConvertElementChainTo3D(instance, &flat, &cell);
  }
  cell.Flags = static_cast<uint16_t>((cell.Flags & ~chain_flag::kRequestMask) | bits);
  Engine().core.current_block = saved;
  if (rc != 0) {
    cell.Count = 0;
    HostShowError(instance, std::string(LoadResourceString(kStrCellNotFound)) + " " + name);
    return -1;
  }
  ClearDataPoints();
  return 0;
}

int StartPlaceCellTool(ToolEvent& event) {
  if (builder::MasterKind(event.Instance) == kKindDwg) return StartPlaceBlockTool(event);
  return StartCellTool(event, 0, kStrPlaceCell, StartPlaceCellTool);
}

int StartPlaceBlockTool(ToolEvent& event) {
  const int instance = event.Instance;
  if (DwgLoadSelectedBlock(DrawingOf(instance)) != 0) {
    HostShowError(instance, LoadResourceString(kStrNoActiveBlock));
    return -1;
  }
  g_point_cell_mode = 0;
  InstallPlacementHandlers(event, kStrPlaceBlock, kStrDefineBlockLocation, StartPlaceBlockTool,
                           PlaceBlockDynamics);
  return 0;
}

int PlaceBlockDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  r->ToolStatus.Slots.Restart = nullptr;
  SetToolCursor(instance, platform::Window(event.Window), kCursorDynamics);
  ElementAttributes a;
  builder::TakeAttributes(instance, nullptr, &a);
  const Point3d origin{};
  if (DwgBuildSelectedBlockInsert(DrawingOf(instance), origin, a, &Cell()) != 0) return 0;
  ClearDataPoints();
  AddDataPoint(instance, origin);
  FollowWithMoveDynamics(instance);
  // The insert is built at the origin: the first drag brings it under the cursor.
  return MoveToolElementDynamics(event);
}
int StartPlacePointCellTool(ToolEvent& event) {
  return StartCellTool(event, 1, kStrPlacePointCell, StartPlacePointCellTool);
}

void StartPlaceCell(ToolEvent& event) { StartPlaceCellTool(event); }
void StartPlacePointCell(ToolEvent& event) { StartPlacePointCellTool(event); }

int CellDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || Cell().Count < 1) return 0;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  r->ToolStatus.Slots.Restart = nullptr;
  SetToolCursor(instance, platform::Window(event.Window), kCursorDynamics);
  ClearDataPoints();
  ApplyDynamicPoint(instance, event.X, event.Y);
  Point3d at{};
  GetDataPoint(&at, 0);
  if (InstantiateAt(instance, at) != 0) return 0;
  FollowWithMoveDynamics(instance);
  ShowDynamicElement(&Cell());
  return 0;
}

int MoveToolElementDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  ElementChain& e = Cell();
  if (e.Count < 1) return 0;
  HideDynamicElement(&e);
  ApplyDynamicPoint(instance, event.X, event.Y);
  Point3d target{};
  GetDataPoint(&target, GetDataPointCount() - 1);
  MoveElementChain(instance, &e, target, event.DynamicsMode == kMoveScaleOnly ? kMoveScaleOnly : kMoveFollow);
  DropLastDataPoint();
  ShowDynamicElement(&e);
  return 0;
}

int CellDataPoint(ToolEvent& event) {
  const int instance = event.Instance;
  ElementChain& cell = Cell();
  HideDynamicElement(&cell);
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  Point3d target{};
  GetDataPoint(&target, GetDataPointCount() - 1);
  MoveElementChain(instance, &cell, target, kMoveFollow);
  DropLastDataPoint();
  if (int refused = PrepareRedlineWrite(instance); refused != 0) return refused;
  const bool written = AppendChainToActiveFile(instance, &cell, 1) > 0;
  if (written) DrawElementNormal(&cell);
  // In repeat mode the handlers stay: the same cell follows the cursor from the new anchor.
  if (!Engine().tools.PlaceRepeatMode) ResetTool(instance);
  // A cell the file did not take is not reported done.
  if (written)
    HostCommandDone(instance, g_point_cell_mode ? kPlacePointCellDone : kPlaceCellDone, "");
  return 0;
}

int PlaceCellByPoint(int instance, const Point3d& origin, int point_cell) {
  if (CheckRedlineAllowed(instance) != 0) return kPlaceCellRefused;
  if (builder::MasterKind(instance) == kKindDwg) return DwgInsertSelectedBlockAt(DrawingOf(instance), origin);
  if (Engine().tools.CellUseShared) return PlaceSharedCell(instance, origin, point_cell);
  g_point_cell_mode = point_cell ? 1 : 0;
  if (PrepareActiveCell(instance, g_point_cell_mode) != 0) return kPlaceCellRefused;
  CollectFileViews(instance);
  ClearDataPoints();
  AddDataPoint(instance, origin);
  if (InstantiateAt(instance, origin) != 0) return kPlaceCellRefused;
  SaveFirstDataPoint(instance);
  if (PrepareRedlineWrite(instance) != 0) return kPlaceCellRefused;
  const bool written = AppendChainToActiveFile(instance, &Cell(), 1) > 0;
  if (written) DrawElementNormal(&Cell());
  ResetTool(instance);
  return written ? 0 : kPlaceCellRefused;
}

int SetActiveCell(int instance, const char* name) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (r && r->Settings && r->Settings->Cells) r->Settings->Cells->SetActiveCellName(name);
  return 1;
}

}  // namespace krt
