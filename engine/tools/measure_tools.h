// The measure commands: a polyline's running length, a polygon's running area, the length or
// area and perimeter of an identified element, and the direction of its segment at the pick.
// Their starts are in command_starts.h.
#pragma once

#include "engine/tools/tool_engine.h"

namespace krt {

// String ids of the measure commands' texts.
inline constexpr int kStrElementTypeNotSupported = 88;
inline constexpr int kStrMeasureElementName = 303;
inline constexpr int kStrMeasureAngleName = 305;
inline constexpr int kStrDistanceLabel = 1117;
inline constexpr int kStrDynamicLabel = 1118;
inline constexpr int kStrAreaLabel = 1119;
inline constexpr int kStrAreaSeparator = 1120;
inline constexpr int kStrMeasureAreaName = 1199;
inline constexpr int kStrMeasureDistanceName = 11102;

// Shows the measure of the file's current element: "Distance is " and its length, "A=" and
// " P=" with the area and perimeter of a closed element, or "Element Type not Supported".
// 0, or the code of CurrentElement::CheckValid or of its stroke.
int MeasureElement(ToolEvent& event);

}  // namespace krt
