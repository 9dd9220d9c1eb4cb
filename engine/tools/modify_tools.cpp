// Modify Element: the found handler takes the located element apart into what the dynamics
// change (the buffer of its vertices, or its ellipse block), the dynamics rebuild it under the
// cursor into ToolElementD, and the write puts that in the place of the stored element.
#include "engine/tools/modify_tools.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/core/cell_placement.h"
#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_block.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/display/element_display.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/arc_builders.h"
#include "engine/elements/current_element.h"
#include "engine/elements/directions.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/selection_set.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/ellipse_points.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/plane_points.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/data_points.h"
#include "engine/tools/manipulation_tools.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"

namespace krt {
namespace {

// The chains are shared through the tool state, so bits set for an earlier operation could still
// be on them; StartModifyElement clears these before the first rebuild.
constexpr uint16_t kOperationBits =
    chain_flag::kActiveSymbology | chain_flag::kApplyAngle | chain_flag::kNoOffset;
// Axes that differ by less than this make a circle.
constexpr double kCircleAxisTolerance = 2.220446e-16;
// In degrees, compared with the sweep itself and not with the half angle in radians.
constexpr double kHalfTurnTolerance = 1e-7;

// These reach the engine's one tool state, not one per instance, so a single modification is held
// at a time.
ToolState& Tools() { return Engine().tools; }
ModifyToolState& State() { return Engine().tools.Modify; }
ElementChain& Changed() { return Engine().tools.ToolElementD; }
ElementChain& OldImage() { return Engine().tools.ToolElementB; }

// RebuildVertices builds a shape for whatever is neither a line nor a line string, so a type added
// here needs its own case there.
bool IsVertexType(int type) {
  return type == element_type::kLine || type == element_type::kLineString ||
         type == element_type::kShape;
}

// The cursor of a motion or data point, as the rubber band takes it: through the locks, the
// buffer left as it was.
Point3d RubberBandPoint(const ToolEvent& event) {
  // The point is added to the data points, read back as the last one and dropped again. The buffer
  // holds the element's vertices at this time, so a point left behind would become an extra vertex
  // in the next rebuild.
  ApplyDynamicPoint(event.Instance, event.X, event.Y);
  Point3d p{};
  GetDataPoint(&p, GetDataPointCount() - 1);
  DropLastDataPoint();
  return p;
}

// The plane distance from the point to the line through the origin at the angle (degrees).
double DistanceToLineAtAngle(const Point3d& origin, double degrees, const Point3d& p) {
  // The line is given by the origin and a second point one unit along the angle. With the origin
  // at (0,0) and 90 degrees, the point (3,4) is 3 away.
  const double a = degrees * M_PI / 180.0;
  return DistanceToInfiniteLine2d(origin.x, origin.y, origin.x + std::cos(a),
                                  origin.y + std::sin(a), p.x, p.y);
}

// x and y start as the point itself, so that is the result if the call leaves them alone. The foot
// is a plane point and its z is 0.
Point3d FootOnLine(const Point3d& a, const Point3d& b, const Point3d& p) {
  double distance = 0, x = p.x, y = p.y, t = 0;
  DistancePointToLine2d(a.x, a.y, b.x, b.y, p.x, p.y, &distance, &x, &y, &t);
  return {x, y, 0};
}

// The point the given distance from the vertex, square to the segment from -> to.
Point3d AuxiliaryPoint(const Point3d& vertex, const Point3d& from, const Point3d& to) {
  // Stands in for the missing neighbour at an open element's end. The line through it and the end
  // vertex is square to the end segment, so the end corner passes the right-angle test and the end
  // vertex can slide along that line.
  Point3d out;
  PolarPoint2d(vertex, &out, VectorAngleDegrees(from.x, from.y, to.x, to.y) + 90.0,
               kAuxiliaryNeighbourDistance);
  return out;
}

// The two points before the vertex, the vertex and the two after it, in view coordinates; false
// when the element has no such neighbourhood (too few points, or an open element's end).
bool FindNeighbourhood(const std::vector<Point3d>& p, int k, bool closed, Point3d out[5]) {
  // A closed element of three stroked points has only two different vertices, and the end vertex
  // of an open one has a segment on one side only. Neither can keep right angles when dragged.
  const int n = static_cast<int>(p.size());
  if (n <= 2 || (closed && n <= 3)) return false;
  if (!closed && (k == 0 || k == n - 1)) return false;
  // A closed element's last stroked point repeats its first: wrapping skips it.
  auto at = [&](int i) {
    // For a closed rectangle n is 5 and point 4 repeats point 0. At k = 0 the indices -1 and -2
    // become 3 and 2; at k = 3 the index 4 is already the first corner again and 5 becomes 1.
    if (closed && i < 0) i += n - 1;
    if (closed && i > n - 1) i -= n - 1;
    return Point3d{p[static_cast<size_t>(i)].x, p[static_cast<size_t>(i)].y, 0};
  };
  out[1] = at(k - 1);
  out[2] = at(k);
  out[3] = at(k + 1);
  // An open element of three points picked at its middle gets auxiliary points on both sides, so
  // only its one real corner decides whether it counts as square.
  out[0] = !closed && k == 1 ? AuxiliaryPoint(at(0), at(0), at(1)) : at(k - 2);
  out[4] = !closed && k == n - 2 ? AuxiliaryPoint(at(n - 1), at(n - 2), at(n - 1)) : at(k + 2);
  return true;
}

// The element's linkages as the active linkage while a rebuild runs, so the new element keeps
// them.
class ElementLinkagesActive {
 public:
  // The current active linkage is saved before it is replaced, and the destructor brings it back
  // on every way out. Copying is deleted because a copy would restore a second time.
  ElementLinkagesActive() {
    SaveActiveLinkage();
    const std::vector<uint16_t>& words = State().Linkages;
    SetActiveLinkage(words.data(), static_cast<int>(words.size()));
  }
  ~ElementLinkagesActive() { RestoreActiveLinkage(); }
  ElementLinkagesActive(const ElementLinkagesActive&) = delete;
  ElementLinkagesActive& operator=(const ElementLinkagesActive&) = delete;
};

// ---- Found handler -----------------------------------------------------------------------------

void TakeArc(const PointList& points, const Point3d& cursor, ModifyToolState& m) {
  // The stroked point nearest to the cursor decides what is dragged. With 100 points, 0 to 24 take
  // the start, 25 to 75 the radius and 76 to 99 the end. The caller has made sure there is at
  // least one point.
  const int n = points.count();
  int k = 0;
  double best = 0;
  for (int i = 0; i < n; ++i) {
    const double d = std::hypot(points[i].x - cursor.x, points[i].y - cursor.y);
    if (i == 0 || d < best) best = d, k = i;
  }
  m.Mode = k < n / 4 ? kModifyArcStart : k > 0.75 * n ? kModifyArcEnd : kModifyArcRadius;
  // Both ends are kept as they were found; RebuildArc holds one of them fixed while the other
  // follows the cursor.
  m.ArcFirst = points[0];
  m.ArcLast = points[n - 1];
}

void TakeEllipse(const Point3d& cursor, ModifyToolState& m) {
  const ElementAttributes& a = m.Attributes;
  // d1 is the distance from the primary axis and d2 from the secondary one. With rotation 0 and
  // the cursor at (1,4) from the origin, d1 is 4 and d2 is 1, so the secondary axis is changed. A
  // tie also takes the secondary axis.
  const double d1 = DistanceToLineAtAngle(a.Origin, a.Rotation, cursor);
  const double d2 = DistanceToLineAtAngle(a.Origin, a.Rotation + 90.0, cursor);
  m.Mode = d1 >= d2 ? kModifySecondaryAxis : kModifyPrimaryAxis;
  // Equal axes override the choice above, so that a circle stays a circle while it is dragged.
  if (std::fabs(a.PrimaryAxis - a.SecondaryAxis) < kCircleAxisTolerance) m.Mode = kModifyCircle;
}

void TakeVertices(int instance, const PointList& points, const Point3d& cursor,
                  ModifyToolState& m) {
  std::vector<Point3d> view;
  // Nearness and right angles are judged in view coordinates, as the user sees them in a rotated
  // view, while the data points below keep the world coordinates the builders take.
  for (int i = 0; i < points.count(); ++i) view.push_back(RotateWorldToView(instance, points[i]));
  const Point3d c = RotateWorldToView(instance, cursor);
  const int n = points.count();
  m.Stroked = n;
  // Only x and y are compared, and exactly: end points that differ in z alone still close the
  // element.
  m.Closed = n > 1 && points[0].x == points[n - 1].x && points[0].y == points[n - 1].y;
  // A shape's closing point is no vertex of its own: the shape builder closes it again.
  const int vertices = m.Type == element_type::kShape && m.Closed ? n - 1 : n;
  double best = 0;
  // The index of a vertex is also its place in the data point buffer. That holds because
  // ModifyElementFound empties the buffer first, and RebuildVertices relies on it.
  for (int i = 0; i < vertices; ++i) {
    AddDataPoint(instance, points[i]);
    const double d = std::hypot(view[static_cast<size_t>(i)].x - c.x, view[static_cast<size_t>(i)].y - c.y);
    if (i == 0 || d < best) best = d, m.Vertex = i;
  }
  // The neighbours are taken once, from the stored element. Later rebuilds use these and not moved
  // points, so repeated motion adds up no error.
  m.Orthogonal = FindNeighbourhood(view, m.Vertex, m.Closed, m.Neighbours.data()) &&
                 CornersAreRight(m.Neighbours.data());
}

// ---- Rebuilds ----------------------------------------------------------------------------------

int RebuildVertices(int instance, const Point3d& cursor) {
  const ModifyToolState& m = State();
  const int count = GetDataPointCount();
  const int k = m.Vertex;
  // The buffer is shared with other tools; a vertex index past its end is refused before anything
  // is written.
  if (k >= count) return kTooFewPoints;
  SetDataPoint(k, cursor.x, cursor.y, cursor.z);
  // A square corner takes both neighbours along on their own sides. In the rectangle (0,0), (4,0),
  // (4,3), (0,3), dragging (4,3) to (3,2) drops feet on the sides y = 0 and x = 0: the neighbours
  // become (3,0) and (0,2), and the shape stays a rectangle.
  if (m.Orthogonal) {
    const Point3d c = RotateWorldToView(instance, cursor);
    const Point3d* n = m.Neighbours.data();
    // For vertex 0 of a closed rectangle, Stroked is 5 and the vertex before it is 3, the last
    // corner and not the repeated first point. After the last buffered vertex of a closed element
    // comes vertex 0.
    const int before = k == 0 ? m.Stroked - 2 : k - 1;
    const int after = m.Closed && k == count - 1 ? 0 : k + 1;
    Point3d first = RotateViewToWorld(instance, FootOnLine(n[0], n[1], c));
    first.z = 0;
    const Point3d second = RotateViewToWorld(instance, FootOnLine(n[3], n[4], c));
    if (before >= 0 && before < count) SetDataPoint(before, first.x, first.y, first.z);
    if (after < count) SetDataPoint(after, second.x, second.y, second.z);
  }
  const ElementAttributes* a = &m.Attributes;
  // Rebuild sends only the types accepted by IsVertexType here, so the default is a shape.
  switch (m.Type) {
    case element_type::kLine: return CreateLineFromDataPoints(instance, a, &Changed());
    case element_type::kLineString: return CreateLineStringFromDataPoints(instance, a, &Changed());
    default: return CreateShapeFromDataPoints(instance, a, &Changed());
  }
}

int RebuildEllipse(int instance, const Point3d& cursor) {
  const ModifyToolState& m = State();
  // A copy is changed, so each motion starts from the stored element's values and not from the
  // previous rebuild.
  ElementAttributes a = m.Attributes;
  switch (m.Mode) {
    // The primary axis is the cursor's distance from the line of the secondary axis, that is, its
    // reach along the primary direction. With rotation 0 and the cursor at (3,1) from the origin
    // it becomes 3, and the secondary axis stays.
    case kModifyPrimaryAxis:
      a.PrimaryAxis = DistanceToLineAtAngle(a.Origin, a.Rotation + 90.0, cursor);
      break;
    case kModifySecondaryAxis:
      a.SecondaryAxis = DistanceToLineAtAngle(a.Origin, a.Rotation, cursor);
      break;
    default:
      a.PrimaryAxis = a.SecondaryAxis = std::hypot(cursor.x - a.Origin.x, cursor.y - a.Origin.y);
      break;
  }
  return CreateCircleElement(instance, &a, &Changed());
}

int RebuildArc(int instance, const Point3d& cursor) {
  const ModifyToolState& m = State();
  ElementAttributes a = m.Attributes;
  const double s = a.SweepAngle;
  // Centre, start and sweep stay; only the radius follows the cursor, and both axes get it so the
  // arc stays circular.
  if (m.Mode == kModifyArcRadius) {
    a.PrimaryAxis = a.SecondaryAxis = std::hypot(cursor.x - a.Origin.x, cursor.y - a.Origin.y);
    return BuildArcElement(instance, &Changed(), &a);
  }
  // One end follows the cursor, the other stays, and the sweep is kept: the new circle runs
  // through both ends.
  const bool moves_start = m.Mode == kModifyArcStart;
  const Point3d kept = moves_start ? m.ArcLast : m.ArcFirst;
  // Half the sweep in radians. Half the chord is h, so the radius is h / sin(half sweep), and w is
  // how far the centre lies from the chord's middle. A sweep of 90 over a chord of 2 gives h = 1,
  // a radius of about 1.414 and w = 1.
  const double half_turn = s * M_PI / 360.0;
  const double h = std::hypot(cursor.x - kept.x, cursor.y - kept.y) / 2.0;
  double radius = h, w = 0;
  // At a half turn the chord is the diameter: the centre is its middle, with radius h and w = 0 as
  // set above.
  if (std::fabs(s - 180.0) >= kHalfTurnTolerance) {
    radius = std::fabs(h / std::sin(half_turn));
    w = std::fabs(radius * std::cos(half_turn));
  }
  // True when the centre lies to the left of the chord from the arc's first end to its last. The
  // chord here runs from the kept end to the cursor, which is the reverse when the start moves, so
  // the side is swapped then. With sweep 90, kept start (0,0) and cursor (2,0), the centre is
  // (1,1).
  const bool minor = (s >= 0 && s <= 180) || s < -180;
  const double across = (moves_start == minor) ? -90.0 : 90.0;
  const Point3d middle{(kept.x + cursor.x) / 2, (kept.y + cursor.y) / 2, a.Origin.z};
  Point3d centre;
  PolarPoint2d(middle, &centre, VectorAngleDegrees(kept.x, kept.y, cursor.x, cursor.y) + across, w);
  centre.z = a.Origin.z;
  a.Origin = centre;
  a.PrimaryAxis = a.SecondaryAxis = radius;
  // The angle to the kept end is the start itself when the end moves. When the start moves, the
  // kept end is the last one and the sweep is taken off. In the example it is 225, and 225 + 90
  // points back at the cursor. The loops bring the result into 0 up to, but not including, 360.
  double start = VectorAngleDegrees(centre.x, centre.y, kept.x, kept.y) - (moves_start ? s : 0);
  while (start < 0) start += 360.0;
  while (start >= 360.0) start -= 360.0;
  // The start is measured from the design's x axis, so the arc's own rotation no longer adds.
  a.StartAngle = start;
  a.Rotation = 0;
  return BuildArcElement(instance, &Changed(), &a);
}

int Rebuild(int instance, const Point3d& cursor) {
  // The object lives until the chosen builder has returned, so the element is built while its own
  // linkages are active.
  ElementLinkagesActive linkages;
  switch (State().Type) {
    case element_type::kEllipse: return RebuildEllipse(instance, cursor);
    case element_type::kArc: return RebuildArc(instance, cursor);
    default: return RebuildVertices(instance, cursor);
  }
}

// With repeat on, the tool waits for the next element to identify; otherwise it ends.
void Restart(ToolEvent& event) {
  if (Tools().PlaceRepeatMode) StartModifyElement(event);
  else ResetTool(event.Instance);
}

}  // namespace

// Tests the corners at the vertex and at both of its neighbours. The cast cuts towards zero, so
// less than one degree off still passes: 89.2 gives 0, while 91 gives 1 and fails. Segments whose
// angle cannot be computed fail too.
bool CornersAreRight(const Point3d neighbours[5]) {
  for (int corner = 1; corner <= 3; ++corner) {
    double angle = 0;
    if (AngleBetweenSegments(neighbours[corner - 1], neighbours[corner], neighbours[corner],
                             neighbours[corner + 1], &angle) != 0)
      return false;
    if (static_cast<int>(angle - 90.0) != 0) return false;
  }
  return true;
}

void StartModifyElement(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  if (r->Selection) r->Selection->RemoveAll();
  r->CurrentCommand = kModifyLocateCommand;
  Tools().ToolInProgress = kToolIdle;
  ResetTool(instance);
  for (ElementChain* chain : {&Tools().ToolElementA, &Changed()}) {
    chain->Flags &= static_cast<uint16_t>(~kOperationBits);
    HideDynamicElement(chain);
  }
  // Held is false in the fresh state, so ModifyDynamics draws nothing until an element has been
  // found.
  State() = ModifyToolState{};
  ClearDataPoints();
  // Where redlining is not allowed the start ends here: the earlier tool has been reset, but no
  // handler of this one is installed.
  if (CheckRedlineAllowed(instance) != 0) return;
  SetToolCursor(instance, platform::Window(event.Window), kCursorIdentify);
  // The mode is set first, then the types are cleared and the five that the found handler can take
  // apart are let in again.
  SetAllLocateTypes(instance, EditLocateModeOf(instance));
  ClearLocateTypes(instance);
  for (int type : {element_type::kLine, element_type::kLineString, element_type::kShape,
                   element_type::kEllipse, element_type::kArc})
    SetLocateType(instance, type);
  HostShowCommand(instance, LoadResourceString(kStrModifyElement));
  r = GetInstanceRecord(instance);
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  // The first data point identifies an element. ModifyElementFound later puts WriteModifiedElement
  // in this slot, so the next one writes.
  slots.DataPoint = StartIdentifyElement;
  slots.Accept = WriteModifiedElement;
  slots.ElementFound = ModifyElementFound;
  slots.ElementNotFound = ModifyElementNotFound;
  HostShowPrompt(instance, LoadResourceString(kStrIdentifyElement));
  SetPendingCommand(instance, kPendingTwoPoints, kModifyPendingId, kModifyPendingMode);
  InstallIdentifyHandlers(event);
}

int ModifyElementFound(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return 0;
  const LocatedElementRef l = r->Settings->LocatedElement;
  if (!l.File) {
    HostShowMessage(instance, LoadResourceString(kStrNoFileAccepted));
    return 0;
  }
  ModifyToolState& m = State();
  // Everything of an earlier element is dropped before the new one is noted. File and Position are
  // what WriteModifiedElement later uses to find the stored element.
  m = ModifyToolState{};
  m.File = l.File;
  m.Position = l.ElementPosition;
  m.Node = l.Node;
  m.Held = true;
  const Point3d cursor{r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]};
  ElementChain& changed = Changed();
  // The chain has to be read before the erase, which draws from it. The stored element is off the
  // views from here on while its dynamic image takes its place.
  if (ReadElementChain(l.File, l.ElementPosition, &changed) != 0) return 0;
  EraseElementInViews(&changed);
  ClearDataPoints();
  // Fills the common attributes first; DecodeArc and DecodeEllipse then write into the same
  // record, from which the rebuilds start.
  GetTextElementInfo(instance, l.File, l.ElementPosition, &m.Attributes);
  const uint16_t* words = LinkElement(&changed);
  if (!words) return 0;
  m.Type = ElementType(words[0]);
  // The buffer has the largest size allowed and only the words found are kept. If the linkages
  // cannot be read, the list stays empty and the tool goes on.
  std::vector<uint16_t> linkages(kMaxAttributeLinkageWords);
  int linkage_count = 0;
  if (GetElementLinkages(words, linkages.data(), &linkage_count, kMaxAttributeLinkageWords) == 0)
    m.Linkages.assign(linkages.begin(), linkages.begin() + linkage_count);
  CurrentElement element(instance, l.File, l.ElementPosition, l.Node);
  PointList points;
  int type = 0, count = 0;
  if (element.GetPoints(0, &type, &points, &count, 0) != 0 || points.count() < 1) return 0;
  const int kind = l.File->Kind;
  if (m.Type == element_type::kArc) {
    if (DecodeArc(words, kind, &m.Attributes) != 0) return 0;
    TakeArc(points, cursor, m);
  } else if (m.Type == element_type::kEllipse) {
    if (DecodeEllipse(words, kind, &m.Attributes) != 0) return 0;
    TakeEllipse(cursor, m);
  } else if (IsVertexType(m.Type)) {
    TakeVertices(instance, points, cursor, m);
  } else {
    return 0;
  }
  r = GetInstanceRecord(instance);
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  // From here the cursor drives the rebuild and the next data point writes it.
  slots.Motion = ModifyDynamics;
  slots.DataPoint = WriteModifiedElement;
  // Draws the first image at once instead of waiting for the cursor to move; the state must be
  // complete by now.
  ModifyDynamics(event);
  SetAllLocateTypes(instance, kManipulationLocateMode);
  return 0;
}

// The located element is restored before the restart, which clears the tool's state and asks for
// another element.
int ModifyElementNotFound(ToolEvent& event) {
  RestoreLocatedElement(event);
  StartModifyElement(event);
  return 0;
}

int ModifyDynamics(ToolEvent& event) {
  if (!State().Held) return 0;
  ElementChain& changed = Changed();
  // The old image is hidden before Rebuild fills the same chain, since that chain describes what
  // is on the screen. A rebuild that fails shows nothing, and the next motion tries again.
  HideDynamicElement(&changed);
  if (Rebuild(event.Instance, RubberBandPoint(event)) == 0) ShowDynamicElement(&changed);
  return 0;
}

int WriteModifiedElement(ToolEvent& event) {
  const int instance = event.Instance;
  // One more rebuild at the data point itself, so the written element fits that point and not the
  // last motion before it.
  ModifyDynamics(event);
  ElementChain& changed = Changed();
  HideDynamicElement(&changed);
  // Motion is switched off before the write, so the cursor no longer redraws the chain that is
  // being stored.
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) slots->Motion = nullptr;
  EraseTentativePoint(instance);
  ModifyToolState& m = State();
  bool written = false;
  int rc = 0;
  // A count of 0 means there is no rebuilt element to write.
  if (m.Held && changed.Count > 0) {
    ElementChain& old_image = OldImage();
    // The old image is read again from the file, because the chain read by the found handler has
    // been overwritten by the rebuilds.
    if (ReadElementChain(m.File, m.Position, &old_image) == 0) {
      ArmElementAppend();
      rc = ReplaceToolElement(instance, m.File, m.Position, nullptr, &old_image, &changed);
      written = rc == 0;
      // A refused or failed write leaves the stored element: it is shown again as it is.
      DrawElementNormal(written ? &changed : &old_image);
    }
    // All three shared chains are emptied, so the next tool finds no element left in them.
    old_image.Count = 0;
    Tools().ToolElementA.Count = 0;
    changed.Count = 0;
  }
  // Held goes off before the restart. The host is told last, when the tool is ready again, and
  // only about a write that succeeded; the code returned is 0 if nothing was held.
  m.Held = false;
  Restart(event);
  if (written) HostCommandDone(instance, kModifyDone, "");
  return rc;
}

}  // namespace krt
