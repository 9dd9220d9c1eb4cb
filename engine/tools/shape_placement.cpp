#include "engine/tools/shape_placement.h"

#include "engine/core/engine_state.h"
#include "engine/display/element_display.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/tools/arc_circle_placement.h"
#include "engine/tools/data_points.h"
#include "engine/tools/linestring_placement.h"
#include "engine/tools/place_line.h"
#include "engine/tools/view_tools.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/tool_state.h"

namespace krt {
namespace {

constexpr int kPlaceEllipseCommand = 32814;
constexpr int kIrregularShapeCommand = 32811;
constexpr int kPlaceShapeCommand = 7;

ElementChain& ToolChain() { return Engine().tools.ToolElementA; }

void ShowIfBuilt(ElementChain* chain) {
  if (chain->Count > 0) ShowDynamicElement(chain);
}

// The ellipse with its two construction lines, as the points allow.
int BuildEllipse(int instance, ElementChain* ellipse) {
  ToolState& tools = Engine().tools;
  return CreateEllipseFromDataPoints(instance, nullptr, kByEdge, ellipse, &tools.ToolElementB, &tools.ToolElementC);
}

void HideEllipseChains() {
  ToolState& tools = Engine().tools;
  for (ElementChain* chain : {&tools.ToolElementA, &tools.ToolElementB, &tools.ToolElementC})
    HideDynamicElement(chain);
}

int BuildShape(int instance, ElementChain* shape) { return CreateShapeFromDataPoints(instance, nullptr, shape); }

int BuildBlock(int instance, ElementChain* block) { return CreateBlockFromDataPoints(instance, block); }

void SetSlots(int instance, ToolHandler data_point, ToolHandler motion) {
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) {
    slots->DataPoint = data_point;
    if (motion) slots->Motion = motion;
  }
}

// A vertex of the irregular shape; the rubber band runs once at the point.
void TakeShapeVertex(ToolEvent& event) {
  const int instance = event.Instance;
  ElementChain& shape = ToolChain();
  HideDynamicElement(&shape);
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  BuildShape(instance, &shape);
  ShowToolPrompt(instance, kStrGiveNextDataPoint);
  ShowIfBuilt(&shape);
}

}  // namespace

// ---- Place Ellipse ---------------------------------------------------------------------------

int StartPlaceEllipse(ToolEvent& event) {
  const int rc = StartPlacement(event, {kStrPlaceEllipse, kStrGiveFirstEllipsePoint, EllipseFirstPoint,
                                        StartPlaceEllipse, kPendingThreePoints, kPlaceEllipseCommand});
  if (rc == 0) SetCursorPointAndCollectViews(event.Instance, event.X, event.Y);
  return rc;
}

int EllipseFirstPoint(ToolEvent& event) {
  const int instance = event.Instance;
  TakeFirstPoint(event, StartPlaceEllipse, EllipseDynamics);
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  ShowToolPrompt(instance, kStrGiveSecondEllipsePoint);
  SetSlots(instance, EllipseSecondPoint, EllipseDynamics);
  return 0;
}

int EllipseSecondPoint(ToolEvent& event) {
  const int instance = event.Instance;
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  ShowToolPrompt(instance, kStrGiveLastEllipsePoint);
  SetSlots(instance, EllipseLastPoint, nullptr);
  return 0;
}

int EllipseLastPoint(ToolEvent& event) {
  HideEllipseChains();
  ApplyPrecisionInputLocks(event.Instance, event.X, event.Y);
  const bool written = WriteToolElement(event.Instance, BuildEllipse);
  HideEllipseChains();
  FinishPlacement(event, StartPlaceEllipse, written, kEllipseDone);
  return 0;
}

int EllipseDynamics(ToolEvent& event) {
  ToolState& tools = Engine().tools;
  HideEllipseChains();
  ApplyPointKeepTentative(event.Instance, event.X, event.Y);
  BuildEllipse(event.Instance, &tools.ToolElementA);
  DropLastDataPoint();
  for (ElementChain* chain : {&tools.ToolElementA, &tools.ToolElementB, &tools.ToolElementC}) ShowIfBuilt(chain);
  return 0;
}

// ---- Place Irregular Shape -------------------------------------------------------------------

int StartPlaceIrregularShape(ToolEvent& event) {
  return StartPlacement(event, {kStrPlaceIrregularShape, kStrGiveFirstPoint, ShapeFirstPoint,
                                StartPlaceIrregularShape, kPendingOpenEnded, kIrregularShapeCommand});
}

int ShapeFirstPoint(ToolEvent& event) {
  TakeFirstPoint(event, StartPlaceIrregularShape, ShapeDynamics);
  TakeShapeVertex(event);
  // Until the second point the rubber band is an open line string.
  SetSlots(event.Instance, ShapeNextPoint, LinestringDynamics);
  ShapeDynamics(event);
  return 0;
}

int ShapeNextPoint(ToolEvent& event) {
  const int instance = event.Instance;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) slots->Restart = ShapeDynamics;
  TakeShapeVertex(event);
  SetSlots(instance, ShapeNextPoint, ShapeDynamics);
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) slots->Reset = ShapeFinish;
  ShapeDynamics(event);
  return 0;
}

int ShapeDynamics(ToolEvent& event) { return ShowRubberBand(event, BuildShape); }

int ShapeFinish(ToolEvent& event) {
  const int points = GetDataPointCount();
  HideDynamicElement(&ToolChain());
  const bool outline = points > 2;
  const bool written = outline && WriteToolElement(event.Instance, BuildShape);
  // Too few points write nothing and still complete; a shape the file refused does not.
  FinishPlacement(event, StartPlaceIrregularShape, written || !outline, kIrregularShapeDone);
  return 0;
}

// ---- Place Shape (a block) -------------------------------------------------------------------

int StartPlaceShape(ToolEvent& event) {
  return StartPlacement(event, {kStrPlaceShape, kStrGiveFirstCornerPoint, BlockFirstCorner, StartPlaceShape,
                                kPendingTwoPoints, kPlaceShapeCommand});
}

int BlockFirstCorner(ToolEvent& event) {
  const int instance = event.Instance;
  TakeFirstPoint(event, StartPlaceShape, BlockDynamics);
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  ShowToolPrompt(instance, kStrGiveOtherCornerPoint);
  SetSlots(instance, BlockOtherCorner, BlockDynamics);
  return 0;
}

int BlockOtherCorner(ToolEvent& event) {
  HideDynamicElement(&ToolChain());
  ApplyPrecisionInputLocks(event.Instance, event.X, event.Y);
  const bool written = WriteToolElement(event.Instance, BuildBlock);
  FinishPlacement(event, StartPlaceShape, written, kBlockShapeDone);
  return 0;
}

int BlockDynamics(ToolEvent& event) { return ShowRubberBand(event, BuildBlock); }

}  // namespace krt
