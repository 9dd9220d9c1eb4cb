// The interactive arc and circle placements (Arc by Edge, Arc by Radius, Place Circle) and the
// steps every placement tool shares: the start, the write of the finished element and the
// restart or end that follows it.
#pragma once

#include "engine/tools/placement_services.h"
#include "engine/tools/tool_engine.h"

namespace krt {

inline constexpr int kArcDone = 16;
inline constexpr int kStrArcByEdge = 11116;
inline constexpr int kStrArcByRadius = 11117;
inline constexpr int kStrPlaceCircle = 11118;
inline constexpr int kStrGiveFirstEdgePoint = 35;
inline constexpr int kStrGiveInteriorEdgePoint = 33;
inline constexpr int kStrGiveLastEdgePoint = 34;
inline constexpr int kStrGiveOriginPoint = 38;
inline constexpr int kStrGiveLastArcPoint = 36;
inline constexpr int kStrGiveCenterPoint = 40;
inline constexpr int kStrGivePointOnEdge = 15;

// What a placement tool's start names: its command text, first prompt, first-point handler,
// itself (the restart) and its pending command.
struct PlacementStart {
  int command_text;
  int first_prompt;
  ToolHandler first_point;
  ToolHandler start;
  int pending_kind;
  int pending_id;
};
// The shared start: the redline gate's refusal unchanged, else 0 with the tool waiting for its
// first point.
int StartPlacement(ToolEvent& event, const PlacementStart& start);
// The prompt of the string id.
void ShowToolPrompt(int instance, int id);
// The first point of a placement: a reset starts over, a view command resumes the dynamics and
// the tool counts as in progress.
void TakeFirstPoint(ToolEvent& event, ToolHandler start, ToolHandler dynamics);
// The rubber band of a placement that builds the tools' first element alone: the element hidden,
// the cursor added as the last point, the element built, the point dropped, the element shown.
int ShowRubberBand(ToolEvent& event, const PlacementBuilder& build);
// Arms the append, builds the tools' first element and appends it with an undo record; true when
// the file took it (it is then drawn in every view of the file).
bool WriteToolElement(int instance, const PlacementBuilder& build);
// After the last point: the start again in repeat mode, else the tool ends; the completion code
// is reported only for a written element.
void FinishPlacement(ToolEvent& event, ToolHandler start, bool written, int done_code);

int StartPlaceArcByEdge(ToolEvent& event);
int StartPlaceArcByRadius(ToolEvent& event);
int StartPlaceCircle(ToolEvent& event);
int ArcFirstPoint(ToolEvent& event);
int ArcSecondPoint(ToolEvent& event);
int ArcLastPoint(ToolEvent& event);
int ArcDynamics(ToolEvent& event);
int CircleCentrePoint(ToolEvent& event);
int CircleEdgePoint(ToolEvent& event);
int CircleDynamics(ToolEvent& event);

}  // namespace krt
