// Mouse and keyboard input: the window's pointer and key messages become the running command's
// data points, resets, snaps and keys, the container's input events and its hooks. A long press
// that moved turns its release into a further data point, by rules that depend on the command.
#include <cstdlib>
#include <string>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/time_text.h"
#include "engine/core/view_switches.h"
#include "engine/attachments/raster_drawers.h"
#include "engine/display/display_list.h"
#include "engine/display/view_record.h"
#include "engine/tools/element_information.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/view_tools.h"
#include "engine/tools/status_strip.h"

namespace krt::control {

namespace {

using platform::Variant;
using platform::WPARAM;

// The commands whose release rules differ.
constexpr int32_t kStreamDigitize = 32806;
constexpr int32_t kPlaceLine = 32808;
constexpr int32_t kWindowArea = 32826;
constexpr int32_t kRotateElement = 32834;
constexpr int32_t kDynamicPan = 32876;

constexpr int32_t kDynamicPanRedrawAfter = 100;
constexpr int32_t kSnapKind = 32;
constexpr uint32_t kPageUp = 33, kPageDown = 34;
constexpr int16_t kOpenPropertiesOnDoubleClick = 1;

}  // namespace

HostHooks& ControlHooks() {
  static HostHooks hooks;
  return hooks;
}

void ClearHostHooks() { ControlHooks() = HostHooks{}; }

void KrtcustomCtrl::FillEvent(int x, int y, int32_t kind) {
  event_.Instance = instance_index_;
  event_.X = event_.LocateX = x;
  event_.Y = event_.LocateY = y;
  event_.Window = window().raw();
  event_.Kind = kind;
}

Point3d KrtcustomCtrl::CursorDesignPoint(std::string* text) {
  Point3d at{0, 0, 0};
  // Without the coordinate readout the point stays 0, 0, 0 and the text empty.
  GetCursorWorldPosition(event_, &at, text);
  return at;
}

void KrtcustomCtrl::FireMouseButton(platform::DispId dispid, int16_t button, WPARAM flags, int16_t x, int16_t y,
                                    const Point3d& at) {
  int16_t shift = static_cast<int16_t>(flags);
  double X = at.x, Y = at.y, Z = at.z;
  Variant args[] = {Variant::RefI2(&button), Variant::RefI2(&shift), Variant::RefI2(&x), Variant::RefI2(&y),
                    Variant::RefR8(&X),      Variant::RefR8(&Y),     Variant::RefR8(&Z)};
  FireEvent(dispid, args);
}

void KrtcustomCtrl::FireKey(platform::DispId dispid, uint32_t code, int32_t repeat, int32_t flags) {
  int32_t value = static_cast<int32_t>(code);
  Variant args[] = {Variant::RefI4(&value), Variant::RefI4(&repeat), Variant::RefI4(&flags)};
  FireEvent(dispid, args);
}

void KrtcustomCtrl::OnMouseMove(WPARAM, int x, int y) {
  InputState& in = input_;
  in.CursorX = x;
  in.CursorY = y;
  if (in.MouseOverState == kMouseOverShown) {
    FireMouseOverExchanged(kTipEnded, x, y);
    in.MouseOverState = 0;
  }
  if ((in.MouseOverState == kMouseOverTimedOut || in.MouseOverState == kMouseOverNothingFound) &&
      (x != in.TimerCursorX || y != in.TimerCursorY))
    in.MouseOverState = 0;
  CoreState& core = Engine().core;
  core.last_cursor_x = x;
  core.last_cursor_y = y;
  core.last_cursor_instance = instance_index_;
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  FillEvent(x, y, 0);
  std::string text;
  const Point3d at = CursorDesignPoint(&text);
  if (instance_->OwnsStatusBar) {
    PositionMenuBarWindow(instance_index_, window());
    SetStatusBarMessage(instance_index_, text);
  }
  int16_t sx = static_cast<int16_t>(x), sy = static_cast<int16_t>(y);
  double X = at.x, Y = at.y, Z = at.z;
  Variant args[] = {Variant::RefI2(&sx), Variant::RefI2(&sy), Variant::RefR8(&X),
                    Variant::RefR8(&Y),  Variant::RefR8(&Z),  Variant::Str(text)};
  FireEvent(kKrtMouseMove, args);
  DispatchMotionEvent(event_);
  if (ControlHooks().tracking) ControlHooks().tracking(event_);
}

void KrtcustomCtrl::OnButtonDown(WPARAM flags, int x, int y) {
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  input_.ButtonDownX = x;
  input_.ButtonDownY = y;
  FillEvent(x, y, 0);
  const Point3d at = CursorDesignPoint(nullptr);
  FireMouseButton(kKrtMouseDown, kLeftButton, flags, static_cast<int16_t>(x), static_cast<int16_t>(y), at);
  event_.Button = kLeftButton;
  input_.ButtonTick = GetMillisecondsOfDay();
  DispatchDataPointEvent(event_);
  if (ControlHooks().data_point) ControlHooks().data_point(at.x, at.y, at.z);
}

void KrtcustomCtrl::OnReset(WPARAM flags, int x, int y) {
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  FillEvent(x, y, 0);
  const Point3d at = CursorDesignPoint(nullptr);
  FireMouseButton(kKrtMouseDown, kRightButton, flags, static_cast<int16_t>(x), static_cast<int16_t>(y), at);
  if (HasToolHandler(instance_index_, ToolSlot::Reset)) {
    event_.Button = kRightButton;
    DispatchResetEvent(event_);
  }
  if (ControlHooks().reset) ControlHooks().reset(at.x, at.y, at.z);
}

void KrtcustomCtrl::OnMiddleButtonDown(WPARAM flags, int x, int y) {
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  FillEvent(x, y, kSnapKind);
  const Point3d at = CursorDesignPoint(nullptr);
  // This button's x and y carry the design point, cut to whole units.
  FireMouseButton(kKrtMouseDown, kMiddleButton, flags, static_cast<int16_t>(static_cast<int32_t>(at.x)),
                  static_cast<int16_t>(static_cast<int32_t>(at.y)), at);
  // The default handlers come first when the command has no snap slot.
  DispatchSnapEvent(event_);
}

void KrtcustomCtrl::OnButtonUp(int16_t button, WPARAM flags, int x, int y) {
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  FillEvent(x, y, 0);
  const Point3d at = CursorDesignPoint(nullptr);
  FireMouseButton(kKrtMouseUp, button, flags, static_cast<int16_t>(x), static_cast<int16_t>(y), at);
  if (button != kLeftButton) return;

  const int32_t now = GetMillisecondsOfDay();
  // Across midnight this is negative, and such a release adds nothing.
  const int32_t elapsed = now - input_.ButtonTick;
  input_.ButtonTick = now;
  const int movement = std::abs(input_.ButtonDownX - x) + std::abs(input_.ButtonDownY - y);
  const int32_t command = instance_->Pending.Id;
  if (command == kDynamicPan && elapsed > kDynamicPanRedrawAfter) {
    const int v = instance_ ? instance_->CurrentView : -1;
    if (v >= 0 && v < kViewsPerInstance && instance_->Views[static_cast<size_t>(v)]) {
      ViewRecord* view = instance_->Views[static_cast<size_t>(v)].get();
      if (view->Display) view->Display->MarkDirty();
      RequestViewUpdate(instance_index_, kUpdateFullRedraw);
    }
  }
  if (elapsed <= props_.MouseDownTime) return;
  if (command == kStreamDigitize) {
    OnReset(flags, x, y);  // a long press ends the stream
    return;
  }
  if (command == kRotateElement) {
    OnButtonDown(flags, x, y);
    return;
  }
  if (movement <= ReleaseTolerance(elapsed)) return;
  if (command == kPlaceLine) {
    // A drag places one line and ends it.
    OnButtonDown(flags, x, y);
    OnReset(flags, x, y);
  } else if (command == kWindowArea) {
    OnButtonDown(flags, x, y);  // the drag's end is the second corner
  } else if (instance_->Pending.Mode != 1) {
    OnButtonDown(flags, x, y);
  }
}

void KrtcustomCtrl::OnRightDoubleClick(WPARAM, int x, int y) {
  if (props_.RightButtonDoubleClickAction != kOpenPropertiesOnDoubleClick) return;
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  FillEvent(x, y, 0);
  // The element properties are the review of the element at the point.
  StartReviewElement(event_);
}

void KrtcustomCtrl::OnChar(uint32_t character, int32_t repeat, int32_t flags) {
  event_.Instance = instance_index_;
  event_.X = event_.LocateX = input_.CursorX;
  event_.Y = event_.LocateY = input_.CursorY;
  event_.Window = window().raw();
  event_.Kind = static_cast<int32_t>(character);
  FireKey(kKrtOnChar, character, repeat, flags);
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  // The space bar snaps; any other character goes to the key slot.
  DispatchCharacterEvent(event_, static_cast<int>(character));
}

void KrtcustomCtrl::OnKeyDown(uint32_t key, int32_t repeat, int32_t flags) {
  FireKey(kKrtOnKeyDown, key, repeat, flags);
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  event_.Instance = instance_index_;
  event_.X = event_.LocateX = input_.CursorX;
  event_.Y = event_.LocateY = input_.CursorY;
  event_.Window = window().raw();
  event_.Kind = static_cast<int32_t>(key);
  const bool shift = platform::GetKeyState(platform::VK_SHIFT) < 0;
  if (key == kPageUp || key == kPageDown) StepRasterImage(instance_index_, key == kPageUp ? -1 : 1);
  // The arrow keys set the arrow factors of the file and run the arrow-key slot, when there is one.
  DispatchArrowKeyEvent(event_, static_cast<int>(key), shift);
}

void KrtcustomCtrl::OnKeyUp(uint32_t key, int32_t repeat, int32_t flags) { FireKey(kKrtOnKeyUp, key, repeat, flags); }

}  // namespace krt::control
