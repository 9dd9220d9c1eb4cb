/*
 * Runs four interactive measures: distance along entered points, the area they enclose, the size
 * of a located element, and the direction of one of its segments. Each is a set of handlers placed
 * in the instance's tool slots, and handlers swap one another in as points arrive. Distance and
 * area collect points in the shared data point buffer and drag a rubber band through them. Element
 * and angle go through the identify cycle instead and work on the stroked points of the located
 * element. A band must be hidden before its chain is rebuilt, as XOR removes only an identical
 * image.
 */
#include "engine/tools/measure_tools.h"

#include <string>

#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/core/string_table.h"
#include "engine/core/view_switches.h"
#include "engine/core/working_units.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/elements/current_element.h"
#include "engine/elements/directions.h"
#include "engine/elements/line_builders.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/angle_text.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/data_points.h"
#include "engine/tools/polyline_projection.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/view_operations.h"

namespace krt {

namespace {

constexpr int kMeasureDistanceCommand = 301;
constexpr int kMeasureAreaCommand = 302;
constexpr int kStrGiveFirstDataPoint = 13;
constexpr int kStrGiveNextDataPoint = 14;
// Every locatable type: the element measure and the angle take any element.
constexpr int kMeasureLocateMode = 7;
// The stroke step of the element queries.
constexpr double kMeasureStrokeStep = -4;

constexpr char kDistanceIsText[] = "Distance is ";
constexpr char kAreaText[] = "A=";
constexpr char kPerimeterText[] = " P=";
constexpr char kAngleIsText[] = "angle is ";

// ToolElementA is shared: the manipulation tools read their picked-up element into the same chain,
// so nothing here may count on its content outliving a switch to another tool.
ElementChain& MeasureChain() { return Engine().tools.ToolElementA; }

// The rubber band is drawn by XOR in the dynamics colour: only the same colour takes it away.
void ShowBand(int instance) {
  DisplayParams dynamics;
  GetDynamicsDisplayParams(instance, &dynamics);
  ShowDynamicElementWith(&MeasureChain(), &dynamics);
}
void HideBand(int instance) {
  DisplayParams dynamics;
  GetDynamicsDisplayParams(instance, &dynamics);
  HideDynamicElementWith(&MeasureChain(), &dynamics);
}
ToolHandlerSlots* Slots(int instance) { return GetToolHandlerSlots(instance); }
std::string Text(int id) { return LoadResourceString(id); }

std::string Distance(int instance, double uors) {
  return FormatDistance(FileWorkingUnits(instance), uors, kDistanceLabelled);
}
std::string Area(int instance, double square_uors) {
  // Square units need the conversion twice. One is done here, so with 1000 uors to the master unit
  // 6,000,000 square uors go on as 6000, and the area mode of FormatDistance deals with what is
  // left.
  return FormatDistance(FileWorkingUnits(instance), UorsToMasterUnits(instance, square_uors),
                        kDistanceArea);
}

double DataPointLength() {
  const DataPointBuffer& b = Engine().tools.DataPoints;
  // Count gives the number of points in use. The sum runs along the points in order, with no
  // segment back to the first.
  return PolylineLength2d(b.Points.data(), b.Count);
}

// The start every measure command shares: the tool reset, its chain hidden and its points
// emptied, its cursor, name and first prompt.
ToolHandlerSlots* BeginMeasure(ToolEvent& event, int cursor, int name, int prompt) {
  const int instance = event.Instance;
  ResetTool(instance);
  HideBand(instance);
  ClearDataPoints();
  ToolHandlerSlots* slots = Slots(instance);
  // Without slots no cursor, name or prompt is set, and every caller returns at once without
  // installing handlers.
  if (!slots) return nullptr;
  SetToolCursor(instance, platform::Window(event.Window), cursor);
  HostShowCommand(instance, Text(name));
  HostShowPrompt(instance, Text(prompt));
  return slots;
}

using BandBuilder = int (*)(int instance, const ElementAttributes* attributes, ElementChain* chain);

// The rubber band through the data points and the pointer, with the measure of the points
// taken with the pointer and without it.
struct BandMeasure {
  double with_pointer = 0, entered = 0;
};
// The pointer joins the buffer as a temporary last point for the time of the call. With (0,0) and
// (3,0) entered and the pointer at (3,4), DataPointLength gives 7 for with_pointer and 3 for
// entered.
BandMeasure DragBand(const ToolEvent& event, BandBuilder build, double (*measure)()) {
  const int instance = event.Instance;
  ElementChain& band = MeasureChain();
  HideBand(instance);
  ApplyPointKeepTentative(instance, event.X, event.Y);
  // A negative result means no band could be built. Both measures are still taken, so the figures
  // do not depend on the drawing.
  const bool built = build(instance, nullptr, &band) >= 0;
  BandMeasure m;
  m.with_pointer = measure();
  // Must come after the build and the first measure, which need the pointer's point, and before
  // the second, which must not see it. Without the drop each mouse motion would leave another
  // vertex behind.
  DropLastDataPoint();
  m.entered = measure();
  if (built) ShowBand(instance);
  return m;
}

// A data point of the running measure: the band redrawn through it, the next point asked for.
void TakeBandPoint(const ToolEvent& event, BandBuilder build) {
  const int instance = event.Instance;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  ElementChain& band = MeasureChain();
  // The band of the point before goes first, or its XOR image would stay behind.
  HideBand(instance);
  // Unlike the pointer's point in DragBand, this one stays in the buffer and becomes a vertex of
  // the measure.
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  const bool built = build(instance, nullptr, &band) >= 0;
  HostShowPrompt(instance, Text(kStrGiveNextDataPoint));
  if (built) ShowBand(instance);
}

// The file's current element, bound to the located one when the identify cycle left it so.
CurrentElement* AcceptedElement(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  CurrentElement* c = FileCurrentElement(r);
  if (c && c->CheckFor() != 0 && r->Settings && r->Settings->LocatedElement.File) {
    const LocatedElementRef& l = r->Settings->LocatedElement;
    c->SetFromFilePosition(l.File, l.ElementPosition, l.Node);
  }
  // The element may still be unbound here, when nothing was located, so callers test for null and
  // then CheckValid.
  return c;
}

// ---- Measure Distance -------------------------------------------------------------------------

int MeasureDistanceStart(ToolEvent& event);

// Serves both the motion and the restart slot: after a view command the drag goes on with the
// points entered so far.
int MeasureDistanceReadout(ToolEvent& event) {
  const int instance = event.Instance;
  const BandMeasure m = DragBand(event, CreateLineStringFromDataPoints, DataPointLength);
  HostShowMessage(instance, Text(kStrDistanceLabel) + Distance(instance, m.entered) + " " +
                                Text(kStrDynamicLabel) + Distance(instance, m.with_pointer));
  return 0;
}

// Takes the first point and all later ones, since the DataPoint slot is not changed. The measure
// runs on until Reset begins a new one with an empty buffer.
int MeasureDistanceNextPoint(ToolEvent& event) {
  const int instance = event.Instance;
  ToolHandlerSlots* slots = Slots(instance);
  if (!slots) return 0;
  slots->Reset = MeasureDistanceStart;
  slots->Restart = MeasureDistanceReadout;
  TakeBandPoint(event, CreateLineStringFromDataPoints);
  // The slots are looked up again rather than trusting the pointer from before the point was
  // applied. Motion is set only now, so the readout is not dragged before a first point exists.
  if ((slots = Slots(instance)) != nullptr) slots->Motion = MeasureDistanceReadout;
  return MeasureDistanceReadout(event);
}

int MeasureDistanceStart(ToolEvent& event) {
  ToolHandlerSlots* slots =
      BeginMeasure(event, kCursorPlacement, kStrMeasureDistanceName, kStrGiveFirstDataPoint);
  if (!slots) return 0;
  slots->DataPoint = MeasureDistanceNextPoint;
  // Until a point is entered there is nothing to keep, so a restart simply begins again;
  // MeasureDistanceNextPoint replaces this with the readout.
  slots->Restart = MeasureDistanceStart;
  InstallDefaultToolHandlers(event);
  SetPendingCommand(event.Instance, kPendingOpenEnded, kMeasureDistanceCommand, 0);
  return 0;
}

// ---- Measure Area -----------------------------------------------------------------------------

int MeasureAreaStart(ToolEvent& event);

// One point and the pointer enclose no area, so the band is a plain line and the measures DragBand
// returns are ignored.
int MeasureAreaFirstDynamics(ToolEvent& event) {
  DragBand(event, CreateLineStringFromDataPoints, DataPointLength);
  return 0;
}

int MeasureAreaReadout(ToolEvent& event) {
  const int instance = event.Instance;
  // With (0,0), (4,0) and (4,3) entered and the pointer at (0,3), the entered area is the
  // triangle's 6 and the area with the pointer the rectangle's 12, both in square uors before
  // formatting.
  const BandMeasure m = DragBand(event, CreateShapeFromDataPoints, ComputeToolPointArea);
  HostShowReadout(instance, Text(kStrAreaLabel) + Area(instance, m.entered) + " " +
                                Text(kStrAreaSeparator) + Area(instance, m.with_pointer));
  return 0;
}

int MeasureAreaNextPoint(ToolEvent& event) {
  const int instance = event.Instance;
  ToolHandlerSlots* slots = Slots(instance);
  if (!slots) return 0;
  slots->Restart = MeasureAreaReadout;
  TakeBandPoint(event, CreateShapeFromDataPoints);
  if ((slots = Slots(instance)) != nullptr) {
    // From the second point on the shape readout takes over from the line dynamics of the first
    // point.
    slots->Motion = MeasureAreaReadout;
    slots->Reset = MeasureAreaStart;
  }
  // Only the entered area is shown here; the next motion adds the figure with the pointer.
  HostShowReadout(instance, Text(kStrAreaLabel) + Area(instance, ComputeToolPointArea()));
  return 0;
}

int MeasureAreaFirstPoint(ToolEvent& event) {
  const int instance = event.Instance;
  ToolHandlerSlots* slots = Slots(instance);
  if (!slots) return 0;
  slots->Reset = MeasureAreaStart;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  // Applied directly and not through TakeBandPoint, because a single point gives no band to draw.
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  HostShowPrompt(instance, Text(kStrGiveNextDataPoint));
  if ((slots = Slots(instance)) != nullptr) {
    slots->Motion = MeasureAreaFirstDynamics;
    // The Restart slot still holds MeasureAreaStart, so a restart at this stage drops the first
    // point. MeasureAreaNextPoint changes that.
    slots->DataPoint = MeasureAreaNextPoint;
  }
  return 0;
}

int MeasureAreaStart(ToolEvent& event) {
  ToolHandlerSlots* slots =
      BeginMeasure(event, kCursorPlacement, kStrMeasureAreaName, kStrGiveFirstDataPoint);
  if (!slots) return 0;
  slots->DataPoint = MeasureAreaFirstPoint;
  slots->Restart = MeasureAreaStart;
  InstallDefaultToolHandlers(event);
  SetPendingCommand(event.Instance, kPendingOpenEnded, kMeasureAreaCommand, 0);
  return 0;
}

// ---- Element measure and Measure Angle --------------------------------------------------------

int StartIdentifyMeasure(ToolEvent& event, int name, ToolHandler accept, ToolHandler start) {
  ToolHandlerSlots* slots = BeginMeasure(event, kCursorIdentify, name, kStrIdentifyElement);
  if (!slots) return 0;
  SetAllLocateTypes(event.Instance, kMeasureLocateMode);
  slots->DataPoint = StartIdentifyElement;
  slots->Reset = nullptr;
  // Both accept handlers end by calling their start again, so the command keeps asking for
  // elements until another tool is chosen.
  slots->Accept = accept;
  slots->Restart = start;
  return 0;
}

int MeasureElementStart(ToolEvent& event);
int MeasureAngleStart(ToolEvent& event);

int MeasureElementAccept(ToolEvent& event) {
  const int instance = event.Instance;
  if (ToolHandlerSlots* slots = Slots(instance)) slots->DataPoint = StartIdentifyElement;
  UnhighlightCurrentElement(instance);
  // The result code is not looked at: the command asks for the next element whether or not this
  // one could be measured.
  MeasureElement(event);
  return MeasureElementStart(event);
}

int MeasureAngleAccept(ToolEvent& event) {
  const int instance = event.Instance;
  // Set before the checks below, so that after an early return the next data point still begins a
  // new identify.
  if (ToolHandlerSlots* slots = Slots(instance)) slots->DataPoint = StartIdentifyElement;
  UnhighlightCurrentElement(instance);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  SetCursorPointFromPixel(r, event.X, event.Y);
  ClearDataPoints();
  CurrentElement* c = AcceptedElement(instance);
  PointList points(kSharedPointListPoints);
  int type = 0, count = 0;
  if (!c || c->CheckValid() != 0 ||
      c->GetPoints(1, &type, &points, &count, kMeasureStrokeStep) != 0 || points.count() < 1)
    return 0;
  const double* hit = r->Settings ? r->Settings->LocatedElement.HitPoint : nullptr;
  // k is the start of the segment nearest to where the element was located, not to the accepting
  // point. For (0,0), (10,0), (10,10) and a hit at (10,4), k is 1 and the segment runs from (10,0)
  // to (10,10), which is 90 degrees.
  const int k = ProjectPointOnPolyline2d(points.data(), points.count(), hit ? hit[0] : 0,
                                         hit ? hit[1] : 0, kProjectSegment, nullptr);
  // A single point has no direction: it reads as the direction of a segment of no length.
  const Point3d& from = points[k];
  const Point3d& to = k + 1 < points.count() ? points[k + 1] : from;
  std::string text;
  FormatAngle(instance, VectorAngleDegrees(from.x, from.y, to.x, to.y), &text);
  HostShowReadout(instance, kAngleIsText + text);
  return MeasureAngleStart(event);
}

int MeasureElementStart(ToolEvent& event) {
  return StartIdentifyMeasure(event, kStrMeasureElementName, MeasureElementAccept,
                              MeasureElementStart);
}

int MeasureAngleStart(ToolEvent& event) {
  return StartIdentifyMeasure(event, kStrMeasureAngleName, MeasureAngleAccept, MeasureAngleStart);
}

bool IsMeasurable(int type) {
  // The three named types are shut out one by one because they lie below kArc in the numbering;
  // text lies above it and fails the last test.
  return type != element_type::kCellHeader && type != element_type::kGroupData && type != element_type::kTextNode &&
         type <= element_type::kArc;
}

bool IsClosedOutline(int type) {
  return type == element_type::kShape || type == element_type::kComplexShape ||
         type == element_type::kEllipse;
}

}  // namespace

void StartMeasureDistance(ToolEvent& event) { MeasureDistanceStart(event); }
void StartMeasureArea(ToolEvent& event) { MeasureAreaStart(event); }
void StartMeasureElement(ToolEvent& event) { MeasureElementStart(event); }
void StartMeasureAngle(ToolEvent& event) { MeasureAngleStart(event); }

// An unsupported type is told to the user and returns 0. Nonzero results are kept for a missing or
// invalid element and for a failed stroke.
int MeasureElement(ToolEvent& event) {
  const int instance = event.Instance;
  CurrentElement* c = AcceptedElement(instance);
  if (!c) return kNoValidCurrentElement;
  if (int rc = c->CheckValid(); rc != 0) return rc;
  // A type that is not measured is not stroked either: a text would load its font for nothing.
  const int header_type = c->GetTypeFromWords();
  // A negative type is not refused here; it goes on to GetPoints, and the test on the type
  // returned there decides.
  if (header_type >= 0 && !IsMeasurable(header_type)) {
    HostShowMessage(instance, Text(kStrElementTypeNotSupported));
    return 0;
  }
  PointList points(kSharedPointListPoints);
  int type = 0, count = 0;
  if (int rc = c->GetPoints(1, &type, &points, &count, kMeasureStrokeStep); rc != 0) return rc;
  if (!IsMeasurable(type)) {
    HostShowMessage(instance, Text(kStrElementTypeNotSupported));
    return 0;
  }
  const double length = PolylineLength2d(points.data(), points.count());
  std::string text;
  if (IsClosedOutline(type)) {
    double area = 0;
    int winding = 0;
    PolygonArea2d(points.data(), points.count(), &area, &winding);
    // For a closed outline the length serves as the perimeter: a 4 by 3 rectangle stroked back to
    // its start has area 12 and perimeter 14.
    text = kAreaText + Area(instance, area) + kPerimeterText + Distance(instance, length);
  } else {
    text = kDistanceIsText + Distance(instance, length);
  }
  HostShowReadout(instance, text);
  return 0;
}

}  // namespace krt
