// The graphic-object members and the host callbacks. Objects live in the instance's table and
// are named to the container by 32-bit handles, checked on every use (-25 for one the table does
// not hold). The callbacks take the cookie of a callback object the container registered with
// the automation layer; they need no open file.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/krtcustom_ctrl.h"
#include "control/placement_members.h"
#include "engine/core/instance_table.h"
#include "engine/elements/graphic_object.h"
#include "engine/tools/tool_engine.h"
#include "platform/automation/callbacks.h"
#include "platform/automation/converters.h"
#include "platform/window/window.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// A 41st object, or a tracking list longer than the list holds, has no room.
constexpr int kNoRoom = -100;
// The line strings and shapes of the creation members hold at most this many points.
constexpr int kMaxObjectPoints = 8000;
// Longer text arguments are cut to this many bytes, without an error.
constexpr size_t kObjectTextChars = 4096;

// ObjectDisplay's modes.
constexpr int32_t kDrawNormally = 0, kErase = 1, kDrawDynamic = 2;

}  // namespace

// Makes the bodies of the object members. Find looks a name up, and most bodies come from three
// wrappers: Create builds and registers a new object, On resolves one handle and OnTwo two, before
// the member's own work runs. Results go back as a long, either a handle, an engine result or a
// code such as kNoRoom.
struct ObjectMembers {
  using Body = ControlBody;

  static int32_t Long(Invocation& call, size_t i) {
    // A missing argument reads as 0, which the callers rely on instead of checking the count
    // themselves.
    return call.arg_count() > i ? platform::VariantToLong(call.arg(i)) : 0;
  }
  // Handles travel as signed longs, so one with the top bit set reaches the script as a negative
  // number. The cast restores the same 32 bits.
  static uint32_t Handle(Invocation& call, size_t i) { return static_cast<uint32_t>(Long(call, i)); }
  static std::string Text(Invocation& call, size_t i) {
    std::string text;
    if (call.arg_count() > i) platform::VariantToString(call.arg(i), &text);
    if (text.size() > kObjectTextChars) text.resize(kObjectTextChars);
    return text;
  }

  // Reaching kObjectSlots does not make the table full by itself: a zero handle among the used
  // entries is a free slot that can be taken again. The count is clamped first, so the search
  // stays inside the array. Without an instance record the answer is full, and creation then gives
  // kNoRoom.
  static bool TableFull(int instance) {
    const InstanceRecord* r = GetInstanceRecord(instance);
    if (!r) return true;
    const auto used = r->ObjectHandles.begin() + std::clamp(r->ObjectCount, 0, kObjectSlots);
    return r->ObjectCount >= kObjectSlots && std::find(r->ObjectHandles.begin(), used, 0u) == used;
  }

  // ---- Creation --------------------------------------------------------------------------

  // The object is registered even when the engine refused to build it; arguments that cannot
  // be converted give the conversion's code and a full table takes nothing.
  using Build = std::function<void(KrtcustomCtrl&, Invocation&, GraphicObject&, int* conversion)>;
  static Body Create(Build build) {
    return [build](KrtcustomCtrl& c, Invocation& call) {
      const int instance = c.instance_index();
      // Tested before the object is made, so the engine does no building for an object that could
      // not be kept.
      if (TableFull(instance)) return Variant::I4(kNoRoom);
      auto object = std::make_unique<GraphicObject>(instance);
      int conversion = 0;
      build(c, call, *object, &conversion);
      // On this return the unique_ptr frees the object, and nothing has entered the table yet.
      if (conversion != 0) return Variant::I4(conversion);
      // Ownership passes to the registration here. A handle of 0 means it was not taken and is
      // reported as kNoRoom, like a full table.
      const uint32_t handle = RegisterGraphicObject(instance, std::move(object));
      return Variant::I4(handle ? static_cast<int32_t>(handle) : kNoRoom);
    };
  }

  // Creation points are three values each.
  static Build FromPoints(int fixed, std::function<int(GraphicObject&, const std::vector<Point3d>&)> make) {
    // A fixed of 0 means that the script gives the number of points in argument 1. With fixed at 2
    // or 3 the vector has that many points once the conversion succeeds, which is why the makers
    // in the table may index p[0] to p[2] without a check. A script's count may be 0, so makers
    // used with fixed 0 must go by the vector's size.
    return [fixed, make](KrtcustomCtrl& c, Invocation& call, GraphicObject& o, int* conversion) {
      int count = fixed;
      if (count == 0) {
        count = Long(call, 1);
        if (count < 0 || count > kMaxObjectPoints) {
          *conversion = platform::kConvertArrayTooSmall;
          return;
        }
      }
      std::vector<Point3d> p;
      if ((*conversion = ConvertPoints(c, call, 0, count, &p, true)) == 0) make(o, p);
    };
  }

  static Build TextAt(int (GraphicObject::*make)(const Point3d&, const char*)) {
    return [make](KrtcustomCtrl& c, Invocation& call, GraphicObject& o, int* conversion) {
      std::vector<Point3d> p;
      // The flag FromPoints passes to ConvertPoints is left out here, so this point is read as
      // PointArg reads one, by the file's kind.
      if ((*conversion = ConvertPoints(c, call, 0, 1, &p)) == 0) (o.*make)(p[0], Text(call, 1).c_str());
    };
  }

  // ---- Members that take handles ---------------------------------------------------------

  using Work = std::function<int(KrtcustomCtrl&, Invocation&, GraphicObject&)>;
  // The object of the handle in argument 0, checked first.
  static Body On(Work work) {
    return [work](KrtcustomCtrl& c, Invocation& call) {
      // Looked up anew on each call rather than kept, because the object may have been destroyed
      // since the last one.
      GraphicObject* o = FindGraphicObject(c.instance_index(), Handle(call, 0));
      if (!o) return Variant::I4(kObjectHandleInvalid);
      return Variant::I4(work(c, call, *o));
    };
  }
  // The objects of the handles in arguments 0 and 1.
  static Body OnTwo(std::function<int(Invocation&, GraphicObject&, uint32_t)> work) {
    return [work](KrtcustomCtrl& c, Invocation& call) {
      GraphicObject* o = FindGraphicObject(c.instance_index(), Handle(call, 0));
      // The second object is checked here but handed on as a handle, the form the anchor and angle
      // methods take. The work can count on both objects existing.
      if (!o || !FindGraphicObject(c.instance_index(), Handle(call, 1))) return Variant::I4(kObjectHandleInvalid);
      return Variant::I4(work(call, *o, Handle(call, 1)));
    };
  }

  // The point of an argument by the file's kind; a point that cannot be read gives its code.
  static int PointArg(KrtcustomCtrl& c, Invocation& call, size_t arg, Point3d* out) {
    std::vector<Point3d> p;
    // On failure *out is left untouched, so callers return the code before they use the point.
    if (int rc = ConvertPoints(c, call, arg, 1, &p); rc != 0) return rc;
    *out = p[0];
    return 0;
  }

  static int InsertVertex(KrtcustomCtrl& c, Invocation& call, GraphicObject& o, bool after) {
    Point3d p;
    // The point is converted before anything is erased, so an unreadable argument leaves the
    // object displayed and unchanged.
    if (int rc = PointArg(c, call, 2, &p); rc != 0) return rc;
    // Erased while the old vertices are still in place, since the drawn picture is the one they
    // describe. Nothing here draws the object again.
    if (o.IsDisplayed()) o.DisplayErase();
    return after ? o.InsertAfterVertice(Long(call, 1), p) : o.InsertBeforeVertice(Long(call, 1), p);
  }

  static int SetOrigin(KrtcustomCtrl& c, Invocation& call, GraphicObject& o) {
    Point3d p;
    if (int rc = PointArg(c, call, 1, &p); rc != 0) return rc;
    // Tracked objects are hidden before the origin changes, and only once the point has been read.
    HideTrackedObjects(c.instance_index());
    if (o.GetElementType(0) == kToolTipType) {
      // A tip's window stands in screen coordinates.
      platform::Point at{static_cast<int>(p.x), static_cast<int>(p.y)};
      // The script's point is relative to the control's window. Its coordinates lose their
      // fractions first, so 10.7 becomes 10, and z is set to 0.
      platform::ClientToScreen(c.window(), &at);
      p = {static_cast<double>(at.x), static_cast<double>(at.y), 0};
    }
    return o.SetOrigin(0, p);
  }

  static int Display(Invocation& call, GraphicObject& o) {
    // Without a mode argument Long gives 0, which draws normally. An unknown mode draws nothing
    // and returns 0.
    switch (Long(call, 1)) {
      case kDrawNormally: return o.DisplayDraw();
      case kErase: return o.DisplayErase();
      case kDrawDynamic: return o.Display();
      default: return 0;
    }
  }

  static Variant WriteToFile(KrtcustomCtrl& c, Invocation& call) {
    GraphicObject* o = FindGraphicObject(c.instance_index(), Handle(call, 0));
    if (!o) return Variant::I4(kObjectHandleInvalid);
    std::string canonical;
    // The engine is given the canonical path the check produced, not the script's spelling, so the
    // file written is the one that was checked. A refused path gives kObjectFileNotDesign.
    if (!c.AllowPath(Text(call, 1), &canonical)) return Variant::I4(kObjectFileNotDesign);
    return Variant::I4(o->WriteToFile(canonical.c_str()));
  }

  static Variant TrackingOrder(KrtcustomCtrl& c, Invocation& call) {
    const int32_t count = Long(call, 0);
    // Tested before the vector is sized, so a huge count from the script allocates nothing. A
    // negative count is taken as 0 below and passes on an empty order.
    if (count > kTrackingSlots) return Variant::I4(kNoRoom);
    std::vector<int32_t> values(static_cast<size_t>(std::max(count, 0)));
    if (call.arg_count() < 2) return Variant::I4(platform::kConvertNotHandled);
    // values sets how many elements are asked of the array. They are read as signed longs and then
    // copied as unsigned handles, with the same bits.
    if (int rc = platform::VariantToLongArray(call.arg(1), values); rc != 0) return Variant::I4(rc);
    const std::vector<uint32_t> handles(values.begin(), values.end());
    return Variant::I4(SetTrackingOrder(c.instance_index(), static_cast<int>(handles.size()), handles.data()));
  }

  static Variant StartTracking(KrtcustomCtrl& c, Invocation&) {
    // The control's own event is given its instance and window before the default tool handlers
    // are installed in it.
    c.event_.Instance = c.instance_index();
    c.event_.Window = c.window().raw();
    InstallDefaultToolHandlers(c.event_);
    HideTrackedObjects(c.instance_index());
    // The hook captures nothing, so it keeps no pointer to this control; what it needs arrives in
    // the event. The event is copied because it comes in as const and TrackGraphicObjects is given
    // one it may change.
    ControlHooks().tracking = [](const ToolEvent& event) {
      ToolEvent e = event;
      TrackGraphicObjects(e);
    };
    return Variant::I4(0);
  }

  static Variant StopTracking(KrtcustomCtrl& c, Invocation&) {
    // Objects are hidden while the tracking list still names them; the list is cleared last. The
    // objects themselves stay in the table.
    HideTrackedObjects(c.instance_index());
    ControlHooks().tracking = nullptr;
    if (InstanceRecord* r = GetInstanceRecord(c.instance_index())) r->TrackingList.clear();
    return Variant::I4(0);
  }

  // ---- Host callbacks --------------------------------------------------------------------

  using PointHook = std::function<void(double, double, double)> HostHooks::*;
  // One body serves both point callbacks; hook is a pointer to the HostHooks field to fill,
  // data_point or reset.
  static MemberBodies PointCallback(PointHook hook) {
    MemberBodies b;
    b.method_or_get = [hook](Invocation& call) {
      const uint32_t cookie = Handle(call, 0);
      // An unknown cookie is refused before the hook is assigned, so a callback set earlier stays
      // in force.
      if (!platform::FindHostCallback(cookie)) return Variant::I4(kObjectHandleInvalid);
      // The cookie is captured, not the callback object, and looked up at each event. If the
      // container has withdrawn the callback since, or it has no point function, the event is
      // dropped.
      ControlHooks().*hook = [cookie](double x, double y, double z) {
        if (auto callback = platform::FindHostCallback(cookie); callback && callback->point)
          callback->point(x, y, z);
      };
      return Variant::I4(0);
    };
    return b;
  }

  static MemberBodies LocateCallback() {
    MemberBodies b;
    b.method_or_get = [](Invocation& call) {
      const uint32_t cookie = Handle(call, 0);
      if (!platform::FindHostCallback(cookie)) return Variant::I4(kObjectHandleInvalid);
      ControlHooks().located = [cookie](int32_t accept) {
        // The engine's 32-bit accept value is narrowed to the 16 bits of a short for the callback.
        if (auto callback = platform::FindHostCallback(cookie); callback && callback->value)
          callback->value(static_cast<int16_t>(accept));
      };
      return Variant::I4(0);
    };
    return b;
  }

  // The callback names are matched first because their bodies take just the call and use no
  // control. The other names are sought in the table below.
  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    if (name == "CallBackDataPoint") return PointCallback(&HostHooks::data_point);
    if (name == "CallBackResetPoint") return PointCallback(&HostHooks::reset);
    if (name == "CallBackLocate") return LocateCallback();
    if (name == "CallBackClearAll") {
      MemberBodies b;
      b.method_or_get = [](Invocation&) {
        HostHooks& hooks = ControlHooks();
        // Clears the three hooks the container can set here. The tracking hook is left alone;
        // ObjectStopTracking clears that one.
        hooks.data_point = hooks.reset = nullptr;
        hooks.located = nullptr;
        return Variant::I4(0);
      };
      return b;
    }
    using G = GraphicObject;
    using P = std::vector<Point3d>;
    // Built once and shared by every control in the process, so no body may capture the c of this
    // call: it would outlive that control. Each body takes its control as a parameter instead, and
    // FindBoundMember is given c along with the table.
    static const std::map<std::string, Body> methods = {
        {"ObjectCheckHandle",
         [](KrtcustomCtrl& c, Invocation& call) {
           // The handle is not resolved through On, so the script gets the check's own result.
           return Variant::I4(CheckGraphicObjectHandle(c.instance_index(), Handle(call, 0)));
         }},
        {"ObjectCreateLine", Create(FromPoints(2, [](G& o, const P& p) { return o.CreateLine(p[0], p[1], nullptr); }))},
        {"ObjectCreateLineString",
         Create(FromPoints(0, [](G& o, const P& p) {
           return o.CreateLineString(p.data(), static_cast<int>(p.size()), nullptr);
         }))},
        {"ObjectCreateMultiShape",
         Create(FromPoints(0, [](G& o, const P& p) { return o.CreateShape(p.data(), static_cast<int>(p.size()), nullptr); }))},
        {"ObjectCreateBlockShape",
         Create(FromPoints(2, [](G& o, const P& p) { return o.CreateBlockShape(p[0], p[1], nullptr); }))},
        {"ObjectCreateArcByRadius",
         Create(FromPoints(3, [](G& o, const P& p) { return o.CreateArcByRadius(p[0], p[1], p[2]); }))},
        {"ObjectCreateArcByEdge",
         Create(FromPoints(3, [](G& o, const P& p) { return o.CreateArcByEdge(p[0], p[1], p[2]); }))},
        {"ObjectCreateText", Create(TextAt(&G::CreateText))},
        {"ObjectCreateTextNode", Create(TextAt(&G::CreateTextNode))},
        {"ObjectCreateFromCellName",
         Create([](KrtcustomCtrl&, Invocation& call, G& o, int*) { o.CreateFromCellName(Text(call, 0).c_str()); })},
        {"ObjectCreateFromCurrentElement",
         Create([](KrtcustomCtrl&, Invocation&, G& o, int*) { o.CreateFromCurrentElement(); })},
        {"ObjectCreateComplexChain", Create([](KrtcustomCtrl&, Invocation&, G& o, int*) { o.CreateComplexChain(); })},
        {"ObjectCreateToolTip",
         Create([](KrtcustomCtrl&, Invocation& call, G& o, int*) {
           // Position and text come from plain arguments, not from a point array. Like the other
           // creations that leave the int* unnamed, this one reports no conversion code and goes
           // on to registration.
           o.CreateToolTip(Long(call, 0), Long(call, 1), Text(call, 2).c_str());
         })},
        {"ObjectAddObject",
         OnTwo([](Invocation& call, G& o, uint32_t) {
           // The dereference relies on OnTwo, which has just found this same handle in the
           // control's instance.
           return o.AddObject(*FindGraphicObject(o.instance(), Handle(call, 1)));
         })},
        {"ObjectAddCurrentElement", On([](KrtcustomCtrl&, Invocation&, G& o) { return o.AddCurrentElement(); })},
        {"ObjectDestroy",
         [](KrtcustomCtrl& c, Invocation& call) {
           return Variant::I4(DestroyGraphicObject(c.instance_index(), Handle(call, 0)));
         }},
        {"ObjectDisplay", On([](KrtcustomCtrl&, Invocation& call, G& o) { return Display(call, o); })},
        {"ObjectMakeCurrentElement", On([](KrtcustomCtrl&, Invocation&, G& o) { return o.MakeCurrentElement(); })},
        {"ObjectWrite", On([](KrtcustomCtrl&, Invocation&, G& o) { return o.Write(); })},
        {"ObjectWriteAll",
         [](KrtcustomCtrl& c, Invocation&) { return Variant::I4(WriteAllGraphicObjects(c.instance_index())); }},
        {"ObjectWriteToFile", WriteToFile},
        {"ObjectGetNumberOfVertices", On([](KrtcustomCtrl&, Invocation&, G& o) { return o.GetNumberOfVertices(); })},
        {"ObjectInsertBeforeVertice",
         On([](KrtcustomCtrl& c, Invocation& call, G& o) { return InsertVertex(c, call, o, false); })},
        {"ObjectInsertAfterVertice",
         On([](KrtcustomCtrl& c, Invocation& call, G& o) { return InsertVertex(c, call, o, true); })},
        {"ObjectDeleteVertice", On([](KrtcustomCtrl&, Invocation& call, G& o) { return o.DeleteVertice(Long(call, 1)); })},
        {"ObjectSetOrigin", On(SetOrigin)},
        {"ObjectSetAngle",
         On([](KrtcustomCtrl&, Invocation& call, G& o) {
           // A missing angle counts as 0.0.
           return o.SetAngle(call.arg_count() > 1 ? platform::VariantToDouble(call.arg(1)) : 0.0);
         })},
        {"ObjectAnchorVertice",
         On([](KrtcustomCtrl& c, Invocation& call, G& o) {
           Point3d p;
           // The point is read first, so a failed conversion returns its code and leaves the
           // vertex's anchor as it was.
           if (int rc = PointArg(c, call, 2, &p); rc != 0) return rc;
           return o.AnchorVertice(Long(call, 1), p);
         })},
        {"ObjectAnchorVerticeToMouse",
         On([](KrtcustomCtrl&, Invocation& call, G& o) { return o.AnchorVerticeToMouse(Long(call, 1)); })},
        {"ObjectAnchorVerticeToBeginPoint",
         OnTwo([](Invocation& call, G& o, uint32_t to) { return o.AnchorVerticeToBeginPoint(Long(call, 2), to); })},
        {"ObjectAnchorVerticeToEndPoint",
         OnTwo([](Invocation& call, G& o, uint32_t to) { return o.AnchorVerticeToEndPoint(Long(call, 2), to); })},
        {"ObjectAnchorVerticeAlongObject",
         OnTwo([](Invocation& call, G& o, uint32_t to) {
           // Arguments 0 and 1 are the two handles, 2 is the vertex and 3 the offset, which is 0.0
           // when left out.
           const double offset = call.arg_count() > 3 ? platform::VariantToDouble(call.arg(3)) : 0.0;
           return o.AnchorVerticeAlongObject(Long(call, 2), to, offset);
         })},
        {"ObjectSetAngleToBeginPoint",
         OnTwo([](Invocation&, G& o, uint32_t to) {
           // The script gets 0 once both handles are found; the angle methods' outcome is not
           // passed on. The same holds for the two members that follow.
           o.SetAngleToBeginPoint(to);
           return 0;
         })},
        {"ObjectSetAngleToEndPoint",
         OnTwo([](Invocation&, G& o, uint32_t to) {
           o.SetAngleToEndPoint(to);
           return 0;
         })},
        {"ObjectSetAngleAlongObject",
         OnTwo([](Invocation&, G& o, uint32_t to) {
           o.SetAngleAlongObject(to);
           return 0;
         })},
        {"ObjectSetTrackingOrder", TrackingOrder},
        {"ObjectStartTracking", StartTracking},
        {"ObjectStopTracking", StopTracking},
    };
    return FindBoundMember(c, methods, name);
  }
};

MemberBodies ObjectMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return ObjectMembers::Find(control, name);
}

}  // namespace krt::control
