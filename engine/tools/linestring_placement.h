// The open multi-vertex placements (Place Linestring, Place Curve, Place Stream Line String) and
// Create Complex Chain and Create Complex Shape, which join identified lines, line strings,
// curves and arcs end to end into one complex element and delete what they were made from.
#pragma once

#include "engine/tools/tool_engine.h"

namespace krt {

inline constexpr int kLinestringDone = 4;
inline constexpr int kCurveDone = 111;
inline constexpr int kStrPlaceLinestring = 11132;
inline constexpr int kStrPlaceCurve = 1070;
inline constexpr int kStrPlaceStreamLinestring = 11150;
inline constexpr int kStrGiveDataPoint = 29;
inline constexpr int kStrGiveNextDataPoint = 14;
inline constexpr int kStrCreateComplexChain = 3010;
inline constexpr int kStrCreateComplexShape = 3011;
inline constexpr int kStrIdentifyFirstElement = 3012;
inline constexpr int kStrCreatedSuccessfully = 3016;
inline constexpr int kStrCreateFailed = 3018;
inline constexpr int kStrEndPointsDoNotConnect = 3019;
// How many elements one complex element is made from.
inline constexpr int kMaxComplexComponents = 100;
// End points closer than this in x and in y connect.
inline constexpr double kComplexConnectTolerance = 2.0;

int StartPlaceLinestring(ToolEvent& event);
int LinestringPoint(ToolEvent& event);
int LinestringDynamics(ToolEvent& event);
int LinestringFinish(ToolEvent& event);

int StartPlaceCurve(ToolEvent& event);
int CurvePoint(ToolEvent& event);
int CurveDynamics(ToolEvent& event);
int CurveFinish(ToolEvent& event);

// Every move adds the cursor as a vertex, unless it lies closer to the last one than the
// file's active stream delta.
int StartPlaceStreamLinestring(ToolEvent& event);
int StreamPoint(ToolEvent& event);
int StreamDynamics(ToolEvent& event);
int StreamFinish(ToolEvent& event);

int StartCreateComplexChain(ToolEvent& event);
int StartCreateComplexShape(ToolEvent& event);
// The accept of an identified element: it joins the chain when it touches its free end.
int AddComplexComponent(ToolEvent& event);
// A click that identifies nothing: the complex element is written and its components deleted.
int FinishComplexElement(ToolEvent& event);

}  // namespace krt
