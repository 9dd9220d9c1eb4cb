// The two coordinate buffers a container reads and writes point by point, the lengths and areas
// measured over them, and the polygon and matrix computations on points the container passes.
// These need no open file: the buffers are the engine's shared lists, the same for every control.
// The members that take the current element's points bind and answer -11 without a file.
#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/placement_members.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/geometry_codes.h"
#include "engine/geometry/point_list.h"
#include "engine/geometry/rotations.h"
#include "engine/elements/current_element.h"
#include "engine/core/instance_table.h"
#include "engine/tools/coordinate_buffers.h"
#include "engine/tools/distance_along.h"
#include "engine/tools/settings_services.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// GetCentroid and InOrOut read at most this many points.
constexpr int kMaxPolygonPoints = 8000;

// The list belongs to the engine, so callers borrow the pointer, and each one in this file tests
// it for null before using it.
PointList* Buffer(bool temp) { return SharedPointList(temp ? kTempCoordinateBufferList : kCoordinateBufferList); }

// The context points at the call's own error object, so it must not be kept after the call
// returns.
platform::ConversionContext ContextOf(KrtcustomCtrl& c, Invocation& call) {
  platform::ConversionContext context;
  context.errors = &call.errors();
  context.all_3d = c.properties().All3D;
  return context;
}

// One coordinate of a buffer's point, addressed up to the buffer's capacity (not its count), so
// that a container may write points past the count and set the count afterwards.
MemberBodies Coordinate(bool temp, double Point3d::*axis) {
  // Shared by get and put, so both apply one index rule. A missing index becomes -1 and fails the
  // same range test as a negative one. With a capacity of 100, indexes 0 to 99 pass, whatever the
  // count is. Null means the error has already been raised.
  const auto slot = [temp](Invocation& call) -> Point3d* {
    PointList* list = Buffer(temp);
    const int32_t index = call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : -1;
    if (!list || index < 0 || index >= list->capacity()) {
      call.errors().RaiseSubscriptOutOfRange();
      return nullptr;
    }
    return &(*list)[index];
  };
  MemberBodies b;
  b.method_or_get = [slot, axis](Invocation& call) {
    Point3d* p = slot(call);
    // After a refused index the container gets 0.0 together with the raised error.
    return Variant::R8(p ? p->*axis : 0.0);
  };
  b.put = [slot, axis](Invocation& call) {
    // The value is converted only once the index is accepted, so a bad index raises its own error
    // first and leaves the buffer as it was.
    if (Point3d* p = slot(call)) p->*axis = platform::VariantToDouble(call.value());
    return Variant();
  };
  return b;
}

// The count of a buffer. The coordinate buffer's count stays below its capacity; the temporary
// buffer may be filled to its capacity.
MemberBodies Count(bool temp) {
  MemberBodies b;
  b.method_or_get = [temp](Invocation&) {
    PointList* list = Buffer(temp);
    return Variant::I4(list ? list->count() : 0);
  };
  b.put = [temp](Invocation& call) {
    PointList* list = Buffer(temp);
    const int32_t n = platform::VariantToLong(call.value());
    // With a capacity of 100, the coordinate buffer takes counts 0 to 99 and the temporary one 0
    // to 100. A null list gives the limit -1, which refuses every n, so SetCount below is never
    // reached without a list.
    const int32_t limit = list ? (temp ? list->capacity() : list->capacity() - 1) : -1;
    if (n < 0 || n > limit) {
      call.errors().RaiseSubscriptOutOfRange();
      return Variant();
    }
    list->SetCount(n);
    return Variant();
  };
  return b;
}

// Reads count points (three values each) from an argument.
int PointsOf(KrtcustomCtrl& c, Invocation& call, size_t arg, int count, std::vector<Point3d>* out) {
  if (call.arg_count() <= arg) return platform::kConvertNotHandled;
  // The count must already be checked: a negative one would turn into a huge size here. Callers
  // pass 1 or a count they have limited to kMaxPolygonPoints.
  std::vector<platform::Point3> points(static_cast<size_t>(count));
  platform::ConversionContext context = ContextOf(c, call);
  if (int rc = platform::VariantToPoints(context, platform::kPointsAlways3d, call.arg(arg), points); rc != 0)
    return rc;
  // The output is replaced only after the conversion succeeds; on an error it keeps what it held.
  out->clear();
  for (const platform::Point3& p : points) out->push_back({p.x, p.y, p.z});
  return 0;
}

// The point count is argument 1. When absent it is taken as 0, which both polygon members refuse
// as too few points.
int PolygonCount(Invocation& call) {
  return call.arg_count() > 1 ? platform::VariantToLong(call.arg(1)) : 0;
}

// Takes the points, their count and the array to fill. The centroid goes into argument 2, while
// the returned value is only a status: 0, or the code of the step that failed.
Variant Centroid(KrtcustomCtrl& c, Invocation& call) {
  const int n = PolygonCount(call);
  // One code answers three cases: fewer than 3 points, more than the maximum, and a missing output
  // argument.
  if (n < 3 || n > kMaxPolygonPoints || call.arg_count() < 3) return Variant::I4(kTooFewPoints);
  std::vector<Point3d> polygon;
  if (int rc = PointsOf(c, call, 0, n, &polygon); rc != 0) return Variant::I4(rc);
  double x = 0, y = 0;
  if (int rc = PolygonCentroid2d(polygon.data(), n, &x, &y); rc != 0) return Variant::I4(rc);
  // The computation is in the plane, so the third value stored is a plain 0.
  const double centroid[3] = {x, y, 0.0};
  platform::ConversionContext context = ContextOf(c, call);
  const int stored = platform::DoublesToVariantArray(context, call.arg(2), centroid);
  return Variant::I4(stored < 0 ? stored : 0);
}

// The count is taken as a count of points, as GetCentroid takes it, for both the conversion and
// the test.
Variant InOrOut(KrtcustomCtrl& c, Invocation& call) {
  // One point is enough to pass here, where GetCentroid needs three. The value returned is either
  // the code of a failed step or the result of the point test itself.
  const int n = PolygonCount(call);
  if (n < 1 || n > kMaxPolygonPoints || call.arg_count() < 3) return Variant::I4(kTooFewPoints);
  std::vector<Point3d> polygon, test;
  if (int rc = PointsOf(c, call, 0, n, &polygon); rc != 0) return Variant::I4(rc);
  if (int rc = PointsOf(c, call, 2, 1, &test); rc != 0) return Variant::I4(rc);
  return Variant::I4(PointInPolygonArray2d(test[0], polygon.data(), n));
}

// The rotation and scale of the angles (degrees) and scales in arguments 0-5.
RotationMatrix RotationScaleOf(Invocation& call) {
  double angles[3], scales[3];
  for (int i = 0; i < 3; ++i) {
    angles[i] = call.arg_count() > static_cast<size_t>(i) ? platform::VariantToDouble(call.arg(i)) : 0.0;
    // Scales are arguments 3 to 5. One left out counts as 0, not as 1, just like a missing angle.
    scales[i] = call.arg_count() > static_cast<size_t>(i + 3) ? platform::VariantToDouble(call.arg(i + 3)) : 0.0;
  }
  RotationMatrix m;
  // Scales come before angles in this call, the reverse of the argument order. Both are arrays of
  // three doubles, so the compiler would not notice a swap.
  ComposeRotationScaleMatrix(&m, scales, angles);
  return m;
}

// Only a negative result of the store is passed on as an error; anything else is reported as 0.
Variant StoreMatrix(KrtcustomCtrl& c, Invocation& call, size_t arg, std::span<const double> values) {
  if (call.arg_count() <= arg) return Variant::I4(platform::kConvertNotHandled);
  platform::ConversionContext context = ContextOf(c, call);
  const int stored = platform::DoublesToVariantArray(context, call.arg(arg), values);
  return Variant::I4(stored < 0 ? stored : 0);
}

Variant Matrix3x3(KrtcustomCtrl& c, Invocation& call) {
  const RotationMatrix m = RotationScaleOf(call);
  return StoreMatrix(c, call, 6, m.m);
}

Variant Matrix4x4(KrtcustomCtrl& c, Invocation& call) {
  const RotationMatrix m = RotationScaleOf(call);
  // Stored row by row, with the last row fixed at 0, 0, 0, 1.
  std::array<double, 16> t = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) t[row * 4 + col] = m.at(row, col);
    // Arguments 6 to 8 fill the fourth column, at indexes 3, 7 and 11. Argument 7, for example,
    // belongs to row 1 and lands in t[7]. The output array therefore moves to argument 9, from 6
    // in the 3x3 member.
    t[row * 4 + 3] = call.arg_count() > static_cast<size_t>(6 + row) ? platform::VariantToDouble(call.arg(6 + row)) : 0.0;
  }
  return StoreMatrix(c, call, 9, t);
}

using Body = ControlBody;

Variant ExtractSection(KrtcustomCtrl& c, Invocation& call) {
  std::vector<Point3d> start, end;
  if (int rc = ConvertPoints(c, call, 0, 1, &start); rc != 0) return Variant::I4(rc);
  if (int rc = ConvertPoints(c, call, 1, 1, &end); rc != 0) return Variant::I4(rc);
  // Both points are read only after both conversions returned 0.
  return Variant::I4(ExtractPolylineSection(start[0], end[0]));
}

// The point is handed back through the coordinate buffer, not the return value, which is 0 in
// every case. The buffer's previous points are lost.
Variant PointAtDistance(KrtcustomCtrl& c, Invocation& call) {
  const double distance = call.arg_count() > 0 ? platform::VariantToDouble(call.arg(0)) : 0.0;
  PointList* buffer = Buffer(false);
  if (!buffer) return Variant::I4(0);
  buffer->Clear();
  Point3d at;
  // A distance past the end still gives the element's last point.
  const int rc = PointAtDistanceOnCurrentElement(c.instance_index(), distance, &at);
  // Any other code leaves the buffer empty, so a count of 0 is how a container sees that no point
  // was found.
  if (rc == 0 || rc == kDistancePastEnd) buffer->AppendPoint(at);
  return Variant::I4(0);
}

// A point that cannot be converted, a missing element and a failed measurement all answer 0.0, the
// same value as a true distance of zero.
Variant DistanceAtPoint(KrtcustomCtrl& c, Invocation& call) {
  std::vector<Point3d> point;
  if (ConvertPoints(c, call, 0, 1, &point) != 0) return Variant::R8(0.0);
  CurrentElement* e = FileCurrentElement(GetInstanceRecord(c.instance_index()));
  double distance = 0;
  if (!e || e->GetDistanceAtPoint(point[0], &distance, 1) != 0) return Variant::R8(0.0);
  return Variant::R8(distance);
}

}  // namespace

// Looks the name up, by exact spelling, in three tables. They are static and shared by all
// controls, so no entry may capture a control; c is joined in only when a body is handed out.
MemberBodies CoordinateMemberBodies(KrtcustomCtrl& c, const std::string& name) {
  using K = KrtcustomCtrl;
  static const std::map<std::string, std::function<MemberBodies()>> properties = {
      {"Xc", [] { return Coordinate(false, &Point3d::x); }},
      {"Yc", [] { return Coordinate(false, &Point3d::y); }},
      {"Zc", [] { return Coordinate(false, &Point3d::z); }},
      {"XcTemp", [] { return Coordinate(true, &Point3d::x); }},
      {"YcTemp", [] { return Coordinate(true, &Point3d::y); }},
      {"ZcTemp", [] { return Coordinate(true, &Point3d::z); }},
      {"NumberOfVertices", [] { return Count(false); }},
      {"NumberOfVerticesTemp", [] { return Count(true); }},
  };
  static const std::map<std::string, Body> methods = {
      {"CalculateDistanceCurrent",
       [](K&, Invocation&) {
         const PointList* list = Buffer(false);
         return Variant::R8(list ? PolylineLength2d(list->data(), list->count()) : 0.0);
       }},
      {"CalculateAreaCurrent",
       [](K&, Invocation&) {
         const PointList* list = Buffer(false);
         double area = 0;
         int winding = 0;
         // Three points or fewer leave the area at 0.0. The winding is required by the call but
         // not used.
         if (list && list->count() > 3) PolygonArea2d(list->data(), list->count(), &area, &winding);
         return Variant::R8(area);
       }},
      {"GetCentroid", Centroid},
      {"InOrOut", InOrOut},
      {"GetTMatrix4x4", Matrix4x4},
      {"GetTMatrix3x3", Matrix3x3},
  };
  // Each entry pairs the answer given without an open file with the body to run. The distance
  // member answers a double there, so its result type stays the same.
  static const std::map<std::string, std::pair<Variant, Body>> bound = {
      {"ExtractVerticesCurrentElement",
       {Variant::I4(kNoFileOpen),
        [](K& c, Invocation&) {
          ExtractCurrentElementVertices(c.instance_index());
          return Variant::I4(0);
        }}},
      {"ExtractLinearSection", {Variant::I4(kNoFileOpen), ExtractSection}},
      {"CalculatePointAtGivenDistance", {Variant::I4(kNoFileOpen), PointAtDistance}},
      {"CalculateDistanceAtGivenPoint", {Variant::R8(0.0), DistanceAtPoint}},
  };
  if (const auto it = properties.find(name); it != properties.end()) return it->second();
  if (const auto it = bound.find(name); it != bound.end()) return BoundMember(c, it->second.first, it->second.second);
  if (const auto it = methods.find(name); it != methods.end()) {
    MemberBodies b;
    // The table's body is copied but the control is held by reference, so the returned bodies must
    // not outlive it.
    b.method_or_get = [&c, body = it->second](Invocation& call) { return body(c, call); };
    return b;
  }
  // An unknown name gets empty bodies, with neither a get nor a put set here.
  return MemberBodies{};
}

}  // namespace krt::control
