// Copy Parallel.
#include "engine/tools/copy_parallel.h"

#include <vector>

#include "engine/core/dgn_format.h"
#include "engine/core/design_writer.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/precision_input.h"
#include "engine/display/element_display.h"
#include "engine/elements/directions.h"
#include "engine/elements/element_attributes.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/selection_set.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/plane_points.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/data_points.h"
#include "engine/tools/extend_tools.h"
#include "engine/tools/polyline_projection.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"

namespace krt {
namespace {

// The chain flags StartCopyParallel clears from ToolElementA; its other flags are kept.
constexpr uint16_t kOperationBits =
    chain_flag::kActiveSymbology | chain_flag::kApplyAngle | chain_flag::kNoOffset;
constexpr int kCopyParallelLocateMode = 7;
constexpr int kCopyParallelPendingId = 1;

ToolState& Tools() { return Engine().tools; }
EditToolState& State() { return Engine().tools.Edit; }

// The cursor point of the dynamics. A typed distance fixes the offset, so while it is set the
// precision-input fields must not move the cursor: only the cursor's side counts.
Point3d ParallelCursorPoint(const ToolEvent& event) {
  if (!PrecisionFieldChecked(kPrecDistance)) return DynamicCursorPoint(event);
  // The pause lasts until the function returns, so it covers the whole cursor calculation below.
  const PrecisionInputPause pause;
  return DynamicCursorPoint(event);
}

// The offset the precision-input window gives: the typed distance when its box is set, else
// the cursor's distance, which the field then shows.
double OffsetDistance(int instance, double cursor_distance) {
  if (!PrecisionInputWindow()) return cursor_distance;
  const WorkingUnits units = FileWorkingUnits(instance);
  // The typed text is read in the file's working units. The field is not written back on this
  // path, so the user's entry stays as typed.
  if (PrecisionFieldChecked(kPrecDistance)) return ParseWorkingUnits(units, PrecisionFieldText(kPrecDistance));
  SetPrecisionFieldText(kPrecDistance, FormatDistance(units, cursor_distance, kDistanceColon));
  return cursor_distance;
}

// The construction line from the pick's foot out to the offset, in colour 0 and line style 1.
void BuildConstructionLine(int instance, const Point3d& foot_view, double direction, double d,
                           ElementChain* chain) {
  Point3d reach;
  PolarPoint2d(foot_view, &reach, direction, d);
  // The polar step works in the plane, so the view depth is copied from the foot to keep the line
  // at one depth in the view.
  reach.z = foot_view.z;
  ElementAttributes a;
  GetActiveElementAttributes(GetInstanceRecord(instance), &a);
  a.Colour = kConstructionColour;
  a.Style = kConstructionStyle;
  // ParallelFoot is already in world coordinates; only the far end was worked out in the view and
  // has to be turned back.
  CreateLineElement(instance, &a, chain, State().ParallelFoot, RotateViewToWorld(instance, reach));
}

// The parallel of the element's outline at the signed offset (positive to the right), one
// point for each vertex. A shape's outline goes round once more to its second vertex, so that
// the corner at its first vertex is mitred like the others; the builder closes it again.
std::vector<Point3d> OffsetOutline(int instance, const TakenElement& e, double offset) {
  const std::vector<Point3d>& v = e.Vertices;
  if (e.Type == element_type::kShape) {
    if (v.size() < 3) return {};
    // A square stored as v0 v1 v2 v3 v0 becomes v0 v1 v2 v3 v0 v1. After the offset, the first and
    // last points are open ends without a mitre and are dropped, which leaves the four corners
    // belonging to v1 v2 v3 v0.
    std::vector<Point3d> round = v;
    round.push_back(v[1]);
    std::vector<Point3d> out(round.size());
    if (OffsetPolyline2d(round.data(), static_cast<int>(round.size()), out.data(), offset) != 0) return {};
    return {out.begin() + 1, out.end() - 1};
  }
  // An open outline is offset in view coordinates, so the distance is measured in the plane of the
  // view, and each result point is turned back to world coordinates.
  std::vector<Point3d> in_view(v.size()), out(v.size());
  for (size_t i = 0; i < v.size(); ++i) in_view[i] = RotateWorldToView(instance, v[i]);
  if (OffsetPolyline2d(in_view.data(), static_cast<int>(in_view.size()), out.data(), offset) != 0) return {};
  for (Point3d& p : out) p = RotateViewToWorld(instance, p);
  return out;
}

// Rebuilds both dynamic elements from the held element and the cursor: the copy in ToolElementA
// and the construction line in ToolElementB. The old pair is hidden before the chains are rebuilt.
// CopyParallelWrite calls this too, so what is written comes from the same calculation as what was
// shown.
int CopyParallelDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  ToolState& t = Tools();
  const EditToolState& s = State();
  HideDynamicElement(&t.ToolElementB);
  HideDynamicElement(&t.ToolElementA);
  if (!s.Taken.Held) return 0;
  const Point3d c = RotateWorldToView(instance, ParallelCursorPoint(event));
  // Cursor and segment ends are all brought into the view, because the side, angle and distance
  // below use only x and y.
  const Point3d a = RotateWorldToView(instance, s.ParallelStart), b = RotateWorldToView(instance, s.ParallelEnd);
  const double angle = VectorAngleDegrees(a.x, a.y, b.x, b.y);
  // Positive on the left of the segment's direction.
  const double side = (a.y - b.y) * c.x + (b.x - a.x) * c.y + (b.y * a.x - a.y * b.x);
  double d = 0, fx = 0, fy = 0, param = 0;
  // Only the distance is used from this call; the construction line starts at the pick's foot, not
  // at the cursor's.
  DistancePointToLine2d(a.x, a.y, b.x, b.y, c.x, c.y, &d, &fx, &fy, &param);
  d = OffsetDistance(instance, d);
  // For a segment from (0,0) to (10,0) and a cursor at (5,3), side is 30, so the construction line
  // points to 90 degrees and the outline offset is -3. With the cursor at (5,-2), side is -20, the
  // direction starts as -90 and the offset is +2. A side of exactly 0 counts as the right.
  double direction = side > 0 ? angle + 90 : angle - 90;
  NormalizeAngle360(&direction);
  BuildConstructionLine(instance, RotateWorldToView(instance, s.ParallelFoot), direction, d, &t.ToolElementB);
  const std::vector<Point3d> copy = OffsetOutline(instance, s.Taken, side > 0 ? -d : d);
  // A failed offset or build leaves the chain's count at 0, which CopyParallelWrite tests before
  // it appends anything.
  if (copy.empty() || BuildLikeElement(instance, s.Taken, copy.data(), static_cast<int>(copy.size()),
                                       &t.ToolElementA) != 0)
    t.ToolElementA.Count = 0;
  ShowDynamicElement(&t.ToolElementA);
  ShowDynamicElement(&t.ToolElementB);
  return 0;
}

// Runs the dynamics once more so that the copy matches the accepted point, then hides both
// elements and empties the motion slot before writing. The copy is drawn normally only once the
// file has taken it. The construction line is never appended.
int CopyParallelWrite(ToolEvent& event) {
  const int instance = event.Instance;
  CopyParallelDynamics(event);
  ToolState& t = Tools();
  HideDynamicElement(&t.ToolElementA);
  HideDynamicElement(&t.ToolElementB);
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) slots->Motion = nullptr;
  EraseTentativePoint(instance);
  bool written = false;
  if (State().Taken.Held && t.ToolElementA.Count > 0) {
    ArmElementAppend();
    written = AppendChainToActiveFile(instance, &t.ToolElementA, 1) > 0;
    if (written) DrawElementNormal(&t.ToolElementA);
  }
  // Letting go of the element before the restart makes any later dynamics call return after
  // hiding, with nothing rebuilt.
  State().Taken.Held = false;
  RestartOrReset(event, StartCopyParallel);
  // A copy the file did not take is not reported done.
  if (written) HostCommandDone(instance, kCopyParallelDone, "");
  return 0;
}

// Moves the tool from identifying to placing: it takes the located element, fixes the picked
// segment and its foot, and swaps in the motion and data-point handlers. If the element cannot be
// taken, the handlers stay as they were.
int CopyParallelFound(ToolEvent& event) {
  const int instance = event.Instance;
  EditToolState& s = State();
  if (!TakeLocatedElement(instance, &s.Taken, &Tools().ToolElementA)) return 0;
  InstanceRecord* r = GetInstanceRecord(instance);
  // Copied before the locks run, so the projection below uses the cursor point as it stood at the
  // pick, whatever the locks do to it.
  const Point3d cursor{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
  // The locks take the point the identify took.
  GiveBackIdentifyPoint(instance);
  ClearDataPoints();
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  const std::vector<Point3d>& v = s.Taken.Vertices;
  PolylineProjection p;
  ProjectPointOnPolyline3d(v.data(), static_cast<int>(v.size()), cursor, kProjectLineFoot, &p);
  s.ParallelFoot = p.Foot;
  // The picked segment runs from vertex Segment to the next one. These two ends set the angle,
  // side and distance for the rest of the operation, even when the cursor moves nearer to another
  // segment of the element.
  s.ParallelStart = v[static_cast<size_t>(p.Segment)];
  s.ParallelEnd = v[static_cast<size_t>(p.Segment) + 1];
  r = GetInstanceRecord(instance);
  r->ToolStatus.Slots.Motion = CopyParallelDynamics;
  r->ToolStatus.Slots.DataPoint = CopyParallelWrite;
  GiveBackIdentifyPoint(instance);
  // Shows the copy at once, without waiting for the first cursor movement.
  CopyParallelDynamics(event);
  return 0;
}

// Gives the start the int-returning form the handler slots take.
int RestartCopyParallel(ToolEvent& event) {
  StartCopyParallel(event);
  return 0;
}

}  // namespace

// Puts the tool back to its first step. The selection, dynamics, data points and held element are
// cleared before the redline check, so a refused start still ends the previous operation but
// installs no handlers here.
void StartCopyParallel(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  if (r->Selection) r->Selection->RemoveAll();
  ArmElementAppend();
  r->CurrentCommand = kCopyParallelDone;
  Tools().ToolInProgress = kToolIdle;
  ResetTool(instance);
  ElementChain& a = Tools().ToolElementA;
  a.Flags = static_cast<uint16_t>(a.Flags & ~kOperationBits);
  HideDynamicElement(&a);
  ClearDataPoints();
  State().Taken.Held = false;
  if (CheckRedlineAllowed(instance) != 0) return;
  r = GetInstanceRecord(instance);
  SetToolCursor(instance, platform::Window(event.Window), kCursorIdentify);
  SetAllLocateTypes(instance, kCopyParallelLocateMode);
  // The clear comes before the three calls that follow, which leave just the types this tool
  // copies: OffsetOutline treats a shape as closed and the other two as open.
  ClearLocateTypes(instance);
  SetLocateType(instance, element_type::kLine);
  SetLocateType(instance, element_type::kLineString);
  SetLocateType(instance, element_type::kShape);
  HostShowCommand(instance, LoadResourceString(kStrCopyParallel));
  // A data point or accept first runs the identify. A found element goes to CopyParallelFound,
  // which replaces DataPoint with the write step; a miss or a restart comes back to
  // StartCopyParallel.
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  slots.DataPoint = StartIdentifyElement;
  slots.Accept = StartIdentifyElement;
  slots.ElementFound = CopyParallelFound;
  slots.ElementNotFound = RestartCopyParallel;
  slots.Restart = RestartCopyParallel;
  HostShowPrompt(instance, LoadResourceString(kStrIdentifyElement));
  SetPendingCommand(instance, kPendingTwoPoints, kCopyParallelPendingId, 0);
  InstallIdentifyHandlers(event);
}

}  // namespace krt
