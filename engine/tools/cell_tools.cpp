#include "engine/tools/cell_tools.h"

#include <string>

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
#include "engine/elements/builder_support.h"
#include "engine/elements/chain_transforms.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/graphic_object.h"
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

int StartCellTool(ToolEvent& event, int point_cell, int name, ToolHandler restart) {
  const int instance = event.Instance;
  g_point_cell_mode = point_cell;
  // An error leaves nothing to place; the tool still runs, as the user asked for it.
  PrepareActiveCell(instance, point_cell);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  ClearDataPoints();
  SetToolCursor(instance, platform::Window(event.Window), kCursorPlacement);
  HostShowCommand(instance, LoadResourceString(name));
  HostShowPrompt(instance, LoadResourceString(kStrGiveCellLocation));
  r->ToolStatus.Slots.Reset = ResetOnly;
  r->ToolStatus.Slots.Restart = restart;
  InstallDefaultToolHandlers(event);
  if (InstanceRecord* after = GetInstanceRecord(instance)) after->ToolStatus.Slots.Motion = CellDynamics;
  SetPendingCommand(instance, kPendingCellKind, kPlaceCellCommand, 0);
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
  if (builder::MasterKind(instance) == kKindDwg) return NotBuiltResult("DwgDocument::LoadSelectedBlock");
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
  const uint16_t bits = cell.Flags;
  int rc = at < 0 || !library->File() ? -1 : ReadElementChain(library->File(), at, &cell);
  if (rc == 0 && library->File()->Kind == kKindDgn2d && builder::MasterKind(instance) == kKindDgn3d) {
    ElementChain& flat = Engine().tools.ToolElementB;
    rc = CopyElementChain(&flat, &cell);
    if (rc == 0) rc = ConvertElementChainTo3D(instance, &flat, &cell);
  }
  cell.Flags = bits;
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
  return StartCellTool(event, 0, kStrPlaceCell, StartPlaceCellTool);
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
  SaveFirstDataPoint(instance);
  if (InstanceRecord* after = GetInstanceRecord(instance)) {
    after->ToolStatus.Slots.DataPoint = CellDataPoint;
    after->ToolStatus.Slots.Motion = MoveToolElementDynamics;
    after->ToolStatus.Slots.ArrowKeys = MoveToolElementDynamics;
  }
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
  if (builder::MasterKind(instance) == kKindDwg) return NotBuiltResult("DwgDocument::InsertSelectedBlockAt");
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
