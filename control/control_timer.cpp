// Timer 22 of the control window: element animation, the mouse-over event for the element under
// a resting cursor, the end of a cached-picture pan, and hiding what the cursor left behind when
// it moved out of every view.
#include <array>

#include "control/krtcustom_ctrl.h"
#include "engine/core/element_access.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/locate_pass.h"
#include "engine/display/element_display.h"
#include "engine/elements/current_element.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/tool_state.h"

namespace krt::control {

namespace {

using platform::Variant;

constexpr int kAllLocateModes = 7;
constexpr int32_t kLocatedHighlight = 2;
constexpr int kMenuBarInstances = 19;
constexpr int kMovementCountsAsAbort = 1;

// The locate state a mouse-over search borrows and gives back: the criteria and type mask the
// locate reads, and the instance's locate mode.
struct SavedLocate {
  LocateCriteria criteria;
  std::array<uint8_t, kLocateTypes> types{};
  int32_t mode = 0, locked = 0;
};

SavedLocate SaveLocate(const InstanceRecord& r) {
  return SavedLocate{r.Settings->Criteria, Engine().core.locate_types, r.LocateModeFlags, r.LocateLockedSwitch};
}

void RestoreLocate(InstanceRecord& r, const SavedLocate& saved) {
  r.LocateModeFlags = saved.mode;
  r.LocateLockedSwitch = saved.locked;
  r.Settings->Criteria = saved.criteria;
  Engine().core.locate_types = saved.types;
}

CurrentElement* SharedElement(int instance) { return FileCurrentElement(GetInstanceRecord(instance)); }

}  // namespace

int32_t KrtcustomCtrl::FireMouseOver(int32_t activate, int x, int y) {
  platform::Point screen{x, y};
  platform::ClientToScreen(window(), &screen);
  int32_t cx = x, cy = y, sx = screen.x, sy = screen.y;
  Variant args[] = {Variant::RefI4(&activate), Variant::RefI4(&cx), Variant::RefI4(&cy), Variant::RefI4(&sx),
                    Variant::RefI4(&sy)};
  FireEvent(kKrtMouseOver, args);
  return activate;
}

// The container's current element is parked in slot 0 while the mouse-over element (slot 1)
// is current for the event, and comes back afterwards.
int32_t KrtcustomCtrl::FireMouseOverExchanged(int32_t activate, int x, int y) {
  CurrentElement* element = SharedElement(instance_index_);
  if (!element) return FireMouseOver(activate, x, y);
  const bool saved = element->SaveToSlot(0) == 0;
  element->RestoreFromSlot(1);
  activate = FireMouseOver(activate, x, y);
  if (saved) element->RestoreFromSlot(0);
  return activate;
}

void KrtcustomCtrl::OnTimer() {
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  StepAnimations();
  const int over = FindInstanceUnderCursor();
  if (over != 0) {
    MouseOverStep(over);
    FinishScrollPan(instance_index_);
    return;
  }
  // The cursor is outside every view: what it showed there goes, and the pan of the instance
  // panned last may settle.
  const int panned = GetLivePanInstance();
  ToolState& tools = Engine().tools;
  for (ElementChain* shown : {&tools.ToolElementA, &tools.ToolElementB, &tools.ToolElementC})
    HideDynamicElement(shown);
  for (int i = kFirstHostSlot; i <= kMenuBarInstances; ++i) {
    const InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(i)].get();
    if (r && r->State == kInstanceOpen && r->MenuBarWindow && platform::IsWindowVisible(r->MenuBarWindow))
      platform::ShowWindow(r->MenuBarWindow, platform::SW_HIDE);
  }
  HideAllDynamicElements();
  FinishScrollPan(panned);
}

void KrtcustomCtrl::MouseOverStep(int over) {
  InputState& in = input_;
  if (props_.MouseOverEvent == 0 || HasToolHandler(over, ToolSlot::Motion)) return;
  const CurrentElement* shared = SharedElement(over);
  if (props_.MouseOverDisableOnLocate && shared && shared->HighlightState() == kLocatedHighlight) return;
  const bool rested = in.CursorX == in.TimerCursorX && in.CursorY == in.TimerCursorY;
  if (in.MouseOverState < 0) {
    if (in.MouseOverState == kMouseOverShown && rested) {
      ++in.MouseOverLiveTicks;
      if (in.MouseOverLiveTicks * static_cast<int32_t>(timer_interval_) >= in.MouseOverTimeToLive) {
        in.MouseOverState = kMouseOverTimedOut;
        FireMouseOverExchanged(kTipTimedOut, in.CursorX, in.CursorY);
      }
    }
    in.TimerCursorX = in.CursorX;
    in.TimerCursorY = in.CursorY;
    return;
  }
  if (!rested) {
    in.TimerCursorX = in.CursorX;
    in.TimerCursorY = in.CursorY;
    return;
  }
  ++in.MouseOverState;
  if (in.MouseOverState * static_cast<int32_t>(timer_interval_) < in.MouseOverTimeToBorn) return;
  in.MouseOverState = kMouseOverNothingFound;
  in.MouseOverLiveTicks = 0;
  LocateUnderRestingCursor(over);
}

void KrtcustomCtrl::LocateUnderRestingCursor(int over) {
  InstanceRecord* r = GetInstanceRecord(over);
  CurrentElement* element = FileCurrentElement(r);
  if (!element) return;
  const SavedLocate locate = SaveLocate(*r);
  const bool saved = element->SaveToSlot(0) == 0;
  SetAllLocateTypes(over, kAllLocateModes);
  ClearCurrentElement(over);
  // The solid-locate switch of MouseOverEvent 2 has no place in the locate settings yet.
  int32_t activate = kTipShown;
  do {
    ReferenceAttachment* reference = r->ReferenceTransform;
    r->AbortOnMouseMove = kMovementCountsAsAbort;
    const int found = LocateNearestElement(over, 1, input_.CursorX, input_.CursorY, 0);
    r = GetInstanceRecord(over);
    r->AbortOnMouseMove = 0;
    r->ReferenceTransform = reference;
    if (found != kLocateFound) break;
    element->SaveToSlot(1);
    activate = FireMouseOver(kTipShown, input_.CursorX, input_.CursorY);
    input_.MouseOverState = kMouseOverShown;
    r = GetInstanceRecord(over);
  } while (activate == kTipNext && r);
  if (!r) return;
  RestoreLocate(*r, locate);
  if (saved) element->RestoreFromSlot(0);
}

}  // namespace krt::control
