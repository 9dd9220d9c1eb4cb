// Place Cell and Place Point Cell: the active cell of the attached library follows the cursor
// and each data point writes a copy of it.
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ToolEvent;

inline constexpr int kStrGiveCellLocation = 28;
inline constexpr int kStrNoCellLibrary = 72;
inline constexpr int kStrNoActiveCell = 73;
inline constexpr int kStrPlaceCell = 11129;
inline constexpr int kStrPlacePointCell = 11131;
inline constexpr int kStrNoActiveBlock = 355;
inline constexpr int kStrDefineBlockLocation = 412;
inline constexpr int kStrPlaceBlock = 13267;
inline constexpr int kPlaceCellDone = 2, kPlacePointCellDone = 1;
inline constexpr int kPlaceCellRefused = -32;

// Loads the active cell into the tools' first element; an error leaves it empty. 0 when loaded.
int PrepareActiveCell(int instance, int point_cell);
int StartPlaceCellTool(ToolEvent& event);
int StartPlacePointCellTool(ToolEvent& event);
// Place Cell in a drawing: the selected block follows the cursor. -1 without a selected block,
// when the tool does not start.
int StartPlaceBlockTool(ToolEvent& event);
int PlaceBlockDynamics(ToolEvent& event);
int CellDynamics(ToolEvent& event);
int CellDataPoint(ToolEvent& event);
// Drags the tools' first element from the anchor to the cursor.
int MoveToolElementDynamics(ToolEvent& event);
// Writes the active cell at the point: 0, or kPlaceCellRefused when the file is not writable;
// in a drawing the block insert's result, with shared cells on the shared placement's.
int PlaceCellByPoint(int instance, const Point3d& origin, int point_cell);
int SetActiveCell(int instance, const char* name);

}  // namespace krt
