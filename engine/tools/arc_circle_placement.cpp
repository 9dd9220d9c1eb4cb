/*
 * Runs the arc and circle placements as chains of handlers: a start installs the first-point
 * handler, each further point handler takes its place in the DataPoint slot, and the last one
 * writes the element and then restarts or ends the tool. The given points collect in a shared list
 * that the builders read, so a handler adds its point before it builds. The motion handlers add
 * the cursor as a provisional last point, build, and drop it again. Arcs and circles share the
 * tools' first element, and the arc method is kept in the tool state, where each later step reads
 * it.
 */
#include "engine/tools/arc_circle_placement.h"

#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/display/element_display.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/element_chain.h"
#include "engine/tools/data_points.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"

namespace krt {
namespace {

constexpr int kArcByEdgeCommand = 32815;
constexpr int kArcByRadiusCommand = 2;
constexpr int kPlaceCircleCommand = 8;

void Prompt(int instance, int id) { ShowToolPrompt(instance, id); }

// Null when the instance has no record, so callers test the result before they install a handler.
ToolHandlerSlots* SlotsOf(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  return r ? &r->ToolStatus.Slots : nullptr;
}

// The method stored by the start outlives it: the prompts, the restart and the build of later
// points all follow from this one value.
bool ByRadius() { return Engine().tools.ArcPlacementMethod == kByCentre; }

ToolHandler ArcStart() { return ByRadius() ? StartPlaceArcByRadius : StartPlaceArcByEdge; }

// An arc build can fill three elements, so all three are hidden before the next build overwrites
// them.
void HideArcChains() {
  ToolState& tools = Engine().tools;
  HideDynamicElement(&tools.ToolElementA);
  HideDynamicElement(&tools.ToolElementB);
  HideDynamicElement(&tools.ToolElementC);
}

// The builder also receives the second and third tool elements, which ArcDynamics shows when they
// come back filled. Call HideArcChains first, as both callers do.
int BuildArc(int instance, ElementChain* arc) {
  ToolState& tools = Engine().tools;
  return CreateArcFromDataPoints(instance, tools.ArcPlacementMethod, arc, &tools.ToolElementB,
                                 &tools.ToolElementC);
}

// Gives the circle builder the two-argument shape that ShowRubberBand and WriteToolElement call.
int BuildCircle(int instance, ElementChain* circle) { return CreateCircleElement(instance, nullptr, circle); }

int StartArc(ToolEvent& event, int method, int command_text, int pending_id, ToolHandler start) {
  Engine().tools.ArcPlacementMethod = method;
  const int rc = StartPlacement(event, {command_text, kStrGiveFirstEdgePoint, ArcFirstPoint, start,
                                        kPendingThreePoints, pending_id});
  // Only an accepted start moves the cursor point; a refusal code goes back to the caller with
  // nothing more done.
  if (rc == 0) SetCursorPointAndCollectViews(event.Instance, event.X, event.Y);
  return rc;
}

}  // namespace

void ShowToolPrompt(int instance, int id) { HostShowPrompt(instance, LoadResourceString(id)); }

// Swaps two slots that StartPlacement left otherwise: Reset now begins the same placement again,
// and Restart now holds the dynamics instead of the start. Without an instance record nothing
// changes, not even the progress flag.
void TakeFirstPoint(ToolEvent& event, ToolHandler start, ToolHandler dynamics) {
  ToolHandlerSlots* slots = SlotsOf(event.Instance);
  if (!slots) return;
  slots->Reset = start;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  slots->Restart = dynamics;
  SetToolCursor(event.Instance, platform::Window(event.Window), kCursorDynamics);
}

int StartPlacement(ToolEvent& event, const PlacementStart& start) {
  const int instance = event.Instance;
  ResetTool(instance);
  HideDynamicElement(&Engine().tools.ToolElementA);
  ClearDataPoints();
  // The gate is asked after the reset and the clearing, so a refused start has still ended the
  // previous tool and dropped its points.
  if (int refused = CheckRedlineAllowed(instance); refused != 0) return refused;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kRedlineRefused;
  SetToolCursor(instance, platform::Window(event.Window), kCursorPlacement);
  HostShowCommand(instance, LoadResourceString(start.command_text));
  Prompt(instance, start.first_prompt);
  r->ToolStatus.Slots.DataPoint = start.first_point;
  r->ToolStatus.Slots.Restart = start.start;
  InstallDefaultToolHandlers(event);
  SetPendingCommand(instance, start.pending_kind, start.pending_id, 0);
  return 0;
}

int ShowRubberBand(ToolEvent& event, const PlacementBuilder& build) {
  ElementChain& element = Engine().tools.ToolElementA;
  // The old band is hidden while the chain still holds the shape that was drawn; the build below
  // replaces it.
  HideDynamicElement(&element);
  ApplyPointKeepTentative(event.Instance, event.X, event.Y);
  // The result is kept instead of returned at once, because the provisional point must be dropped
  // after a failed build too. Otherwise each pointer move would leave one more point in the list.
  const bool built = build(event.Instance, &element) == 0;
  DropLastDataPoint();
  if (built && element.Count > 0) ShowDynamicElement(&element);
  return 0;
}

bool WriteToolElement(int instance, const PlacementBuilder& build) {
  ElementChain& element = Engine().tools.ToolElementA;
  ArmElementAppend();
  // The build reads the points already in the list, so the last point has to be applied before
  // this method is called.
  if (build(instance, &element) != 0) return false;
  if (!AppendedToActiveFile(instance, &element))
    return false;
  DrawElementNormal(&element);
  return true;
}

void FinishPlacement(ToolEvent& event, ToolHandler start, bool written, int done_code) {
  // A repeat runs the whole start again, which resets the tool and clears the points. The
  // completion code follows, so the host hears of it when the next placement is already waiting.
  if (Engine().tools.PlaceRepeatMode) start(event);
  else ResetTool(event.Instance);
  // An element the file did not take is neither drawn nor reported done.
  if (written) HostCommandDone(event.Instance, done_code, "");
}

int StartPlaceArcByEdge(ToolEvent& event) {
  return StartArc(event, kByEdge, kStrArcByEdge, kArcByEdgeCommand, StartPlaceArcByEdge);
}

int StartPlaceArcByRadius(ToolEvent& event) {
  return StartArc(event, kByCentre, kStrArcByRadius, kArcByRadiusCommand, StartPlaceArcByRadius);
}

// By edge the three points are first edge, interior and last edge; by radius they are first edge,
// origin and last arc point. Only the prompts and the builder's method differ up to the last
// point.
int ArcFirstPoint(ToolEvent& event) {
  const int instance = event.Instance;
  TakeFirstPoint(event, ArcStart(), ArcDynamics);
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  Prompt(instance, ByRadius() ? kStrGiveOriginPoint : kStrGiveInteriorEdgePoint);
  if (ToolHandlerSlots* slots = SlotsOf(instance)) {
    slots->DataPoint = ArcSecondPoint;
    // Motion is installed only now, since a band needs one given point beside the cursor.
    slots->Motion = ArcDynamics;
  }
  return 0;
}

int ArcSecondPoint(ToolEvent& event) {
  const int instance = event.Instance;
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  Prompt(instance, ByRadius() ? kStrGiveLastArcPoint : kStrGiveLastEdgePoint);
  if (ToolHandlerSlots* slots = SlotsOf(instance)) slots->DataPoint = ArcLastPoint;
  return 0;
}

int ArcLastPoint(ToolEvent& event) {
  const int instance = event.Instance;
  // Both branches add the last point and hide the three chains before the write rebuilds the arc;
  // they differ in how the point is applied.
  if (ByRadius()) {
    ApplyPrecisionInputLocks(instance, event.X, event.Y);
    HideArcChains();
  } else {
    HideDynamicElement(&Engine().tools.ToolElementA);
    ApplyPointWithoutMotion(instance, event.X, event.Y);
    HideArcChains();
  }
  const bool written = WriteToolElement(instance, BuildArc);
  FinishPlacement(event, ArcStart(), written, kArcDone);
  return 0;
}

int ArcDynamics(ToolEvent& event) {
  ToolState& tools = Engine().tools;
  HideArcChains();
  ApplyPointKeepTentative(event.Instance, event.X, event.Y);
  // The result is not tested: the counts below decide what is shown, and the point is dropped
  // either way. After one given point the builder sees two, after two it sees three.
  BuildArc(event.Instance, &tools.ToolElementA);
  DropLastDataPoint();
  for (ElementChain* chain : {&tools.ToolElementA, &tools.ToolElementB, &tools.ToolElementC})
    if (chain->Count > 0) ShowDynamicElement(chain);
  return 0;
}

int StartPlaceCircle(ToolEvent& event) {
  return StartPlacement(event, {kStrPlaceCircle, kStrGiveCenterPoint, CircleCentrePoint, StartPlaceCircle,
                                kPendingTwoPoints, kPlaceCircleCommand});
}

int CircleCentrePoint(ToolEvent& event) {
  const int instance = event.Instance;
  TakeFirstPoint(event, StartPlaceCircle, CircleDynamics);
  // The centre enters the list before the band is drawn, so CircleDynamics builds from the centre
  // plus the cursor and leaves the centre alone in the list.
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  Prompt(instance, kStrGivePointOnEdge);
  if (ToolHandlerSlots* slots = SlotsOf(instance)) {
    slots->DataPoint = CircleEdgePoint;
    slots->Motion = CircleDynamics;
  }
  // The rubber band shows at once, before the pointer moves.
  CircleDynamics(event);
  return 0;
}

int CircleEdgePoint(ToolEvent& event) {
  const int instance = event.Instance;
  // Hides the band before the write builds the final circle in the same element.
  HideDynamicElement(&Engine().tools.ToolElementA);
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  const bool written = WriteToolElement(instance, BuildCircle);
  FinishPlacement(event, StartPlaceCircle, written, kCircleDone);
  return 0;
}

int CircleDynamics(ToolEvent& event) { return ShowRubberBand(event, BuildCircle); }

}  // namespace krt
