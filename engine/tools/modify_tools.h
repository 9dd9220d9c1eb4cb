// Modify Element: one located line, line string, shape, ellipse or arc is changed under the cursor
// (a vertex dragged with its right-angled corners kept, an ellipse's axis, a circle's radius, an
// arc's end or radius) and written back in its place. The start is declared with the other
// commands (command_starts.h).
#pragma once

#include "engine/geometry/geometry_types.h"

namespace krt {

struct ToolEvent;

inline constexpr int kStrModifyElement = 11133;
inline constexpr int kModifyLocateCommand = 6;
inline constexpr int kModifyDone = 79;
// The pending command of the tool: id 1, two points, mode 2.
inline constexpr int kModifyPendingId = 1;
inline constexpr int kModifyPendingMode = 2;

// The modes of an arc (which end moves, or the radius) and of an ellipse (which axis, or both
// for a circle).
inline constexpr int kModifyArcStart = 1, kModifyArcRadius = 2, kModifyArcEnd = 3;
inline constexpr int kModifyPrimaryAxis = 1, kModifySecondaryAxis = 2, kModifyCircle = 3;

// The auxiliary neighbour of an open element's end vertex lies this far out, square to the end
// segment, so that the vertex next to the end keeps that segment's direction.
inline constexpr double kAuxiliaryNeighbourDistance = 100.0;

// The element-found slot: the located element taken up for changing; the dynamics and the write
// installed.
int ModifyElementFound(ToolEvent& event);
// The element-not-found slot: the element shown as stored again, the tool from its start.
int ModifyElementNotFound(ToolEvent& event);
int ModifyDynamics(ToolEvent& event);
// The accepting data point: the changed element in the place of the old one, one undo record.
int WriteModifiedElement(ToolEvent& event);

// The corner test of the vertex dragging: true when each of the three corners of the five
// neighbour points (at points 1, 2 and 3) lies strictly between 89 and 91 degrees.
bool CornersAreRight(const Point3d neighbours[5]);

}  // namespace krt
