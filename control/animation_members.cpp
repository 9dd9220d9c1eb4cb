// The animation members: each switches one kind of animation of the current element on or off
// in the file's animation list, which timer 22 steps; the rate of that timer; and the colour
// every highlighted draw takes.
#include <map>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "control/placement_members.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/elements/current_element.h"
#include "engine/tools/element_animation.h"
#include "platform/automation/converters.h"

namespace krt::control {

using platform::Invocation;
using platform::Variant;

namespace {

// Bit 0 of a state switches on; bit 1 of the flash state also writes the animation linkage.
constexpr int32_t kStateOn = 1;
constexpr int32_t kStateWritesLinkage = 2;
// An interval of 1 ms or less would leave no room for anything but ticks.
constexpr int32_t kShortestInterval = 1;

int32_t Long(Invocation& call, size_t index) {
  return call.arg_count() > index ? platform::VariantToLong(call.arg(index)) : 0;
}

CurrentElement* SharedElement(KrtcustomCtrl& c) { return FileCurrentElement(GetInstanceRecord(c.instance_index())); }

}  // namespace

struct AnimationMembers {
  // The member answers 0 whatever the element's animation answered: an element that is not
  // current was told so by the check.
  static ControlBody OnElement(int (*work)(CurrentElement&, Invocation&)) {
    return [work](KrtcustomCtrl& c, Invocation& call) {
      if (CurrentElement* e = SharedElement(c)) work(*e, call);
      return Variant::I4(0);
    };
  }

  // Rewriting the linkage moves the element to the end of the file and the current element
  // with it: the flash is added after the rewrite and taken away before it, so that the list
  // names the element where it stands.
  static int Flash(CurrentElement& e, Invocation& call) {
    const int32_t state = Long(call, 0);
    const bool on = (state & kStateOn) != 0, write = (state & kStateWritesLinkage) != 0;
    if (on) {
      if (write) e.SetFlashLinkage(1);
      return e.AnimateFlash(1);
    }
    const int rc = e.AnimateFlash(0);
    if (write) e.SetFlashLinkage(0);
    return rc;
  }

  static Variant GetState(KrtcustomCtrl& c, Invocation&) {
    const InstanceRecord* r = GetInstanceRecord(c.instance_index());
    const CurrentElement* e = SharedElement(c);
    if (!r || !r->Settings || !r->Settings->Animations || !e || e->CheckFor() != 0) return Variant::I4(0);
    return Variant::I4(r->Settings->Animations->GetBits(e->GetFileBlock(), e->GetFilePosition()));
  }

  static Variant ClearAll(KrtcustomCtrl& c, Invocation&) {
    const InstanceRecord* r = GetInstanceRecord(c.instance_index());
    if (r && r->Settings && r->Settings->Animations) r->Settings->Animations->ClearAll();
    return Variant::I4(0);
  }

  static Variant SetRate(KrtcustomCtrl& c, Invocation& call) {
    const int32_t present = static_cast<int32_t>(c.timer_interval_);
    const int32_t wanted = Long(call, 0);
    if (wanted <= kShortestInterval) return Variant::I4(present);
    c.timer_interval_ = static_cast<uint32_t>(wanted);
    if (c.timer_started_ && c.window()) platform::SetTimer(c.window(), kControlTimer, c.timer_interval_);
    return Variant::I4(present);
  }

  // Kept by the control, never saved with its properties; the engine draws every highlight in
  // it from now on.
  static MemberBodies HighLightColor(KrtcustomCtrl& c) {
    MemberBodies b;
    b.method_or_get = [&c](Invocation&) { return Variant::Colour(c.highlight_color_); };
    b.put = [&c](Invocation& call) {
      c.highlight_color_ = call.value().colour().value_or(0) & 0x00FFFFFFu;
      Engine().display.highlight_color = c.highlight_color_;
      Engine().dialogs.options.HighlightColor = c.highlight_color_;
      c.SetModifiedFlag();
      return Variant();
    };
    return b;
  }

  static MemberBodies Find(KrtcustomCtrl& c, const std::string& name) {
    if (name == "HighLightColor") return HighLightColor(c);
    if (name == "AnimateSetTimer") {
      MemberBodies b;
      b.method_or_get = [&c](Invocation& call) { return SetRate(c, call); };
      return b;
    }
    static const std::map<std::string, ControlBody> methods = {
        {"AnimateFlashCurrentElement", OnElement(Flash)},
        {"AnimateThrobCurrentElement",
         OnElement([](CurrentElement& e, Invocation& call) { return e.AnimateThrob(Long(call, 0) != 0 ? 1 : 0); })},
        {"AnimateBlinkCurrentElement",
         OnElement([](CurrentElement& e, Invocation& call) { return e.AnimateBlink(Long(call, 0) & kStateOn); })},
        {"AnimateHighLightCurrentElement", OnElement([](CurrentElement& e, Invocation& call) {
           return e.AnimateHighlight(Long(call, 0) & kStateOn);
         })},
        {"AnimateFlowAlongCurrentElement", OnElement([](CurrentElement& e, Invocation& call) {
           if (Long(call, 0) == 0) return e.AnimateFlowAlong(0, 0, 0);
           const double size = call.arg_count() > 2 ? platform::VariantToDouble(call.arg(2)) : 0.0;
           return e.AnimateFlowAlong(1, Long(call, 1), size);
         })},
        {"AnimateGetStateCurrentElement", GetState},
        {"AnimateClearAll", ClearAll},
    };
    return FindBoundMember(c, methods, name);
  }
};

MemberBodies AnimationMemberBodies(KrtcustomCtrl& control, const std::string& name) {
  return AnimationMembers::Find(control, name);
}

}  // namespace krt::control
