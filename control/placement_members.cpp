// The placement members: each binds, answers -11 without a file, converts its points by the
// file's kind (three values a point in 3D, in a drawing or with All3D on), then runs the engine's
// non-interactive placement and gives its result: 0 once written, -32 when the redline gate
// refused, the builder's code when building failed.
#include "control/placement_members.h"

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/member_arguments.h"
#include "engine/core/file_kind.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/tools/cell_tools.h"
#include "engine/tools/place_line.h"
#include "engine/tools/placement_services.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/view_operations.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// The conversion arrays of the members: their counts are at most these.
constexpr int kScratchPoints = 8000;
constexpr int kMultiShapePoints = 600;
constexpr int kCurvePoints = 200;
// A shape in a design file goes through its first points only.
constexpr int kDesignShapePoints = 100;
constexpr size_t kTextChars = 4096;

int FileKindOf(KrtcustomCtrl& c) {
  const InstanceRecord* r = GetInstanceRecord(c.instance_index());
  return r ? r->MasterKind : kKindDgn2d;
}

// The point count of argument 1, refused above the member's conversion array.
int CountOf(Invocation& call, int limit, int* count) {
  *count = call.arg_count() > 1 ? std::max(platform::VariantToLong(call.arg(1)), 0) : 0;
  return *count > limit ? platform::kConvertArrayTooSmall : 0;
}

std::string TextOf(Invocation& call, size_t arg, int* rc) {
  std::string text;
  *rc = call.arg_count() > arg ? platform::VariantToString(call.arg(arg), &text) : platform::kConvertNoString;
  if (text.size() > kTextChars) text.resize(kTextChars);
  return text;
}

// What a member does with its converted points; its result is the member's.
using Placement = std::function<int(KrtcustomCtrl& c, const std::vector<Point3d>& points, Invocation& call)>;

// A member of a fixed number of points.
struct Fixed {
  int points;
  Placement place;
};

// A member of a counted list of points, at most limit of them.
struct Counted {
  int limit;
  std::function<int(int instance, int count, const Point3d* points)> place;
};

MemberBodies Bound(KrtcustomCtrl& c, std::function<Variant(Invocation&)> body) {
  MemberBodies b;
  b.method_or_get = [&c, body](Invocation& call) {
    c.BindInstance();
    if (!c.IsFileOpen(c.instance_index())) return Variant::I4(kNoFileOpen);
    return body(call);
  };
  return b;
}

// A view that keeps a display list records the element the placement drew instead of showing
// it, and the write cleared that list: the view is drawn again at the control's next paint.
Variant Placed(KrtcustomCtrl& c, int rc) {
  if (rc == 0) {
    RequestViewUpdate(c.instance_index(), kUpdateFullRedraw);
    c.InvalidateControl();
  }
  return Variant::I4(rc);
}

// A point the design cannot hold is an argument the member cannot take: nothing is placed.
int PlaceablePoints(const std::vector<Point3d>& points, int count) {
  for (int i = 0; i < count && i < static_cast<int>(points.size()); ++i)
    if (!InDesignPlane(points[static_cast<size_t>(i)])) return platform::kConvertNotHandled;
  return 0;
}

MemberBodies FixedMember(KrtcustomCtrl& c, const Fixed& member) {
  return Bound(c, [&c, member](Invocation& call) {
    std::vector<Point3d> points;
    if (int rc = ConvertPoints(c, call, 0, member.points, &points); rc != 0) return Variant::I4(rc);
    if (int rc = PlaceablePoints(points, member.points); rc != 0) return Variant::I4(rc);
    return Placed(c, member.place(c, points, call));
  });
}

MemberBodies CountedMember(KrtcustomCtrl& c, const std::string& name, const Counted& member) {
  const bool shape = name == "PlaceMultiShapeByUors";
  return Bound(c, [&c, member, shape](Invocation& call) {
    int count = 0;
    if (int rc = CountOf(call, member.limit, &count); rc != 0) return Variant::I4(rc);
    std::vector<Point3d> points;
    if (int rc = ConvertPoints(c, call, 0, count, &points); rc != 0) return Variant::I4(rc);
    if (int rc = PlaceablePoints(points, count); rc != 0) return Variant::I4(rc);
    if (shape && IsDgnKind(FileKindOf(c))) count = std::min(count, kDesignShapePoints);
    return Placed(c, member.place(c.instance_index(), count, points.data()));
  });
}

// Fits the current view to the box of two points, centred; nothing without a file.
MemberBodies WindowArea(KrtcustomCtrl& c) {
  MemberBodies b;
  b.method_or_get = [&c](Invocation& call) {
    c.BindInstance();
    if (!c.IsFileOpen(c.instance_index())) return Variant();
    std::vector<Point3d> points;
    if (ConvertPoints(c, call, 0, 2, &points) != 0) return Variant();
    const Point3d corners[2] = {{points[0].x, points[0].y, 0}, {points[1].x, points[1].y, 0}};
    ShowRangeInView(c.instance_index(), corners, 0);
    RedrawCurrentView(c.instance_index());
    return Variant();
  };
  return b;
}

Placement TextPlacement(int (*place)(int, const Point3d&, std::string_view)) {
  return [place](KrtcustomCtrl& c, const std::vector<Point3d>& p, Invocation& call) {
    int rc = 0;
    const std::string text = TextOf(call, 1, &rc);
    return rc != 0 ? rc : place(c.instance_index(), p[0], text);
  };
}

}  // namespace

MemberBodies BoundMember(KrtcustomCtrl& c, Variant without_file, ControlBody body) {
  MemberBodies b;
  b.method_or_get = [&c, without_file, body](Invocation& call) {
    c.BindInstance();
    if (!c.IsFileOpen(c.instance_index())) return without_file;
    return body(c, call);
  };
  return b;
}

MemberBodies FindBoundMember(KrtcustomCtrl& c, const std::map<std::string, ControlBody>& table,
                             const std::string& name) {
  const auto it = table.find(name);
  return it == table.end() ? MemberBodies{} : BoundMember(c, Variant::I4(kNoFileOpen), it->second);
}

int ConvertPoints(KrtcustomCtrl& c, Invocation& call, size_t arg, int count, std::vector<Point3d>* out,
                  bool always_3d) {
  std::vector<Point3d> points(static_cast<size_t>(count));
  int found = -1;
  const int dimension = always_3d ? platform::kPointsAlways3d : DesignPointDimension(c);
  const int rc = ReadPointArgument(c, call, arg, dimension, points, &found);
  if (rc != 0) return rc;
  if (found >= 0 && found < count) return platform::kConvertArrayTooSmall;
  *out = std::move(points);
  return 0;
}


MemberBodies PlacementMemberBodies(KrtcustomCtrl& c, const std::string& name) {
  using K = KrtcustomCtrl;
  using P = const std::vector<Point3d>&;
  static const std::map<std::string, Fixed> fixed = {
      {"PlaceLineByUors", {2, [](K& c, P p, Invocation&) { return PlaceLineByPoints(c.instance_index(), p[0], p[1]); }}},
      {"PlaceBlockShapeByUors",
       {2, [](K& c, P p, Invocation&) { return PlaceBlockShapeByPoints(c.instance_index(), p[0], p[1]); }}},
      {"PlaceArcByUors", {3, [](K& c, P p, Invocation&) { return PlaceArcByPoints(c.instance_index(), p.data()); }}},
      {"PlaceCircleByUors",
       {2, [](K& c, P p, Invocation&) { return PlaceCircleByPoints(c.instance_index(), p[0], p[1]); }}},
      {"PlaceEllipseByUors",
       {3, [](K& c, P p, Invocation&) { return PlaceEllipseByPoints(c.instance_index(), p.data()); }}},
      {"PlaceTextByUors", {1, TextPlacement(PlaceTextByPoint)}},
      {"PlaceTextNodeByUors", {1, TextPlacement(PlaceTextNodeByPoint)}},
      {"PlaceCellByUors", {1, [](K& c, P p, Invocation&) { return PlaceCellByPoint(c.instance_index(), p[0], 0); }}},
      {"PlacePointCellByUors",
       {1, [](K& c, P p, Invocation&) { return PlaceCellByPoint(c.instance_index(), p[0], 1); }}},
  };
  static const std::map<std::string, Counted> counted = {
      {"PlaceLineStringByUors", {kScratchPoints, PlaceLinestringByPoints}},
      {"PlaceMultiShapeByUors", {kMultiShapePoints, PlaceIrregularShapeByPoints}},
      {"PlaceComplexStringByUors", {kScratchPoints, PlaceComplexChainByPoints}},
      {"PlaceComplexShapeByUors", {kScratchPoints, PlaceComplexShapeByPoints}},
      {"PlaceCurveByUors", {kCurvePoints, PlaceCurveByPoints}},
  };
  if (name == "WindowAreaByUors") return WindowArea(c);
  if (const auto it = fixed.find(name); it != fixed.end()) return FixedMember(c, it->second);
  if (const auto it = counted.find(name); it != counted.end()) return CountedMember(c, name, it->second);
  return MemberBodies{};
}

}  // namespace krt::control
