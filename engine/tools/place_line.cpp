/*
 * Runs the two-point line tool as a chain of handlers: the start installs the first-point handler,
 * which installs the end-point and motion handlers, and the end point either carries on from there
 * or resets the tool. The handlers share their state through the engine's data points and one
 * chain, ToolElementA, which is rebuilt for the rubber band as the cursor moves. The same line can
 * be placed without a tool through PlaceBuilt. A parser turns number lists into points, and an
 * identify loop searches a picked element's tags, then its text, for a web address to hand to the
 * host.
 */
#include "engine/tools/place_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/design_writer.h"
#include "engine/core/dgn_format.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/string_table.h"
#include "engine/display/element_display.h"
#include "engine/elements/current_element.h"
#include "engine/elements/element_codes.h"
#include "engine/elements/line_builders.h"
#include "engine/tools/arc_circle_placement.h"
#include "engine/tools/data_points.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"

namespace krt {
namespace {

// Characters kept of one tag text; the buffer that receives it has one more for the terminator.
constexpr int kTagTextChars = 500;
constexpr int kLocateUrlTypes = 7;

// The chain is engine-wide, not per tool: PlaceBuilt fills the same one, so whatever is still
// shown from it has to be hidden before it is rebuilt.
ElementChain& LineChain() { return Engine().tools.ToolElementA; }

void Prompt(int instance, int id) { HostShowPrompt(instance, LoadResourceString(id)); }

void SetCursor(const ToolEvent& event, int resource) {
  SetToolCursor(event.Instance, platform::Window(event.Window), resource);
}

// Printable ASCII without the blank, quotes and the listed delimiters. Control characters and
// bytes from 0x7F up end the address, so an accented letter has to be percent-encoded to be kept.
bool IsUrlCharacter(unsigned char c) {
  return c > 0x20 && c < 0x7F && c != '"' && c != '\'' && c != '<' && c != '>' && c != '\\' &&
         c != '`' && c != '{' && c != '}' && c != '|' && c != '^';
}

}  // namespace

int StartPlaceLine(ToolEvent& event) {
  const int instance = event.Instance;
  ResetTool(instance);
  HideDynamicElement(&LineChain());
  // The previous tool has already been reset here, so a refusal leaves no line tool waiting, and
  // the gate's own code goes back to the caller.
  if (int refused = CheckRedlineAllowed(instance); refused != 0) return refused;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return kRedlineRefused;
  SetCursor(event, kCursorPlacement);
  HostShowCommand(instance, LoadResourceString(kStrPlaceLine));
  ClearDataPoints();
  Prompt(instance, kStrGiveFirstPoint);
  r->ToolStatus.Slots.DataPoint = PlaceLineFirstPoint;
  r->ToolStatus.Slots.Restart = StartPlaceLine;
  InstallDefaultToolHandlers(event);
  SetPendingCommand(instance, kPendingTwoPoints, kPlaceLineCommand, 0);
  return 0;
}

int PlaceLineFirstPoint(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  Engine().tools.ToolInProgress = kToolHasFirstPoint;
  ToolHandlerSlots& slots = r->ToolStatus.Slots;
  // A view command that interrupts the tool resumes the rubber band.
  slots.Restart = PlaceLineDynamics;
  // Reset after the first point goes back to the start, which clears the data points and asks for
  // a first point again.
  slots.Reset = StartPlaceLine;
  SetCursor(event, kCursorDynamics);
  ClearDataPoints();
  // The buffer was cleared just above, so this point becomes the line's start.
  ApplyPrecisionInputLocks(instance, event.X, event.Y);
  // The record is looked up afresh after the point is applied; without one the end-point and
  // motion handlers are not installed.
  if (InstanceRecord* after = GetInstanceRecord(instance)) {
    after->ToolStatus.Slots.DataPoint = PlaceLineEndPoint;
    after->ToolStatus.Slots.Motion = PlaceLineDynamics;
  }
  Prompt(instance, kStrGiveEndPoint);
  return 0;
}

// The cursor position serves as a temporary second point: it is applied, the line is built from
// the two points, and it is dropped again whether or not the build worked. Without the drop each
// move would leave one more point in the buffer and the end point would no longer be the second.
int PlaceLineDynamics(ToolEvent& event) {
  const int instance = event.Instance;
  ElementChain& line = LineChain();
  HideDynamicElement(&line);
  ApplyPointKeepTentative(instance, event.X, event.Y);
  const bool built = CreateLineFromDataPoints(instance, nullptr, &line) >= 0;
  DropLastDataPoint();
  if (built) ShowDynamicElement(&line);
  return 0;
}

// The rubber band is hidden first because its chain belongs to the tools' shared state. The final
// point is then applied and, unlike in the dynamics, stays in the buffer while WriteToolElement
// builds through the callback.
int PlaceLineEndPoint(ToolEvent& event) {
  const int instance = event.Instance;
  HideDynamicElement(&LineChain());
  ApplyPointWithoutMotion(instance, event.X, event.Y);
  const bool placed = WriteToolElement(instance, [](int i, ElementChain* line) {
    return CreateLineFromDataPoints(i, nullptr, line) < 0 ? -1 : 0;
  });
  // The end of this line becomes the start of the next: after points A and B, repeat mode goes on
  // with a line from B.
  KeepSecondDataPoint();
  SetCursorPointAndCollectViews(instance, event.X, event.Y);
  if (Engine().tools.PlaceRepeatMode) {
    // Shows the next rubber band at once instead of waiting for the cursor to move.
    PlaceLineDynamics(event);
  } else {
    ResetTool(instance);
  }
  // A line the file did not take is not reported done.
  if (placed) HostCommandDone(instance, kPlaceLineDone, "");
  return 0;
}

// Done code 0 means that the host gets no completion report, unlike the interactive end point.
int PlaceLineByPoints(int instance, const Point3d& p0, const Point3d& p1) {
  const Point3d points[2] = {p0, p1};
  return PlaceBuilt(instance, points, 2,
                    [](int i, ElementChain* line) { return CreateLineFromDataPoints(i, nullptr, line); }, 0);
}

// Reads the numbers first and groups them afterwards, since the grouping depends on how many there
// are. In a 3D file "1, 2, 3, 4" gives (1,2,0) and (3,4,0), while six numbers give two triples.
// Numbers left over after the last full group are dropped: five in a 3D file give one point.
int ParsePointsText(int file_kind, const char* text, Point3d* points) {
  if (!text || !points) return 0;
  double numbers[kMaxPointNumbers];
  int count = 0;
  for (const char* at = text; *at && count < kMaxPointNumbers;) {
    // The separator is a comma with a blank. In "1,2" none is found, so strtod reads the 1, stops
    // at the comma, and the loop ends with one number. A piece that is not a number counts as 0.
    const char* next = std::strstr(at, ", ");
    numbers[count++] = std::strtod(at, nullptr);
    if (!next) break;
    at = next + 2;
  }
  int per_point = 0;
  if (file_kind == kKindDgn2d || (file_kind == kKindDgn3d && count == 4)) per_point = 2;
  else if (file_kind == kKindDgn3d) per_point = 3;
  if (per_point == 0) return 0;
  const int n = count / per_point;
  for (int i = 0; i < n; ++i) {
    const double* p = numbers + i * per_point;
    points[i] = {p[0], p[1], per_point == 3 ? p[2] : 0.0};
  }
  return n;
}

std::string FindUrlInText(const std::string& text) {
  for (size_t at = 0; at < text.size(); ++at) {
    size_t scheme = 0;
    if (text.compare(at, 7, "http://") == 0) scheme = 7;
    else if (text.compare(at, 8, "https://") == 0) scheme = 8;
    if (scheme == 0) continue;
    size_t end = at + scheme;
    while (end < text.size() && IsUrlCharacter(static_cast<unsigned char>(text[end]))) ++end;
    // A host must follow the scheme, and a sentence's full stop or comma is not part of it.
    while (end > at + scheme && std::strchr(".,;:!?)", text[end - 1])) --end;
    // The host has to begin with a letter, a digit or the bracket that opens an IPv6 address;
    // otherwise the search goes on behind the rejected text.
    const size_t host = at + scheme;
    if (end > host && (std::isalnum(static_cast<unsigned char>(text[host])) || text[host] == '['))
      return text.substr(at, end - at);
    at = end;
  }
  return "";
}

int StartIdentifyUrlElement(ToolEvent& event) {
  const int instance = event.Instance;
  ResetTool(instance);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  SetCursor(event, kCursorIdentify);
  SetAllLocateTypes(instance, kLocateUrlTypes);
  // A data point locates an element; accepting the located one runs FollowUrlOfElement.
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  r->ToolStatus.Slots.Reset = nullptr;
  r->ToolStatus.Slots.Accept = FollowUrlOfElement;
  Prompt(instance, kStrIdentifyUrlElement);
  return 0;
}

// Takes the first address found, tags before text, and then starts the identify command again so
// that another element can be picked. Without a usable element it returns early and that restart
// does not happen.
int FollowUrlOfElement(ToolEvent& event) {
  const int instance = event.Instance;
  InstanceRecord* r = GetInstanceRecord(instance);
  if (!r) return 0;
  r->ToolStatus.Slots.DataPoint = StartIdentifyElement;
  UnhighlightCurrentElement(instance);
  CurrentElement* c = FileCurrentElement(r);
  // CheckValid answers 0 for a usable element. Otherwise the element is read again from the file
  // position stored when it was located, and the check below decides whether that worked.
  if (c && c->CheckValid() != 0 && r->Settings && r->Settings->LocatedElement.File) {
    const LocatedElementRef& l = r->Settings->LocatedElement;
    c->SetFromFilePosition(l.File, l.ElementPosition, l.Node);
  }
  if (!c || c->CheckValid() != 0) return 0;
  // Links are followed only for a package, in the frame its header names.
  const PackageHeader* package =
      r->Streams && r->Streams->IsPackage() ? r->Streams->GetHeader() : nullptr;
  std::string url;
  for (int i = 0, n = c->GetTagTextCount(); i < n && url.empty(); ++i) {
    char text[kTagTextChars + 1] = {};
    // A tag that cannot be read is passed over, and the search goes on with the next.
    if (c->ExtractTagText(i, text, sizeof text) < 0) continue;
    url = FindUrlInText(text);
  }
  const int type = c->GetType();
  // The element's own characters are asked for only when no tag gave an address and the type is
  // one that carries text.
  if (url.empty() && (type == element_type::kText || type == element_type::kTextNode ||
                      type == element_type::kTag))
    url = FindUrlInText(c->GetTextCharacters());
  if (!url.empty() && package) HostFollowLink(instance, url, package->LinkTarget);
  StartIdentifyUrlElement(event);
  return 0;
}

}  // namespace krt
