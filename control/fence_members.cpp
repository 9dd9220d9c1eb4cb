// The fence, snap-lock and selection-set members. The fence lock and operation are the
// control's own properties, handed to the engine as its fence mode (lock + 1) and operation
// code (operation + 10240) when an operation runs.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/placement_members.h"
#include "engine/core/element_search.h"
#include "engine/core/engine_state.h"
#include "engine/core/file_settings.h"
#include "engine/core/instance_table.h"
#include "engine/core/not_built.h"
#include "engine/core/engine_host.h"
#include "engine/core/string_table.h"
#include "engine/display/display_state.h"
#include "engine/display/element_display.h"
#include "engine/elements/selection_set.h"
#include "engine/geometry/analytic_geometry.h"
#include "engine/geometry/point_list.h"
#include "engine/tools/element_information.h"
#include "engine/tools/fence_services.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/view_tools.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// Fence values above this are not stored.
constexpr int16_t kHighestFenceValue = 13;
// Writing this to Fence runs the operation instead of starting a placement tool; the equal value
// of kPassAllLock belongs to the FenceLock property.
constexpr int16_t kPerformFenceOperation = 4;
// The fence lock that needs no fence.
constexpr int32_t kPassAllLock = 4;
constexpr int kNoFenceChainVertices = -1;
constexpr int kNoFenceChainTest = -2;
constexpr int32_t kAutomaticColour = -1;

}  // namespace

// Find returns a get/put pair for the properties and a bound method for most other names. The
// operations on fence contents take their mode from the stored FenceLock at the moment of the
// call.
struct FenceMembers {
  using Body = ControlBody;

  static InstanceRecord* Record(KrtcustomCtrl& c) { return GetInstanceRecord(c.instance_index()); }
  static int Mode(KrtcustomCtrl& c) { return c.props_.FenceLock + 1; }
  static bool HasFenceChain(KrtcustomCtrl& c) {
    const InstanceRecord* r = Record(c);
    return r && r->FenceChain && r->FenceChain->Count > 0;
  }
  // The buffer starts at full size and is cut to the number of points reported; count starts at 0,
  // so a fence that yields nothing gives an empty vector.
  static std::vector<Point3d> FenceVertices(KrtcustomCtrl& c) {
    std::vector<Point3d> points(kSharedPointListPoints);
    int count = 0;
    GetFencePoints(c.instance_index(), points.data(), static_cast<int>(points.size()), &count);
    points.resize(static_cast<size_t>(count));
    return points;
  }

  // ---- Properties ------------------------------------------------------------------------

  static void SetFence(KrtcustomCtrl& c, int16_t value) {
    c.BindInstance();
    // Without an open file, or outside 0 to 13, the property keeps its old value and no error is
    // raised. 0 and 5 to 13 are stored and flagged as modified but start nothing.
    if (!c.IsFileOpen(c.instance_index()) || value < 0 || value > kHighestFenceValue) return;
    c.props_.Fence = value;
    // The tools started below get the instance and window through this event, so both are filled
    // in before the switch.
    c.event_.Instance = c.instance_index();
    c.event_.Window = c.window().raw();
    c.SetModifiedFlag();
    switch (value) {
      case 1: StartBlockFence(c.event_); break;
      case 2: StartIrregularFence(c.event_); break;
      case 3: StartCircleFence(c.event_); break;
      case kPerformFenceOperation:
        if (IsFenceActive(c.instance_index()) || c.props_.FenceLock == kPassAllLock) {
          // With FenceOperation 3 and FenceLock 2 the engine is handed 10243 and mode 3. Lock 4
          // gets here without an active fence.
          PerformFenceOperation(c.instance_index(), c.props_.FenceOperation + kFenceOperationBase, Mode(c));
        } else {
          HostShowError(c.instance_index(), LoadResourceString(kStrNoFenceActive));
        }
        break;
      default: break;
    }
  }

  // Unlike Fence and SnapLock, the value is stored before the file check, so a lock set with no
  // design open is kept and reaches later operations through Mode.
  static void SetFenceLock(KrtcustomCtrl& c, int32_t value) {
    c.props_.FenceLock = value;
    c.SetModifiedFlag();
    c.BindInstance();
    if (!c.IsFileOpen(c.instance_index())) return;
    // The settings hold the lock in the engine's form, so it needs the same + 1 as Mode: 0 is
    // written as 1.
    if (InstanceRecord* r = Record(c); r && r->Settings) r->Settings->FenceLock = value + 1;
  }

  static void SetSnapLock(KrtcustomCtrl& c, int32_t value) {
    c.BindInstance();
    if (!c.IsFileOpen(c.instance_index())) return;
    // Stored even when the engine ignores the value, so the property can differ from the snap mode
    // in force.
    c.props_.SnapLock = value;
    // Values outside the engine's modes leave its mode as it was.
    SetSnapModeFromWord(c.instance_index(), value);
    c.SetModifiedFlag();
  }

  // Ties a stored field to its setter. The getter reads the field directly; the put leaves it to
  // the setter whether the value is kept, so a refused value shows up as an unchanged property on
  // the next read.
  template <class T>
  static MemberBodies Property(KrtcustomCtrl& c, T PersistedProperties::*field, void (*set)(KrtcustomCtrl&, T)) {
    MemberBodies b;
    b.method_or_get = [&c, field](Invocation&) {
      // The width of the field picks the returned type: 16 bits for Fence, 32 for FenceLock and
      // SnapLock.
      if constexpr (sizeof(T) == 2) return Variant::I2(c.props_.*field);
      else return Variant::I4(c.props_.*field);
    };
    b.put = [&c, set](Invocation& call) {
      set(c, static_cast<T>(platform::VariantToLong(call.value())));
      return Variant();
    };
    return b;
  }

  // FenceVertice(vertNum, xyz): a coordinate of a vertex of the stroked fence; the setter takes
  // the value and keeps nothing.
  static MemberBodies Vertex(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation& call) {
      c.BindInstance();
      // No file, no fence or a missing argument reads as 0.0, which a real coordinate can also be;
      // FenceGetNumberofVertices tells whether there is a fence.
      if (!c.IsFileOpen(c.instance_index()) || !HasFenceChain(c) || call.arg_count() < 2) return Variant::R8(0);
      const int32_t n = platform::VariantToLong(call.arg(0));
      const int32_t axis = platform::VariantToLong(call.arg(1));
      // Fetched again on each read, so reading 100 vertices on three axes builds the list 300
      // times.
      const std::vector<Point3d> points = FenceVertices(c);
      // Vertex numbers start at 0: with 4 vertices, 0 to 3 are valid and 4 gives 0.0.
      if (n < 0 || n >= static_cast<int32_t>(points.size())) return Variant::R8(0);
      const Point3d& p = points[static_cast<size_t>(n)];
      return Variant::R8(axis == 0 ? p.x : axis == 1 ? p.y : axis == 2 ? p.z : 0.0);
    };
    b.put = [](Invocation&) { return Variant(); };
    return b;
  }

  // ---- Methods ---------------------------------------------------------------------------

  static Variant ByUors(KrtcustomCtrl& c, Invocation& call) {
    const int count = call.arg_count() > 1 ? platform::VariantToLong(call.arg(1)) : 0;
    // More points than a fence holds change nothing.
    if (count > kMaxFencePoints) return Variant::I4(kFenceTooManyPoints);
    std::vector<Point3d> points;
    // A failed conversion returns before PlaceFenceFromPoints is reached, so no fence is placed
    // from half-read points.
    if (int rc = ConvertPoints(c, call, 0, count, &points); rc != 0) return Variant::I4(rc);
    return Variant::I4(PlaceFenceFromPoints(c.instance_index(), points.data(), count));
  }

  // Counts the same list that FenceVertice indexes, so the valid vertex numbers run from 0 to this
  // result minus 1.
  static Variant VertexCount(KrtcustomCtrl& c, Invocation&) {
    if (!HasFenceChain(c)) return Variant::I4(kNoFenceChainVertices);
    return Variant::I4(static_cast<int32_t>(FenceVertices(c).size()));
  }

  // Tests in the plane: z of the point is not handed on. The absence of a fence is reported first,
  // before the point is converted.
  static Variant InOrOut(KrtcustomCtrl& c, Invocation& call) {
    if (!HasFenceChain(c)) return Variant::I4(kNoFenceChainTest);
    PointList fence(kSharedPointListPoints);
    for (const Point3d& p : FenceVertices(c)) fence.AppendPoint(p);
    std::vector<Point3d> point;
    if (int rc = ConvertPoints(c, call, 0, 1, &point); rc != 0) return Variant::I4(rc);
    return Variant::I4(PointInPolygon2d(point[0].x, point[0].y, fence));
  }

  // These parameters belong to the engine, not to an instance, so a colour set through one control
  // holds for the others in the process too, and the body needs no control.
  static MemberBodies SetColor() {
    MemberBodies b;
    b.method_or_get = [](Invocation& call) {
      const int32_t rgb = call.arg_count() > 0 ? platform::VariantToLong(call.arg(0)) : kAutomaticColour;
      DisplayParams& params = Engine().display.fence_params;
      if (rgb == kAutomaticColour) {
        // The flag alone is cleared; the old Rgb stays stored but unmarked. A colour of 255 sets
        // the flag and stores 255.
        params.Flags &= ~display_flag::kUseRgb;
      } else {
        params.Flags |= display_flag::kUseRgb;
        params.Rgb = static_cast<uint32_t>(rgb);
      }
      return Variant::I4(0);
    };
    return b;
  }

  // Writes to this control's instance record, unlike SetColor. Missing arguments store 0, and
  // without a record the call still answers 0.
  static Variant SetSymbology(KrtcustomCtrl& c, Invocation& call) {
    InstanceRecord* r = Record(c);
    if (!r) return Variant::I4(0);
    auto arg = [&call](size_t i) { return call.arg_count() > i ? platform::VariantToLong(call.arg(i)) : 0; };
    r->FenceSymbology = 1;
    r->FenceRgb = static_cast<uint32_t>(arg(0));
    r->FenceWeight = arg(1);
    r->FenceStyle = arg(2);
    return Variant::I4(0);
  }

  // Shared by copy and move: argument 0 is the base, argument 1 the destination. Both are
  // converted before the operation runs, so a bad second point stops the call before the design is
  // touched.
  static Variant TwoPointOperation(KrtcustomCtrl& c, Invocation& call,
                                   int (*operation)(int, int, const Point3d&, const Point3d&)) {
    std::vector<Point3d> base, destination;
    if (int rc = ConvertPoints(c, call, 0, 1, &base); rc != 0) return Variant::I4(rc);
    if (int rc = ConvertPoints(c, call, 1, 1, &destination); rc != 0) return Variant::I4(rc);
    return Variant::I4(operation(c.instance_index(), Mode(c), base[0], destination[0]));
  }

  // Shared by scale and rotate; argument 1 is the copy flag, and without it 0 is passed.
  static Variant AboutBase(KrtcustomCtrl& c, Invocation& call, int (*operation)(int, int, const Point3d&, int)) {
    std::vector<Point3d> base;
    if (int rc = ConvertPoints(c, call, 0, 1, &base); rc != 0) return Variant::I4(rc);
    const int make_copy = call.arg_count() > 1 ? platform::VariantToLong(call.arg(1)) : 0;
    return Variant::I4(operation(c.instance_index(), Mode(c), base[0], make_copy));
  }

  // Null without a record or a selection set; the Select members then skip the set and still
  // answer 0.
  static SelectionSet* Selection(KrtcustomCtrl& c) {
    InstanceRecord* r = Record(c);
    return r ? r->Selection : nullptr;
  }

  static Variant SelectElement(KrtcustomCtrl& c, Invocation&) {
    c.event_.Instance = c.instance_index();
    c.event_.Window = c.window().raw();
    // Emptied before the tool starts, so that it begins with no earlier selection.
    if (SelectionSet* s = Selection(c)) s->RemoveAll();
    StartSelectTool(c.event_);
    return Variant::I4(0);
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    if (name == "Fence") return Property<int16_t>(c, &PersistedProperties::Fence, SetFence);
    if (name == "FenceLock") return Property<int32_t>(c, &PersistedProperties::FenceLock, SetFenceLock);
    if (name == "SnapLock") return Property<int32_t>(c, &PersistedProperties::SnapLock, SetSnapLock);
    if (name == "FenceVertice") return Vertex(c);
    if (name == "FenceSetColor") return SetColor();
    static const std::map<std::string, Body> methods = {
        {"FenceByUors", ByUors},
        {"FenceRemove",
         [](KrtcustomCtrl& c, Invocation&) {
           EraseFence(c.instance_index());
           return Variant::I4(0);
         }},
        {"FenceIsActive", [](KrtcustomCtrl& c, Invocation&) { return Variant::I4(IsFenceActive(c.instance_index())); }},
        {"FenceGetNumberofVertices", VertexCount},
        {"FenceInOrOut", InOrOut},
        {"FenceUpdate",
         [](KrtcustomCtrl& c, Invocation&) {
           UpdateFenceOnly(c.instance_index());
           return Variant::I4(0);
         }},
        {"FenceSetSymbology", SetSymbology},
        {"FenceDeleteContents",
         [](KrtcustomCtrl& c, Invocation&) { return Variant::I4(DeleteFenceContents(c.instance_index(), Mode(c))); }},
        {"FenceCopyContents",
         [](KrtcustomCtrl& c, Invocation& call) { return TwoPointOperation(c, call, CopyFenceContents); }},
        {"FenceMoveContents",
         [](KrtcustomCtrl& c, Invocation& call) { return TwoPointOperation(c, call, MoveFenceContents); }},
        {"FenceScaleContents",
         [](KrtcustomCtrl& c, Invocation& call) { return AboutBase(c, call, ScaleFenceContents); }},
        {"FenceRotateContents",
         [](KrtcustomCtrl& c, Invocation& call) { return AboutBase(c, call, RotateFenceContents); }},
        {"SelectAddCurrentElement",
         [](KrtcustomCtrl& c, Invocation&) {
           if (SelectionSet* s = Selection(c)) s->AddCurrentElement();
           return Variant::I4(0);
         }},
        {"SelectRemoveCurrentElement",
         [](KrtcustomCtrl& c, Invocation&) {
           if (SelectionSet* s = Selection(c)) s->RemoveCurrentElement();
           return Variant::I4(0);
         }},
        {"SelectRemoveAll",
         [](KrtcustomCtrl& c, Invocation&) {
           if (SelectionSet* s = Selection(c)) s->RemoveAll();
           return Variant::I4(0);
         }},
        {"SelectElement", SelectElement},
    };
    return FindBoundMember(c, methods, name);
  }
};

MemberBodies FenceMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return FenceMembers::Find(control, name);
}

}  // namespace krt::control
