// Extend Element, Extend to Intersection, Extend to Element and Partial Delete.
#include "engine/tools/extend_tools.h"

#include <algorithm>
#include <vector>

#include "engine/core/cell_placement.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/core/working_units.h"
#include "engine/dialogs/precision_input.h"
#include "engine/display/element_display.h"
#include "engine/elements/active_linkage.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/elements/selection_set.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/intersections.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/command_starts.h"
#include "engine/tools/data_points.h"
#include "engine/tools/manipulation_tools.h"
#include "engine/tools/polyline_projection.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

// The tools here identify a stored line or line string, show a changed copy of it and put that
// copy in its place when a further point accepts it. StartEditTool clears the shared EditToolState
// and fills the handler slots; each found handler takes the element and swaps in the handlers for
// the next event. Extend Element and Partial Delete rebuild their preview on every motion, while
// the two intersection tools hold two elements and show the cut once the second is taken. The
// ToolElement chains change roles between steps, so an original is read from its file again before
// ReplaceToolElement needs it as the old image.
constexpr uint16_t kOperationBits =
    chain_flag::kActiveSymbology | chain_flag::kApplyAngle | chain_flag::kNoOffset;
// These two equal kExtendDone and kPartialDeleteDone, so here the locate command and the reported
// result share a number; the intersection tools use different numbers for the two.
constexpr int kExtendLocateCommand = 1009;
constexpr int kPartialDeleteLocateCommand = 1010;
constexpr int kPartialDeletePendingId = 32837;

ToolState& Tools() { return Engine().tools; }
EditToolState& State() { return Engine().tools.Edit; }

// What differs between the starts of the four tools.
struct EditToolSetup {
  // The text and prompt fields are resource string numbers; StartEditTool loads the strings.
  int command_text;
  // Becomes the instance's CurrentCommand. For the intersection tools it is the same value as
  // IntersectionMode.
  int locate_command;
  int prompt;
  int pending_id;
  ToolHandler found;
  ToolHandler not_found;
  ToolHandler restart;
  // Null except for Partial Delete, which has two preview pieces to take off the screen before the
  // identify looks again.
  ToolHandler reject;
};

Point3d CursorPointOf(const InstanceRecord& r) {
  return {r.CursorPoint[0], r.CursorPoint[1], r.CursorPoint[2]};
}

// The common start: the selection emptied, the tool reset, the gate passed, then the identify
// cycle armed for lines and line strings.
void StartEditTool(ToolEvent& event, const EditToolSetup& setup) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  if (r->Selection) r->Selection->RemoveAll();
  r->CurrentCommand = setup.locate_command;
  Tools().ToolInProgress = kToolIdle;
  ResetTool(instance);
  ElementChain& a = Tools().ToolElementA;
  // The chain is shared and outlives a single run, so operation bits set on it earlier are cleared
  // before anything is built into it.
  a.Flags = static_cast<uint16_t>(a.Flags & ~kOperationBits);
  ClearDataPoints();
  // The held elements are dropped before the redline gate is asked, so a refusal leaves nothing
  // behind that a later handler could take for a current element.
  State().Taken.Held = false;
  State().First = IntersectedElement{};
  State().Second = IntersectedElement{};
  State().HasIntersection = false;
  if (CheckRedlineAllowed(instance) != 0) return;
  r = GetInstanceRecord(instance);
  SetToolCursor(instance, platform::Window(event.Window), kCursorIdentify);
  SetAllLocateTypes(instance, EditLocateModeOf(instance));
  // The types are emptied after the mode is set and then two are added back, so the order matters:
  // clearing last would leave nothing to locate.
  ClearLocateTypes(instance);
  SetLocateType(instance, element_type::kLine);
  SetLocateType(instance, element_type::kLineString);
  HostShowCommand(instance, LoadResourceString(setup.command_text));
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  slots.DataPoint = StartIdentifyElement;
  // A found element the tool cannot take leaves the next point to identify afresh.
  slots.Accept = StartIdentifyElement;
  slots.ElementFound = setup.found;
  slots.ElementNotFound = setup.not_found;
  slots.Restart = setup.restart;
  slots.RejectOverride = setup.reject;
  HostShowPrompt(instance, LoadResourceString(setup.prompt));
  SetPendingCommand(instance, kPendingTwoPoints, setup.pending_id, 2);
  // Comes last, when every slot the identify cycle may call has been filled.
  InstallIdentifyHandlers(event);
}

// The element's own file is where its replacement goes: a refusal puts it back on the screen
// as it is stored and starts the tool again.
int RefuseAndRestart(ToolEvent& event, ElementChain* original, int code,
                     void (*start)(ToolEvent&)) {
  // Callers pass null when the stored element could not be read back, as there is then no chain to
  // draw.
  if (original && original->Count > 0) DrawElementNormal(original);
  start(event);
  return code;
}

// Reads the stored element into the chain, placed as the element to write back names it.
int ReadStored(const TakenElement& taken, ElementChain* chain) {
  // The node and position are set only after a successful read; on failure the caller gets the
  // read's code.
  if (int rc = ReadElementChain(taken.File, taken.Position, chain); rc != 0) return rc;
  chain->Node = taken.Node;
  chain->WordPosition = taken.Position;
  return 0;
}

// Both ends are inclusive and the upper one is clamped to the last vertex: of five vertices, 3 to
// 4 gives the last two. The first test also covers an empty vector, where a caller's size() - 1
// would wrap around.
std::vector<Point3d> Slice(const std::vector<Point3d>& v, size_t from, size_t to) {
  if (from >= v.size() || from > to) return {};
  return {v.begin() + static_cast<std::ptrdiff_t>(from),
          v.begin() + static_cast<std::ptrdiff_t>(std::min(to + 1, v.size()))};
}

// ---- Extend Element --------------------------------------------------------------------------

int ExtendNotFound(ToolEvent& event) {
  RestoreLocatedElement(event);
  StartExtendElement(event);
  return 0;
}

// Gives the start, which returns nothing, the int result a handler slot needs.
int RestartExtend(ToolEvent& event) {
  StartExtendElement(event);
  return 0;
}

// The new end on the line from the neighbour through the end vertex: the cursor's foot, or
// the typed distance beyond the end. Without a typed distance the field shows how far the end
// moves, negative when it moves back toward the neighbour.
Point3d ExtendedEnd(int instance, const Point3d& neighbour, const Point3d& end, const Point3d& cursor) {
  Point3d foot = end;
  double unused = 0;
  ProjectPointOnLine3d(neighbour, end, cursor, &foot, &unused);
  if (!PrecisionInputWindow()) return foot;
  const WorkingUnits units = FileWorkingUnits(instance);
  // A checked field returns before the field is written below, so the displayed distance never
  // overwrites a typed one.
  if (PrecisionFieldChecked(kPrecDistance)) {
    const double r = ParseWorkingUnits(units, PrecisionFieldText(kPrecDistance));
    Point3d out;
    // The direction runs from the end to the neighbour, so the sign is turned to go outward. With
    // the neighbour at 0 and the end at 10, a typed 3 gives 13 and a typed -3 gives 7.
    PointAlongLine3d(end, neighbour, &out, -r);
    return out;
  }
  double r = Distance3d(end, foot);
  // With the neighbour at 0 and the end at 10, a foot at 14 shows 4; a foot at 7 is nearer the
  // neighbour than the end is and shows -3.
  if (Distance3d(neighbour, foot) < Distance3d(neighbour, end)) r = -r;
  SetPrecisionFieldText(kPrecDistance, FormatDistance(units, r, kDistanceColon));
  return foot;
}

int ExtendDynamics(ToolEvent& event) {
  const EditToolState& s = State();
  ElementChain& shown = Tools().ToolElementA;
  // The old preview must go before the chain is rebuilt, since the chain describes what is on the
  // screen.
  HideDynamicElement(&shown);
  const std::vector<Point3d>& v = s.Taken.Vertices;
  if (!s.Taken.Held || v.size() < 2) return 0;
  const Point3d cursor = DynamicCursorPoint(event);
  // Each preview starts from a copy of the stored vertices, so successive motions do not add up.
  std::vector<Point3d> extended = v;
  // Of four vertices, the last end pairs vertex 3 with neighbour 2, and the first end pairs vertex
  // 0 with neighbour 1.
  const size_t end = s.ExtendLast ? v.size() - 1 : 0;
  const size_t neighbour = s.ExtendLast ? v.size() - 2 : 1;
  extended[end] = ExtendedEnd(event.Instance, v[neighbour], v[end], cursor);
  BuildLikeElement(event.Instance, s.Taken, extended.data(), static_cast<int>(extended.size()), &shown);
  ShowDynamicElement(&shown);
  return 0;
}

int ExtendWrite(ToolEvent& event) {
  const int instance = event.Instance;
  // Rebuilds the chain for the accepting point itself, so what is written does not depend on where
  // the last motion was.
  ExtendDynamics(event);
  ElementChain& extended = Tools().ToolElementA;
  ElementChain& old_image = Tools().ToolElementB;
  HideDynamicElement(&extended);
  // Taken out before the write, so that no motion rebuilds the chain afterwards.
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) slots->Motion = nullptr;
  EraseTentativePoint(instance);
  EditToolState& s = State();
  if (!s.Taken.Held) return RestartExtend(event);
  // ToolElementA, which first received the stored element, now holds the extended copy, so the old
  // image is read from the file into the second chain.
  if (int rc = ReadStored(s.Taken, &old_image); rc != 0)
    return RefuseAndRestart(event, nullptr, rc, StartExtendElement);
  if (int rc = ReplaceToolElement(instance, s.Taken.File, s.Taken.Position, s.Taken.Node,
                                  &old_image, &extended);
      rc != 0)
    return RefuseAndRestart(event, &old_image, rc, StartExtendElement);
  s.Taken.Held = false;
  DrawElementNormal(&extended);
  RestartOrReset(event, StartExtendElement);
  // The host hears of completion only after the tool has been restarted or reset.
  HostCommandDone(instance, kExtendDone, "");
  return 0;
}

int ExtendFound(ToolEvent& event) {
  const int instance = event.Instance;
  EditToolState& s = State();
  ElementChain& taken = Tools().ToolElementA;
  if (!TakeLocatedElement(instance, &s.Taken, &taken)) return 0;
  // The stored picture is erased because the preview drawn below stands in its place.
  EraseElementInViews(&taken);
  InstanceRecord* r = GetInstanceRecord(instance);
  const std::vector<Point3d>& v = s.Taken.Vertices;
  const Point3d cursor = CursorPointOf(*r);
  PolylineProjection p;
  ProjectPointOnPolyline3d(v.data(), static_cast<int>(v.size()), cursor, kProjectLineFoot, &p);
  ClearDataPoints();
  for (const Point3d& vertex : v) AddDataPoint(instance, vertex);
  // The end to move is chosen by length along the element, not by vertex count. On an element 100
  // long, a foot at 70 moves the last end; a foot at 30, or at exactly 50, moves the first.
  s.ExtendLast = p.AlongToFoot > p.Total / 2 ? 1 : 0;
  r = GetInstanceRecord(instance);
  // The cursor saved before the vertices were added as data points is written back, because
  // GiveBackIdentifyPoint reads it from the record.
  r->CursorPoint = {cursor.x, cursor.y, cursor.z};
  r->ToolStatus.Slots.Motion = ExtendDynamics;
  r->ToolStatus.Slots.DataPoint = ExtendWrite;
  GiveBackIdentifyPoint(instance);
  // Draws the first preview from the identify event itself, so one is shown before the mouse
  // moves.
  ExtendDynamics(event);
  SetAllLocateTypes(instance, kTakenLocateMode);
  return 0;
}

// ---- Partial Delete --------------------------------------------------------------------------

void HidePieces() {
  HideDynamicElement(&Tools().ToolElementA);
  HideDynamicElement(&Tools().ToolElementB);
}

// Serves as the restart handler too, and as the way out of the write when no element is held.
int PartialDeleteNotFound(ToolEvent& event) {
  StartPartialDelete(event);
  return 0;
}

int PartialDeleteDynamics(ToolEvent& event) {
  const EditToolState& s = State();
  // Stands before the test for a held element, so old pieces leave the screen even when no new
  // ones are built.
  HidePieces();
  const std::vector<Point3d>& v = s.Taken.Vertices;
  if (!s.Taken.Held || v.size() < 2) return 0;
  const Point3d cursor = DynamicCursorPoint(event);
  PolylineProjection p;
  ProjectPointOnPolyline3d(v.data(), static_cast<int>(v.size()), cursor, kProjectSegment, &p);
  const size_t s1 = static_cast<size_t>(s.FirstCutSegment), s2 = static_cast<size_t>(p.Segment);
  std::vector<Point3d> before, after;
  // The piece between the two cuts goes, whichever of them lies first along the element.
  if (p.AlongToFoot >= s.FirstCutAlong) {
    // With vertices at 0, 10, 20 and 30, a first cut at 12 (segment 1) and a second at 25 (segment
    // 2), before becomes 0, 10, 12 and after becomes 25, 30. Equal cuts also come here and give
    // two pieces that touch.
    before = Slice(v, 0, s1);
    before.push_back(s.FirstCut);
    after = {p.Foot};
    const std::vector<Point3d> rest = Slice(v, s2 + 1, v.size() - 1);
    after.insert(after.end(), rest.begin(), rest.end());
  } else {
    // The same cuts given in the other order, first 25 and then 12, yield the same two pieces: the
    // new foot closes the first and the stored cut opens the second.
    before = Slice(v, 0, s2);
    before.push_back(p.Foot);
    after = {s.FirstCut};
    const std::vector<Point3d> rest = Slice(v, s1 + 1, v.size() - 1);
    after.insert(after.end(), rest.begin(), rest.end());
  }
  const int instance = event.Instance;
  // A plain line always gives two points on each side, its own end and the cut, which is what the
  // line builder needs.
  BuildLikeElement(instance, s.Taken, before.data(), static_cast<int>(before.size()), &Tools().ToolElementA);
  BuildLikeElement(instance, s.Taken, after.data(), static_cast<int>(after.size()), &Tools().ToolElementB);
  ShowDynamicElement(&Tools().ToolElementA);
  ShowDynamicElement(&Tools().ToolElementB);
  return 0;
}

// A reset once the element is taken: the pieces go, the element comes back, and the identify
// looks again where the reset was given.
int PartialDeleteReject(ToolEvent& event) {
  HidePieces();
  RedrawLocatedElement(event);
  return IdentifyElementAtPoint(event);
}

int PartialDeleteWrite(ToolEvent& event) {
  const int instance = event.Instance;
  // The second cut is where this point lies, also when no motion brought the pieces there.
  PartialDeleteDynamics(event);
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) slots->Motion = nullptr;
  EraseTentativePoint(instance);
  EditToolState& s = State();
  // Takes the pieces off the screen only; their chains are still what is written below.
  HidePieces();
  if (!s.Taken.Held) return PartialDeleteNotFound(event);
  // The third chain takes the old image because the first two hold the pieces.
  ElementChain& old_image = Tools().ToolElementC;
  if (int rc = ReadStored(s.Taken, &old_image); rc != 0)
    return RefuseAndRestart(event, nullptr, rc, StartPartialDelete);
  ElementChain& first = Tools().ToolElementA;
  ElementChain& second = Tools().ToolElementB;
  if (int rc = ReplaceToolElement(instance, s.Taken.File, s.Taken.Position, s.Taken.Node,
                                  &old_image, &first, &second);
      rc != 0)
    return RefuseAndRestart(event, &old_image, rc, StartPartialDelete);
  s.Taken.Held = false;
  DrawElementNormal(&first);
  DrawElementNormal(&second);
  // Starts over whatever PlaceRepeatMode says, unlike Extend Element, which goes through
  // RestartOrReset.
  StartPartialDelete(event);
  HostCommandDone(instance, kPartialDeleteDone, "");
  return 0;
}

int PartialDeleteFound(ToolEvent& event) {
  const int instance = event.Instance;
  EditToolState& s = State();
  ElementChain& taken = Tools().ToolElementA;
  ClearDataPoints();
  if (!TakeLocatedElement(instance, &s.Taken, &taken)) return 0;
  EraseElementInViews(&taken);
  InstanceRecord* r = GetInstanceRecord(instance);
  const LocatedElementRef& l = r->Settings->LocatedElement;
  // The first cut comes from the located element's hit point, not from the cursor in the record.
  s.FirstCut = {l.HitPoint[0], l.HitPoint[1], l.HitPoint[2]};
  const std::vector<Point3d>& v = s.Taken.Vertices;
  PolylineProjection p;
  ProjectPointOnPolyline3d(v.data(), static_cast<int>(v.size()), s.FirstCut, kProjectSegment, &p);
  s.FirstCutSegment = p.Segment;
  // The length along the element is kept with the segment because the dynamics compare it with the
  // second cut's to tell which lies first.
  s.FirstCutAlong = p.AlongToFoot;
  r->ToolStatus.Slots.Motion = PartialDeleteDynamics;
  r->ToolStatus.Slots.DataPoint = PartialDeleteWrite;
  GiveBackIdentifyPoint(instance);
  PartialDeleteDynamics(event);
  SetAllLocateTypes(instance, kTakenLocateMode);
  return 0;
}

// ---- Extend to Intersection and Extend to Element --------------------------------------------

bool CutsBoth() { return State().IntersectionMode == kExtendToIntersectionCommand; }

// Relies on IntersectionMode, which StartEditTool leaves as it is when it clears the rest of the
// state.
void StartIntersectionAgain(ToolEvent& event) {
  if (CutsBoth()) StartExtendToIntersection(event);
  else StartExtendToElement(event);
}

void Highlight(ElementChain* chain) {
  DisplayParams highlight{display_flag::kHighlight};
  DrawElementInViews(chain, &highlight);
}

// The results leave the screen and both elements are drawn as they are stored.
void WithdrawResults() {
  ToolState& t = Tools();
  EditToolState& s = State();
  // Makes repeated calls harmless: once the results are withdrawn, nothing is erased or drawn
  // again.
  if (!s.HasIntersection) return;
  EraseElementInViews(&t.ToolElementB);
  if (CutsBoth()) EraseElementInViews(&t.ToolElementC);
  t.ToolElementB.Count = t.ToolElementC.Count = 0;
  // ToolElementD holds the first element as read from its file when the intersection was shown.
  DrawElementNormal(&t.ToolElementD);
  if (CutsBoth()) DrawElementNormal(&s.SecondOldImage);
  s.HasIntersection = false;
}

// Before the second element is had, and after a reset: the first is drawn as stored again and
// the tool starts over.
int RestartIntersection(ToolEvent& event) {
  // Everything is redrawn before the restart, because StartEditTool clears the Held flags tested
  // here.
  WithdrawResults();
  if (State().First.Element.Held) DrawElementNormal(&Tools().ToolElementA);
  if (State().Second.Element.Held) DrawElementNormal(&State().SecondOldImage);
  StartIntersectionAgain(event);
  return 0;
}

int IntersectionNotFound(ToolEvent& event) {
  // With no first element there is nothing to withdraw, so the tool stays as it is and only the
  // located element is redrawn.
  if (!State().First.Element.Held) return RedrawLocatedElement(event);
  return RestartIntersection(event);
}

// The element with its segment nearest the cursor and the cursor's foot on it.
bool TakeIntersected(int instance, IntersectedElement* e, ElementChain* chain) {
  if (!TakeLocatedElement(instance, &e->Element, chain)) return false;
  const InstanceRecord* r = GetInstanceRecord(instance);
  const std::vector<Point3d>& v = e->Element.Vertices;
  PolylineProjection p;
  ProjectPointOnPolyline3d(v.data(), static_cast<int>(v.size()), CursorPointOf(*r), kProjectSegment, &p);
  e->Segment = p.Segment;
  // Segment i runs from vertex i to vertex i + 1.
  e->SegmentStart = v[static_cast<size_t>(p.Segment)];
  e->SegmentEnd = v[static_cast<size_t>(p.Segment) + 1];
  e->Foot = p.Foot;
  return true;
}

// The element's vertices up to the intersection, on the side of the pick: the part from the
// start when the pick lies nearer the segment's start than the intersection does, else the
// part to the end.
std::vector<Point3d> CutAtIntersection(const IntersectedElement& e, const Point3d& x) {
  const std::vector<Point3d>& v = e.Element.Vertices;
  const size_t seg = static_cast<size_t>(e.Segment);
  // On a segment from 0 to 10 with the intersection at 8, a pick at 3 keeps the start up to 8, and
  // a pick at 9 keeps 8 onward. With the intersection at 15 the pick at 3 keeps the start and
  // lengthens it to 15. Equal distances keep the end part.
  if (Distance3d(e.SegmentStart, e.Foot) < Distance3d(e.SegmentStart, x)) {
    std::vector<Point3d> kept = Slice(v, 0, seg);
    kept.push_back(x);
    return kept;
  }
  std::vector<Point3d> kept{x};
  // The vertex at seg is left out: the intersection replaces it as the start of the kept part.
  const std::vector<Point3d> rest = Slice(v, seg + 1, v.size() - 1);
  kept.insert(kept.end(), rest.begin(), rest.end());
  return kept;
}

// An element is known by its file and its position there; the node is not compared.
bool SameElement(const TakenElement& a, const TakenElement& b) {
  return a.File == b.File && a.Position == b.Position;
}

// Declared ahead because SecondElement puts both into slots before they are defined.
int IntersectionWrite(ToolEvent& event);
int SecondNotFound(ToolEvent& event);

// The result chain filled here is the one IntersectionWrite stores, so what is on the screen is
// what gets written.
void ShowCut(int instance, const IntersectedElement& e, ElementChain& original, ElementChain& result) {
  EraseElementInViews(&original);
  const std::vector<Point3d> cut = CutAtIntersection(e, State().Intersection);
  BuildLikeElement(instance, e.Element, cut.data(), static_cast<int>(cut.size()), &result);
  DrawElementNormal(&result);
}

int SecondElement(ToolEvent& event) {
  const int instance = event.Instance;
  ToolState& t = Tools();
  EditToolState& s = State();
  WithdrawResults();
  // The previous second element is drawn as stored before the next take reads another element into
  // the same chain.
  if (s.Second.Element.Held) DrawElementNormal(&s.SecondOldImage);
  // Taken into a local first, so the shared state receives the element only after the tests below
  // pass.
  IntersectedElement second;
  if (!TakeIntersected(instance, &second, &s.SecondOldImage)) return 0;
  InstanceRecord* r = GetInstanceRecord(instance);
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  slots.ElementNotFound = SecondNotFound;
  // The same element again, or segments that never meet, give nothing: the tool waits for
  // another second element.
  Point3d x;
  // Only the parallel result turns the pair away; any other goes on with the point found.
  if (SameElement(second.Element, s.First.Element) ||
      IntersectSegments2d(s.First.SegmentStart, s.First.SegmentEnd, second.SegmentStart,
                          second.SegmentEnd, &x) == kSegmentsParallel) {
    // The first element stays held, so the next one found comes back to this handler.
    s.Second = IntersectedElement{};
    slots.DataPoint = StartIdentifyElement;
    HostShowPrompt(instance, LoadResourceString(kStrIdentifySecondElement));
    return 0;
  }
  s.Second = std::move(second);
  Highlight(&s.SecondOldImage);
  HostShowPrompt(instance, LoadResourceString(kStrAcceptIntersection));
  s.Intersection = x;
  s.HasIntersection = true;
  // A separate stored image of the first element, used both to withdraw the results and as the old
  // image of the write.
  ReadStored(s.First.Element, &t.ToolElementD);
  ShowCut(instance, s.First, t.ToolElementA, t.ToolElementB);
  // Extend to Element leaves the second element whole, so it is just drawn normally again in place
  // of the highlight.
  if (CutsBoth()) ShowCut(instance, s.Second, s.SecondOldImage, t.ToolElementC);
  else DrawElementNormal(&s.SecondOldImage);
  // Set only on this path, so a data point can accept only after an intersection has been shown.
  slots.DataPoint = IntersectionWrite;
  return 0;
}

int FirstElement(ToolEvent& event) {
  const int instance = event.Instance;
  EditToolState& s = State();
  if (!TakeIntersected(instance, &s.First, &Tools().ToolElementA)) return 0;
  Highlight(&Tools().ToolElementA);
  // Arms the locate for the second pick with the same two types as the start did.
  SetAllLocateTypes(instance, EditLocateModeOf(instance));
  ClearLocateTypes(instance);
  SetLocateType(instance, element_type::kLine);
  SetLocateType(instance, element_type::kLineString);
  HostShowPrompt(instance, LoadResourceString(kStrIdentifySecondElement));
  InstanceRecord* r = GetInstanceRecord(instance);
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  // From here on a reset gives up the first element as well and starts the tool again.
  r->ToolStatus.Slots.Reset = RestartIntersection;
  return 0;
}

// Both picks share one found handler; whether a first element is held decides which step runs.
int IntersectionFound(ToolEvent& event) {
  return State().First.Element.Held ? SecondElement(event) : FirstElement(event);
}

// No second element where the point was given: the results go and the tool waits for the
// second element again.
int SecondNotFound(ToolEvent& event) {
  const int instance = event.Instance;
  EditToolState& s = State();
  WithdrawResults();
  if (s.Second.Element.Held) DrawElementNormal(&s.SecondOldImage);
  // Only the second element is dropped; the first stays held and highlighted.
  s.Second = IntersectedElement{};
  DrawElementNormal(&Tools().ToolElementA);
  Highlight(&Tools().ToolElementA);
  HostShowPrompt(instance, LoadResourceString(kStrIdentifySecondElement));
  if (ToolHandlerSlots* slots = GetToolHandlerSlots(instance)) slots->Reset = RestartIntersection;
  return 0;
}

int IntersectionWrite(ToolEvent& event) {
  const int instance = event.Instance;
  EraseTentativePoint(instance);
  ToolState& t = Tools();
  EditToolState& s = State();
  // After a withdrawal there are no results to store, so the point changes nothing.
  if (!s.HasIntersection) return 0;
  const bool both = CutsBoth();
  // Both elements must lie in the file being written before either changes.
  int refused = PrepareRedlineWriteFor(instance, s.First.Element.File);
  if (refused == 0 && both) refused = PrepareRedlineWriteFor(instance, s.Second.Element.File);
  // The restart draws the stored elements again, and the comma then hands back the refusal code
  // rather than the restart's 0.
  if (refused != 0) return RestartIntersection(event), refused;
  // Both replacements lie in a single undo group, so Extend to Intersection is undone as one step.
  BeginUndoGroup();
  int rc = ReplaceToolElement(instance, s.First.Element.File, s.First.Element.Position,
                              s.First.Element.Node, &t.ToolElementD, &t.ToolElementB);
  // The second element is replaced only when the first was.
  if (rc == 0 && both)
    rc = ReplaceToolElement(instance, s.Second.Element.File, s.Second.Element.Position,
                            s.Second.Element.Node, &s.SecondOldImage, &t.ToolElementC);
  // Closed before the result is tested, so a failed replacement does not leave the group open.
  EndUndoGroup();
  if (rc != 0) return RestartIntersection(event), rc;
  // The results are now the stored elements; with the flag down, a later WithdrawResults does not
  // erase them.
  s.HasIntersection = false;
  s.First = IntersectedElement{};
  s.Second = IntersectedElement{};
  const int done = both ? kExtendToIntersectionDone : kExtendToElementDone;
  if (Tools().PlaceRepeatMode) StartIntersectionAgain(event);
  else ResetTool(instance);
  HostCommandDone(instance, done, "");
  return 0;
}

int RestartIntersectionTool(ToolEvent& event) {
  StartIntersectionAgain(event);
  return 0;
}

void StartIntersectionTool(ToolEvent& event, int mode) {
  // Must be set before any handler runs, since CutsBoth reads it to tell the two tools apart.
  State().IntersectionMode = mode;
  const bool both = mode == kExtendToIntersectionCommand;
  StartEditTool(event, {both ? kStrExtendToIntersection : kStrExtendToElement, mode,
                        kStrIdentifyFirstElement, 1, IntersectionFound, IntersectionNotFound,
                        RestartIntersectionTool, nullptr});
}

}  // namespace

// ---- Shared helpers --------------------------------------------------------------------------

bool TakeLocatedElement(int instance, TakenElement* taken, ElementChain* chain) {
  // Cleared first, so each early return leaves the element not held even when some of its fields
  // are already overwritten.
  taken->Held = false;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return false;
  // A copy, not a reference, so the calls below work on one fixed file and position.
  const LocatedElementRef l = r->Settings->LocatedElement;
  if (!l.File) {
    HostShowMessage(instance, LoadResourceString(kStrNoFileAccepted));
    return false;
  }
  taken->File = l.File;
  taken->Position = l.ElementPosition;
  taken->Node = l.Node;
  taken->Attributes = ElementAttributes{};
  if (GetTextElementInfo(instance, l.File, l.ElementPosition, &taken->Attributes) != 0) return false;
  taken->Type = taken->Attributes.Type;
  if (ReadStored(*taken, chain) != 0) return false;
  // Sized to the maximum for the reader to fill, then cut to the words found. A missing element or
  // a failed read counts as no linkages and does not refuse the element.
  taken->Linkages.assign(kMaxAttributeLinkageWords, 0);
  int words = 0;
  if (const uint16_t* e = LinkElement(chain);
      !e || GetElementLinkages(e, taken->Linkages.data(), &words, kMaxAttributeLinkageWords) != 0)
    words = 0;
  taken->Linkages.resize(static_cast<size_t>(words));
  PointList stroked(kSharedPointListPoints);
  GetChainPoints(instance, chain, &stroked);
  if (stroked.count() < 2) return false;
  taken->Vertices.assign(stroked.data(), stroked.data() + stroked.count());
  taken->Held = true;
  return true;
}

void GiveBackIdentifyPoint(int instance) {
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return;
  // A cursor off the design plane has no whole-unit point to give back.
  if (!InDesignPlane({r->CursorPoint[0], r->CursorPoint[1], r->CursorPoint[2]})) return;
  // The cast drops the fraction toward zero: 1500.7 becomes 1500 and -12.9 becomes -12.
  r->Settings->GivenPoint = {static_cast<int32_t>(r->CursorPoint[0]), static_cast<int32_t>(r->CursorPoint[1]),
                             static_cast<int32_t>(r->CursorPoint[2])};
  r->Settings->GivenPointFlag = 1;
}

Point3d DynamicCursorPoint(const ToolEvent& event) {
  // Puts the converted point at the end of the data point buffer, from where it is read and
  // dropped again.
  ApplyDynamicPoint(event.Instance, event.X, event.Y);
  Point3d p{};
  GetDataPoint(&p, GetDataPointCount() - 1);
  DropLastDataPoint();
  return p;
}

int BuildLikeElement(int instance, const TakenElement& element, const Point3d* points, int count,
                     ElementChain* chain) {
  // No branch returns before the restore below, so the active linkage comes back after a failed
  // build too.
  SaveActiveLinkage();
  SetActiveLinkage(element.Linkages.data(), static_cast<int>(element.Linkages.size()));
  int rc = kTooFewPoints;
  if (element.Type == element_type::kLine && count >= 2)
    rc = CreateLineElement(instance, &element.Attributes, chain, points[0], points[1]);
  else if (element.Type == element_type::kShape)
    rc = CreateShapeElement(instance, points, count, &element.Attributes, chain);
  else
    rc = CreateLineStringElements(instance, &element.Attributes, chain, points, count);
  RestoreActiveLinkage();
  // The count is zeroed so that a failed build does not pass for an element.
  if (rc != 0) chain->Count = 0;
  return rc;
}

void RestartOrReset(ToolEvent& event, void (*start)(ToolEvent&)) {
  if (Tools().PlaceRepeatMode) start(event);
  else ResetTool(event.Instance);
}

// ---- Starts ----------------------------------------------------------------------------------

void StartExtendElement(ToolEvent& event) {
  StartEditTool(event, {kStrExtendElement, kExtendLocateCommand, kStrIdentifyElement, 1, ExtendFound,
                        ExtendNotFound, RestartExtend, nullptr});
}

void StartPartialDelete(ToolEvent& event) {
  // No-match and restart share one handler, as both just begin the tool again.
  StartEditTool(event, {kStrPartialDelete, kPartialDeleteLocateCommand, kStrIdentifyElement,
                        kPartialDeletePendingId, PartialDeleteFound, PartialDeleteNotFound,
                        PartialDeleteNotFound, PartialDeleteReject});
}

void StartExtendToIntersection(ToolEvent& event) {
  StartIntersectionTool(event, kExtendToIntersectionCommand);
}

void StartExtendToElement(ToolEvent& event) { StartIntersectionTool(event, kExtendToElementCommand); }

}  // namespace krt
