// The element-list members. The engine keeps the lists under its own 32-bit handles; the control
// keeps the handles the container was given in a table of its own, so that a handle another
// control (or nothing) created is refused, and so that the lists go with the control.
#include <map>
#include <memory>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/placement_members.h"
#include "engine/elements/element_list.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

// Fills the first freed slot (0) before extending the table, so element_list_count_ marks how far
// the table has been used, not how many lists are held. With slots {5, 0, 9} and count 3, handle
// 12 gives {5, 12, 9} and the count stays 3. On kElementListTableFull nothing is stored and the
// engine's list is untouched, so the caller still has to destroy it.
int KrtcustomCtrl::RegisterElementList(uint32_t handle) {
  for (int i = 0; i < element_list_count_; ++i) {
    if (element_lists_[static_cast<size_t>(i)] == 0) {
      element_lists_[static_cast<size_t>(i)] = handle;
      return 0;
    }
  }
  if (element_list_count_ >= kElementListSlots) return kElementListTableFull;
  element_lists_[static_cast<size_t>(element_list_count_++)] = handle;
  return 0;
}

void KrtcustomCtrl::FreeInstanceElementLists(int instance) {
  for (int i = 0; i < element_list_count_; ++i) {
    uint32_t& slot = element_lists_[static_cast<size_t>(i)];
    if (slot == 0) continue;
    const ElementList* list = FindElementList(slot);
    // A handle the engine no longer finds gives a null list and falls through, so its stale slot
    // is emptied too, whatever instance is asked for.
    if (list && list->GetInstance() != instance) continue;
    DestroyElementList(slot);
    slot = 0;
  }
}

bool KrtcustomCtrl::HoldsElementList(uint32_t handle) const {
  // 0 marks a freed slot, so without this test a handle of 0 would match one and pass as held.
  if (handle == 0) return false;
  for (int i = 0; i < element_list_count_; ++i)
    if (element_lists_[static_cast<size_t>(i)] == handle) return true;
  return false;
}

// Find picks a body by name, OnList turns argument 0 into a list before the body runs, and Keep
// turns a new list into the handle the container gets.
struct ElementListMembers {
  using Body = ControlBody;

  // A missing argument reads as 0, which HoldsElementList refuses, so a call without a handle ends
  // in the refusal code. The cast undoes the one in Keep, which hands the handle out as a signed
  // integer.
  static uint32_t HandleArg(Invocation& call, size_t i) {
    return call.arg_count() > i ? static_cast<uint32_t>(platform::VariantToLong(call.arg(i))) : 0;
  }
  static int32_t LongArg(Invocation& call, size_t i) {
    return call.arg_count() > i ? platform::VariantToLong(call.arg(i)) : 0;
  }
  static double DoubleArg(Invocation& call, size_t i) {
    return call.arg_count() > i ? platform::VariantToDouble(call.arg(i)) : 0.0;
  }

  // The list named by argument 0 when this control holds it, else none.
  static ElementList* ListOf(KrtcustomCtrl& c, Invocation& call) {
    const uint32_t handle = HandleArg(call, 0);
    return c.HoldsElementList(handle) ? FindElementList(handle) : nullptr;
  }

  // A new list goes into the engine and the control's table, or, when the table is full, is
  // deleted again: the container gets -100 and nothing is kept.
  static Variant Keep(KrtcustomCtrl& c, std::unique_ptr<ElementList> list) {
    // Ownership passes to the engine here; from now on the list is reached by its handle, so the
    // full-table path has to destroy it through the engine.
    const uint32_t handle = krt::RegisterElementList(std::move(list));
    if (handle == 0) return Variant::I4(kElementListTableFull);
    if (c.RegisterElementList(handle) != 0) {
      DestroyElementList(handle);
      return Variant::I4(kElementListTableFull);
    }
    return Variant::I4(static_cast<int32_t>(handle));
  }

  // A member over the list of argument 0: -25 when the control does not hold it.
  static Body OnList(Variant (*work)(KrtcustomCtrl&, Invocation&, ElementList&),
                     Variant refused = Variant::I4(kElementListHandleInvalid)) {
    // Captured by value because the body is stored in the static map of Find and runs long after
    // OnList has returned.
    return [work, refused](KrtcustomCtrl& c, Invocation& call) {
      ElementList* list = ListOf(c, call);
      return list ? work(c, call, *list) : refused;
    };
  }

  static Point3d PointArg(Invocation& call) { return {DoubleArg(call, 1), DoubleArg(call, 2), DoubleArg(call, 3)}; }

  // Argument 1 is the index handed to the list and argument 2 the array that receives x, y and z.
  // The list's own code is returned before the array is looked at, so a failed query leaves the
  // array untouched.
  static Variant FoundCoordinate(KrtcustomCtrl& c, Invocation& call, ElementList& list) {
    Point3d found{};
    if (int rc = list.GetFoundCoordinate(LongArg(call, 1), &found); rc != 0) return Variant::I4(rc);
    if (call.arg_count() < 3) return Variant::I4(platform::kConvertNotHandled);
    platform::ConversionContext context;
    context.errors = &call.errors();
    context.all_3d = c.properties().All3D;
    const double values[3] = {found.x, found.y, found.z};
    const int stored = platform::DoublesToVariantArray(context, call.arg(2), values);
    return Variant::I4(stored < 0 ? stored : 0);
  }

  // OnList has already found the handle in the control's table. The slot is zeroed so that a later
  // call with the same handle is refused and FreeInstanceElementLists does not destroy the list
  // again. The list reference is dead once DestroyElementList returns.
  static Variant Destroy(KrtcustomCtrl& c, Invocation& call, ElementList&) {
    const uint32_t handle = HandleArg(call, 0);
    for (int i = 0; i < c.element_list_count_; ++i)
      if (c.element_lists_[static_cast<size_t>(i)] == handle) c.element_lists_[static_cast<size_t>(i)] = 0;
    DestroyElementList(handle);
    return Variant::I4(0);
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    if (name == "ElementListCheckHandle") {
      MemberBodies b;
      b.method_or_get = [&c](Invocation& call) {
        return Variant::I4(c.HoldsElementList(HandleArg(call, 0)) ? 0 : kElementListHandleInvalid);
      };
      return b;
    }
    // Built on the first call and shared by all controls, so the bodies take the control as a
    // parameter; the c of that first call must not be captured in them.
    static const std::map<std::string, Body> methods = {
        {"ElementListCreate",
         [](KrtcustomCtrl& c, Invocation&) { return Keep(c, std::make_unique<ElementList>(c.instance_index())); }},
        {"ElementListScan",
         [](KrtcustomCtrl& c, Invocation&) {
           auto list = std::make_unique<ElementList>(c.instance_index());
           // A failed scan returns before Keep, so the unique_ptr deletes the list and it never
           // gets a handle. A result of 0 still goes on to Keep.
           if (int rc = list->Scan(); rc < 0) return Variant::I4(rc);
           return Keep(c, std::move(list));
         }},
        {"ElementListGetNumberOf",
         OnList([](KrtcustomCtrl&, Invocation&, ElementList& l) { return Variant::I4(l.GetCount()); })},
        {"ElementListAddCurrentElement",
         OnList([](KrtcustomCtrl&, Invocation&, ElementList& l) { return Variant::I4(l.AddCurrentElement()); })},
        {"ElementListMakeCurrentElement", OnList([](KrtcustomCtrl&, Invocation& call, ElementList& l) {
           return Variant::I4(l.MakeCurrentElement(LongArg(call, 1)));
         })},
        {"ElementListGetIndCurrentElement", OnList([](KrtcustomCtrl&, Invocation&, ElementList& l) {
           return Variant::I4(l.GetIndexOfCurrentElement());
         })},
        {"ElementListMark", OnList([](KrtcustomCtrl&, Invocation& call, ElementList& l) {
           return Variant::I4(l.Mark(LongArg(call, 1), LongArg(call, 2)));
         })},
        {"ElementListUnMark", OnList([](KrtcustomCtrl&, Invocation& call, ElementList& l) {
           return Variant::I4(l.UnMark(LongArg(call, 1)));
         })},
        {"ElementListUnMarkAll", OnList([](KrtcustomCtrl&, Invocation&, ElementList& l) {
           l.UnMarkAll();
           return Variant::I4(0);
         })},
        {"ElementListGetMarkStatus", OnList([](KrtcustomCtrl&, Invocation& call, ElementList& l) {
           return Variant::I4(l.GetMarkStatus(LongArg(call, 1)));
         })},
        {"ElementListSetTolerance", OnList([](KrtcustomCtrl&, Invocation& call, ElementList& l) {
           l.SetTolerance(DoubleArg(call, 1));
           return Variant::I4(0);
         })},
        {"ElementListScanForEndPoint", OnList([](KrtcustomCtrl& c, Invocation& call, ElementList& l) {
           // The result is a further list with a handle and slot of its own; the source list
           // stays, and the container destroys the two separately.
           return Keep(c, l.ScanForEndPoint(PointArg(call)));
         })},
        {"ElementListScanForSegment", OnList([](KrtcustomCtrl& c, Invocation& call, ElementList& l) {
           return Keep(c, l.ScanForSegment(PointArg(call)));
         })},
        {"ElementListGetDistance", OnList([](KrtcustomCtrl&, Invocation& call, ElementList& l) {
                                     // This member answers with a double, so the refusal given to
                                     // OnList is a double too: -25.0 instead of the integer -25.
                                     return Variant::R8(l.GetDistance(LongArg(call, 1)));
                                   },
                                   Variant::R8(kElementListHandleInvalid))},
        {"ElementListGetFoundCoordinate", OnList(FoundCoordinate)},
        {"ElementListCreateComplexString", OnList([](KrtcustomCtrl&, Invocation& call, ElementList& l) {
           return Variant::I4(l.CreateComplexString(LongArg(call, 1), LongArg(call, 2), LongArg(call, 3)));
         })},
        {"ElementListDestroy", OnList(Destroy)},
    };
    return FindBoundMember(c, methods, name);
  }
};

MemberBodies ElementListMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return ElementListMembers::Find(control, name);
}

}  // namespace krt::control
