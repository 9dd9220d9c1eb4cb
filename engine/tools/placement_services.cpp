/*
 * Places elements from points given by the caller instead of the cursor. Each placement wraps an
 * element builder in a callback and hands it to PlaceBuilt, which checks the gate, lends the
 * callback the shared chain ToolElementA, and appends and draws the result. Points reach a builder
 * either through the engine's data points, which PlaceBuilt fills, or captured in the callback
 * while the data points stay empty. Data points are shared with the interactive tools, so
 * PlaceBuilt puts the earlier ones back after the build.
 */
#include "engine/tools/placement_services.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/core/design_writer.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/display/element_display.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/text_builders.h"
#include "engine/tools/data_points.h"
#include "engine/tools/text_services.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"

namespace krt {
namespace {

// These two types select what CreateComplexChainOrShape makes; the two complex placements differ
// in nothing else.
constexpr int kComplexChainType = 12;
constexpr int kComplexShapeType = 14;

}  // namespace

// The callback runs before this function returns, so callers may capture their arguments by
// reference or as bare pointers. A count of 0 allows null points and leaves the data points empty
// for the build.
int PlaceBuilt(int instance, const Point3d* points, int count, const PlacementBuilder& build,
               int done_code) {
  ToolState& tools = Engine().tools;
  ElementChain& element = tools.ToolElementA;
  // The build below overwrites this chain, so a running tool's rubber band has to be hidden while
  // the chain still describes it.
  HideDynamicElement(&element);
  if (CheckRedlineAllowed(instance) != 0) return kPlacementRefused;
  // Copied before the clearing and moved back after the write, on success and failure alike. A
  // return placed between the two would lose the running tool's points.
  DataPointBuffer kept = tools.DataPoints;
  CollectFileViews(instance);
  ClearDataPoints();
  for (int i = 0; i < count; ++i) AddDataPoint(instance, points[i]);
  int rc = build(instance, &element);
  // A builder passes the write gate's refusal on as a positive code.
  if (rc > 0) rc = kPlacementRefused;
  if (rc == 0) {
    // Armed only for a built element, so no later append inherits the permission.
    ArmElementAppend();
    // The append may fail although the build succeeded; the code set here then stops the element
    // from being drawn or reported.
    if (!AppendedToActiveFile(instance, &element))
      rc = kPlacementNotWritten;
  }
  tools.DataPoints = std::move(kept);
  if (rc != 0) return rc;
  DrawElementNormal(&element);
  if (done_code != 0) HostCommandDone(instance, done_code, "");
  return 0;
}

// The method is read from the tool state when the build runs, so the same three points can give
// another arc after a different arc tool was used.
int PlaceArcByPoints(int instance, const Point3d points[3]) {
  return PlaceBuilt(instance, points, 3, [](int i, ElementChain* arc) {
    ToolState& tools = Engine().tools;
    return CreateArcFromDataPoints(i, tools.ArcPlacementMethod, arc, &tools.ToolElementB, &tools.ToolElementC);
  }, 0);
}

int PlaceCircleByPoints(int instance, const Point3d& centre, const Point3d& edge) {
  const Point3d points[2] = {centre, edge};
  return PlaceBuilt(instance, points, 2,
                             [](int i, ElementChain* circle) { return CreateCircleElement(i, nullptr, circle); },
                             kCircleDone);
}

// The method is fixed to kByEdge here, whereas the arc placement follows the last tool.
// ToolElementB and ToolElementC are handed to the builder as further chains and belong to the
// shared tool state too.
int PlaceEllipseByPoints(int instance, const Point3d points[3]) {
  return PlaceBuilt(instance, points, 3, [](int i, ElementChain* ellipse) {
    ToolState& tools = Engine().tools;
    return CreateEllipseFromDataPoints(i, nullptr, kByEdge, ellipse, &tools.ToolElementB, &tools.ToolElementC);
  }, kEllipseDone);
}

int PlaceIrregularShapeByPoints(int instance, int count, const Point3d* points) {
  return PlaceBuilt(instance, points, count,
                             [](int i, ElementChain* shape) { return CreateShapeFromDataPoints(i, nullptr, shape); }, 0);
}

int PlaceBlockShapeByPoints(int instance, const Point3d& first, const Point3d& second) {
  const Point3d corners[2] = {first, second};
  return PlaceBuilt(instance, corners, 2,
                             [](int i, ElementChain* block) { return CreateBlockFromDataPoints(i, block); }, 0);
}

// The points go straight to the builder, not through the data points. The callback copies only the
// pointer, so the caller's array has to stay alive until the call returns, and no longer.
int PlaceLinestringByPoints(int instance, int count, const Point3d* points) {
  return PlaceBuilt(instance, nullptr, 0, [=](int i, ElementChain* strings) {
    return CreateLineStringElements(i, nullptr, strings, points, count);
  }, 0);
}

int PlaceCurveByPoints(int instance, int count, const Point3d* points) {
  return PlaceBuilt(instance, nullptr, 0, [=](int i, ElementChain* curve) {
    return CreateCurveElement(i, nullptr, curve, points, count);
  }, 0);
}

int PlaceComplexChainByPoints(int instance, int count, const Point3d* points) {
  return PlaceBuilt(instance, nullptr, 0, [=](int i, ElementChain* chain) {
    return CreateComplexChainOrShape(i, kComplexChainType, nullptr, chain, points, count);
  }, 0);
}

int PlaceComplexShapeByPoints(int instance, int count, const Point3d* points) {
  return PlaceBuilt(instance, nullptr, 0, [=](int i, ElementChain* shape) {
    return CreateComplexChainOrShape(i, kComplexShapeType, nullptr, shape, points, count);
  }, 0);
}

// The origin is also the one data point: the 3D builders place at the first data point.
int PlaceTextByPoint(int instance, const Point3d& origin, std::string_view text) {
  // A string_view need not end in a null character, but the builder takes a C string, so the text
  // is copied first.
  const std::string characters(text);
  return PlaceBuilt(instance, &origin, 1, [&](int i, ElementChain* element) {
    return CreateTextElement(i, 0, origin, nullptr, characters.c_str(), element);
  }, 0);
}

int PlaceTextNodeByPoint(int instance, const Point3d& origin, std::string_view text) {
  // Lines of its own: a running text tool keeps the lines it follows the cursor with.
  std::vector<std::string> lines;
  // The pointers are collected only once the list of lines is complete. A line added later could
  // move the strings in memory and leave earlier pointers dangling.
  SplitTextIntoLines(&lines, text);
  std::vector<const char*> pointers;
  for (const std::string& line : lines) pointers.push_back(line.c_str());
  return PlaceBuilt(instance, &origin, 1, [&](int i, ElementChain* node) {
    return CreateTextNodeElement(i, origin, nullptr, pointers.data(), static_cast<int>(pointers.size()), node);
  }, 0);
}

}  // namespace krt
