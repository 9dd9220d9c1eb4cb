#include "engine/tools/linestring_placement.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/string_table.h"
#include "engine/display/element_display.h"
#include "engine/elements/builder_support.h"
#include "engine/elements/cell_builders.h"
#include "engine/elements/current_element.h"
#include "engine/elements/current_element_changes.h"
#include "engine/elements/current_element_points.h"
#include "engine/elements/element_chain.h"
#include "engine/elements/line_builders.h"
#include "engine/tools/arc_circle_placement.h"
#include "engine/tools/data_points.h"
#include "engine/tools/redline_gate.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/undo_journal.h"

namespace krt {
namespace {

constexpr int kPlaceLinestringCommand = 1;
constexpr int kPlaceCurveCommand = 32821;
constexpr int kStreamCommand = 32806;
constexpr int kComplexChainType = 12;
constexpr int kComplexShapeType = 14;
constexpr int kLocateComplexTypes = 7;
// Past this many vertices a stream in a design becomes a complex chain of line strings.
constexpr int kStreamLinestringPoints = 101;

ElementChain& ToolChain() { return Engine().tools.ToolElementA; }

// What a vertex tool's handlers share: its start, dynamics, reset finish, builder and code.
struct VertexTool {
  ToolHandler start, point, dynamics, finish;
  int (*build)(int instance, const ElementAttributes* attributes, ElementChain* chain);
  int done;
};

const VertexTool kLinestring{StartPlaceLinestring, LinestringPoint, LinestringDynamics, LinestringFinish,
                             CreateLineStringFromDataPoints, kLinestringDone};
const VertexTool kCurve{StartPlaceCurve, CurvePoint, CurveDynamics, CurveFinish, CreateCurveFromDataPoints,
                        kCurveDone};
// The stream's points build line strings like Place Linestring's; its moves add the vertices.
const VertexTool kStream{StartPlaceStreamLinestring, StreamPoint, StreamDynamics, StreamFinish,
                         CreateLineStringFromDataPoints, 0};

int BuildFromDataPoints(const VertexTool& tool, int instance, ElementChain* chain) {
  return tool.build(instance, nullptr, chain);
}

void ShowIfBuilt(ElementChain* chain) {
  if (chain->Count > 0) ShowDynamicElement(chain);
}

// Every data point of a vertex tool: the point joins the element, the rubber band follows.
void TakeVertex(ToolEvent& event, const VertexTool& tool, ToolHandler first_dynamics) {
  const int instance = event.Instance;
  ToolHandlerSlots* slots = GetToolHandlerSlots(instance);
  if (!slots) return;
  TakeFirstPoint(event, tool.start, tool.dynamics);
  ElementChain& chain = ToolChain();
  HideDynamicElement(&chain);
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  BuildFromDataPoints(tool, instance, &chain);
  ShowToolPrompt(instance, kStrGiveNextDataPoint);
  if ((slots = GetToolHandlerSlots(instance)) == nullptr) return;
  slots->Motion = tool.dynamics;
  slots->Reset = tool.finish;
  ShowIfBuilt(&chain);
  first_dynamics(event);
}

int RubberBand(ToolEvent& event, const VertexTool& tool) {
  return ShowRubberBand(event, [&](int i, ElementChain* c) { return BuildFromDataPoints(tool, i, c); });
}

// A reset writes what the points make; a single point makes no element, and nothing is
// reported done.
int FinishVertexTool(ToolEvent& event, const VertexTool& tool) {
  HideDynamicElement(&ToolChain());
  const bool element = GetDataPointCount() >= 2;
  const bool written =
      element && WriteToolElement(event.Instance, [&](int i, ElementChain* c) { return BuildFromDataPoints(tool, i, c); });
  FinishPlacement(event, tool.start, written, tool.done);
  return 0;
}

// The stream's vertices: line strings while they fit one, and in a design a complex chain of
// line strings beyond.
int BuildStream(int instance, ElementChain* chain) {
  const int count = GetDataPointCount();
  std::vector<Point3d> points(static_cast<size_t>(std::max(count, 1)));
  int n = 0;
  GetDataPoints(points.data(), &n, 0);
  const int kind = builder::ActiveKind(instance);
  if (n <= kStreamLinestringPoints || (kind != kKindDgn2d && kind != kKindDgn3d))
    return CreateLineStringElements(instance, nullptr, chain, points.data(), n);
  return CreateComplexChainOrShape(instance, kComplexChainType, nullptr, chain, points.data(), n);
}

int StartVertexTool(ToolEvent& event, const VertexTool& tool, int command_text, int pending_id) {
  return StartPlacement(event, {command_text, kStrGiveDataPoint, tool.point, tool.start, kPendingOpenEnded,
                                pending_id});
}

}  // namespace

int StartPlaceLinestring(ToolEvent& event) {
  return StartVertexTool(event, kLinestring, kStrPlaceLinestring, kPlaceLinestringCommand);
}
int LinestringPoint(ToolEvent& event) {
  TakeVertex(event, kLinestring, LinestringDynamics);
  return 0;
}
int LinestringDynamics(ToolEvent& event) { return RubberBand(event, kLinestring); }
int LinestringFinish(ToolEvent& event) { return FinishVertexTool(event, kLinestring); }

int StartPlaceCurve(ToolEvent& event) {
  return StartVertexTool(event, kCurve, kStrPlaceCurve, kPlaceCurveCommand);
}
int CurvePoint(ToolEvent& event) {
  TakeVertex(event, kCurve, CurveDynamics);
  return 0;
}
int CurveDynamics(ToolEvent& event) { return RubberBand(event, kCurve); }
int CurveFinish(ToolEvent& event) { return FinishVertexTool(event, kCurve); }

int StartPlaceStreamLinestring(ToolEvent& event) {
  return StartVertexTool(event, kStream, kStrPlaceStreamLinestring, kStreamCommand);
}

int StreamPoint(ToolEvent& event) {
  TakeVertex(event, kStream, LinestringDynamics);
  return 0;
}

int StreamDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  ElementChain& chain = ToolChain();
  HideDynamicElement(&chain);
  ApplyPointKeepTentative(instance, event.X, event.Y);
  const int n = GetDataPointCount();
  const InstanceRecord* r = GetInstanceRecord(instance);
  const double delta = r && r->Settings ? r->Settings->ActiveStreamDelta : 0.0;
  Point3d previous, added;
  if (n > 1 && GetDataPoint(&previous, n - 2) == 0 && GetDataPoint(&added, n - 1) == 0 &&
      std::hypot(added.x - previous.x, added.y - previous.y) < delta)
    DropLastDataPoint();
  BuildStream(instance, &chain);
  ShowIfBuilt(&chain);
  return 0;
}

int StreamFinish(ToolEvent& event) {
  HideDynamicElement(&ToolChain());
  // One vertex is no line string any reader takes: nothing is written, and the user is told.
  if (GetDataPointCount() < 2)
    HostShowError(event.Instance, LoadResourceString(kStrCreateFailed));
  else
    WriteToolElement(event.Instance, BuildStream);
  // The stream reports no completion.
  FinishPlacement(event, StartPlaceStreamLinestring, false, 0);
  return 0;
}

// ---- Create Complex Chain and Create Complex Shape -------------------------------------------

namespace {

ComplexToolState& Complex() { return Engine().tools.ComplexTool; }

int StartComplex(ToolEvent& event, int type, int command_text) {
  const int instance = event.Instance;
  ComplexToolState& c = Complex();
  c.Components.clear();
  c.Type = type;
  CreateComplexHeader(instance, type, nullptr, &c.Complex);
  Engine().tools.ToolInProgress = kToolIdle;
  ResetTool(instance);
  ToolHandlerSlots* slots = GetToolHandlerSlots(instance);
  if (!slots) return 0;
  SetToolCursor(instance, platform::Window(event.Window), kCursorIdentify);
  HostShowCommand(instance, LoadResourceString(command_text));
  ShowToolPrompt(instance, kStrIdentifyFirstElement);
  slots->DataPoint = StartIdentifyElement;
  slots->Reset = nullptr;
  slots->Accept = AddComplexComponent;
  // A reset instead of the accept reaches the accept handler, which refuses it.
  slots->RejectOverride = AddComplexComponent;
  slots->ElementNotFound = StartCreateComplexChain;
  SetAllLocateTypes(instance, kLocateComplexTypes);
  return 0;
}

int Fail(ToolEvent& event, int text) {
  HostShowError(event.Instance, LoadResourceString(text));
  return StartCreateComplexChain(event);
}

bool Connects(const Point3d& a, double x, double y) {
  return std::fabs(a.x - x) < kComplexConnectTolerance && std::fabs(a.y - y) < kComplexConnectTolerance;
}

// Whether the component touches the chain, and if so whether it runs backwards; the free end
// moves to its other end.
bool Join(const Point3d& start, const Point3d& end, bool* reversed) {
  ComplexToolState& c = Complex();
  bool joined = false;
  auto take = [&](bool connects, bool reverse, const Point3d& free) {
    if (!connects) return;
    joined = true;
    *reversed = reverse;
    c.FreeX = free.x;
    c.FreeY = free.y;
  };
  if (c.Components.size() == 2) {
    // Against either end of the first component; a later match wins.
    const Point3d first_start = c.FirstStart, first_end = c.FirstEnd;
    take(Connects(start, first_end.x, first_end.y), false, end);
    take(Connects(end, first_end.x, first_end.y), true, start);
    take(Connects(end, first_start.x, first_start.y), false, start);
    take(Connects(start, first_start.x, first_start.y), true, end);
    return joined;
  }
  const double x = c.FreeX, y = c.FreeY;
  take(Connects(start, x, y), false, end);
  take(Connects(end, x, y), true, start);
  return joined;
}

bool Taken(const LocatedElementRef& l) {
  const auto& list = Complex().Components;
  return std::any_of(list.begin(), list.end(), [&](const ComplexComponent& c) {
    return c.File == l.File && c.Position == l.ElementPosition;
  });
}

// Waits for the next element, identifying at once at the click that accepted this one.
int IdentifyNext(ToolEvent& event) {
  ToolHandlerSlots* slots = GetToolHandlerSlots(event.Instance);
  if (!slots) return 0;
  slots->ElementNotFound = FinishComplexElement;
  slots->DataPoint = StartIdentifyElement;
  slots->Reset = nullptr;
  slots->Accept = AddComplexComponent;
  ClearCurrentElement(event.Instance);
  return IdentifyElementAtPoint(event);
}

}  // namespace

int StartCreateComplexChain(ToolEvent& event) {
  return StartComplex(event, kComplexChainType, kStrCreateComplexChain);
}

int StartCreateComplexShape(ToolEvent& event) {
  return StartComplex(event, kComplexShapeType, kStrCreateComplexShape);
}

int AddComplexComponent(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r || !r->Settings) return 0;
  const LocatedElementRef l = r->Settings->LocatedElement;
  const int type = l.Type;
  if (event.Button == kButtonReset ||
      (type != element_type::kLine && type != element_type::kLineString &&
       type != element_type::kCurve && type != element_type::kArc))
    return Fail(event, kStrCreateFailed);
  // An element taken already is not taken twice; the click goes on to the next element.
  if (Taken(l)) return IdentifyNext(event);
  ComplexToolState& c = Complex();
  if (static_cast<int>(c.Components.size()) >= kMaxComplexComponents) return Fail(event, kStrCreateFailed);
  // Only elements of the file that takes the complex element can be deleted for it.
  if (PrepareRedlineWriteFor(instance, l.File) != 0) return StartCreateComplexChain(event);
  ElementChain& element = ToolChain();
  CurrentElement* current = FileCurrentElement(r);
  Point3d start, end;
  if (!current || current->SetFromFilePosition(l.File, l.ElementPosition, l.Node) != 0 ||
      current->GetEndPoints(&start, &end) != 0 ||
      ReadElementChain(l.File, l.ElementPosition, &element) != 0)
    return Fail(event, kStrCreateFailed);
  c.Components.push_back({l.File, l.ElementPosition, l.Node});
  if (c.Components.size() == 1) {
    c.FirstStart = start;
    c.FirstEnd = end;
    c.Symbology = {current->GetLevel(), current->GetColor(), current->GetWeight(), current->GetStyle()};
  } else {
    bool reversed = false;
    if (!Join(start, end, &reversed)) return Fail(event, kStrEndPointsDoNotConnect);
    if (reversed) ReverseElementVertices(ChainFileKind(element), &element);
  }
  AppendComponents(&c.Complex, &element);
  return IdentifyNext(event);
}

int FinishComplexElement(ToolEvent& event) {
  const int instance = event.Instance;
  ComplexToolState& c = Complex();
  if (event.Button == kButtonReset || c.Components.empty()) return Fail(event, kStrCreateFailed);
  const int kind = ChainFileKind(c.Complex);
  for (int code = attribute_code::kLevel; code <= attribute_code::kStyle; ++code)
    ApplyAttributeToChain(kind, &c.Complex, code, c.Symbology[static_cast<size_t>(code - 1)]);
  BeginUndoGroup();
  // The complex element goes in first: when the file does not take it, no component is lost.
  ArmElementAppend();
  const bool written = AppendChainToActiveFile(instance, &c.Complex, 1) > 0;
  if (written) {
    InstanceRecord* r = GetInstanceRecord(instance);
    for (const ComplexComponent& component : c.Components) {
      CurrentElement* current = FileCurrentElement(r);
      if (current && current->SetFromFilePosition(component.File, component.Position, component.Node) == 0)
        current->Delete();
    }
  }
  EndUndoGroup();
  if (!written) return Fail(event, kStrCreateFailed);
  DrawElementNormal(&c.Complex);
  HostShowMessage(instance, LoadResourceString(kStrCreatedSuccessfully));
  // Starting again forgets the components, so none is taken twice.
  return c.Type == kComplexShapeType ? StartCreateComplexShape(event) : StartCreateComplexChain(event);
}

}  // namespace krt
