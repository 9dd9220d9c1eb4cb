// The placements that close an area: Place Ellipse (centre, axis end, a point on it), Place
// Irregular Shape (any number of vertices, finished by a reset) and Place Shape (a block from
// two corners, aligned with the view).
#pragma once

#include "engine/tools/tool_engine.h"

namespace krt {

inline constexpr int kIrregularShapeDone = 5;
inline constexpr int kBlockShapeDone = 6;
inline constexpr int kStrPlaceEllipse = 11124;
inline constexpr int kStrPlaceIrregularShape = 11125;
inline constexpr int kStrPlaceShape = 11126;
inline constexpr int kStrGiveFirstEllipsePoint = 41;
inline constexpr int kStrGiveSecondEllipsePoint = 42;
inline constexpr int kStrGiveLastEllipsePoint = 43;
inline constexpr int kStrGiveFirstCornerPoint = 24;

int StartPlaceEllipse(ToolEvent& event);
int EllipseFirstPoint(ToolEvent& event);
int EllipseSecondPoint(ToolEvent& event);
int EllipseLastPoint(ToolEvent& event);
int EllipseDynamics(ToolEvent& event);

int StartPlaceIrregularShape(ToolEvent& event);
int ShapeFirstPoint(ToolEvent& event);
int ShapeNextPoint(ToolEvent& event);
int ShapeDynamics(ToolEvent& event);
// The reset after two points or more: more than two are written.
int ShapeFinish(ToolEvent& event);

int StartPlaceShape(ToolEvent& event);
int BlockFirstCorner(ToolEvent& event);
int BlockOtherCorner(ToolEvent& event);
int BlockDynamics(ToolEvent& event);

}  // namespace krt
