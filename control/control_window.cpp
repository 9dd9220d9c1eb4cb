// The control window is the engine's view window: painting the instance's current view, the
// scroll bars that pan it, size changes, and the arrow keys taken before the container sees
// them; its input, timer and WM_USER requests are handled beside this file.
#include <memory>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/view_switches.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/status_strip.h"

namespace krt::control {

namespace {

using namespace platform;

constexpr char kOnLoadStatement[] = "calld \"OnLoad\"";
constexpr int kUpdateFastPan = 64;
constexpr WPARAM kFirstArrowKey = 37, kLastArrowKey = 40;

constexpr uint32_t kLastRequest = 0x5B;

}  // namespace

ColorRef KrtcustomCtrl::TranslatedBackColor() const {
  const uint32_t colour = back_color();
  // The high bit names a system colour by its index.
  if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFF));
  return colour & 0xFFFFFF;
}

void KrtcustomCtrl::SetStartScrollRanges(int width, int height, bool store) {
  const int half_height = height * scroll_factor_ / 2, half_width = width * scroll_factor_ / 2;
  if (props_.ScrollBars) {
    SetScrollRange(window(), SB_VERT, 0, 2 * half_height, false);
    SetScrollPos(window(), SB_VERT, half_height, true);
    SetScrollRange(window(), SB_HORZ, 0, 2 * half_width, false);
    SetScrollPos(window(), SB_HORZ, half_width, true);
  }
  if (!store) return;
  scroll_reset_pending_ = false;
  if (instance_) {
    instance_->ScrollPositionV = half_height;
    instance_->ScrollPositionH = half_width;
  }
}

void KrtcustomCtrl::SetScrollBars(bool on) {
  props_.ScrollBars = on;
  BindInstance();
  if (IsFileOpen(instance_index_)) {
    if (on) {
      scroll_reset_pending_ = true;
    } else if (window()) {
      SetScrollRange(window(), SB_VERT, 0, 0, true);
      SetScrollRange(window(), SB_HORZ, 0, 0, true);
      HandleWindowResize(instance_index_, window());
    }
  }
  InvalidateControl();
  SetModifiedFlag();
}

void KrtcustomCtrl::OnDraw(DcHandle dc, const Rect& bounds, const Rect& invalid) {
  BindInstance();
  if (site() != nullptr && !site()->AmbientUserMode()) ResetTool(instance_index_);
  if (!IsFileOpen(instance_index_) && props_.DesignFileFunction == kVerbOpen && !props_.DesignFile.empty())
    ApplyFileVerb(kVerbOpen);
  if (!IsFileOpen(instance_index_)) {
    BrushHandle brush = CreateSolidBrush(TranslatedBackColor());
    FillRect(dc, bounds, brush);
    DeleteObject(brush);
    if (!props_.ScrollBars) {
      SetScrollRange(window(), SB_VERT, 0, 0, true);
      SetScrollRange(window(), SB_HORZ, 0, 0, true);
    } else if (scroll_reset_pending_) {
      SetStartScrollRanges(bounds.right - bounds.left, bounds.bottom - bounds.top, false);
    }
    return;
  }
  if (!timer_started_ && window()) {
    SetTimer(window(), kControlTimer, timer_interval_);
    timer_started_ = true;
  }
  const Rect drawing{bounds.left, bounds.top, client_width_ > 0 ? client_width_ : bounds.right,
                     client_height_ > 0 ? client_height_ : bounds.bottom};
  if (instance_->OwnsStatusBar) {
    if (!instance_->Popup) instance_->Popup = std::make_unique<PopupMenu>(instance_index_, kPopupMenuFile);
    if (!instance_->MainMenu) instance_->MainMenu = std::make_unique<MenuBar>(instance_index_, kMainMenuFile);
    if (!instance_->MenuBarWindow) CreateMenuBarWindow(instance_index_, window());
    PaintStatusBar(instance_index_);
    if (Engine().macro.interpreter) {
      MacroInterpreter::CompileStartupProgram(instance_index_);
      if (!on_load_done_) {
        MacroInterpreter::RunStatement(instance_index_, kOnLoadStatement);
        ApplyUrlParameters(instance_index_);
        on_load_done_ = true;
      }
    }
  }
  instance_->LineStyleScaleFactor = props_.LineStyleScaleFactor;
  if (scroll_reset_pending_)
    SetStartScrollRanges(bounds.right - bounds.left, bounds.bottom - bounds.top, true);
  PaintView(instance_index_, dc, drawing, &invalid);
  if (instance_->OwnsStatusBar) PaintStatusBar(instance_index_);
}

void KrtcustomCtrl::OnSize(int cx, int cy) {
  client_width_ = cx;
  client_height_ = cy;
  BindInstance();
  Rect client;
  if (!GetClientRect(window(), &client) || client.right <= 0 || client.bottom <= 0) return;
  if (props_.ScrollBars) SetStartScrollRanges(client.right, client.bottom, false);
  HandleWindowResize(instance_index_, window());
}

bool KrtcustomCtrl::OnScroll(int bar, int code, int position) {
  BindInstance();
  if (!IsFileOpen(instance_index_) || !instance_) return true;
  ViewRecord* view = instance_->CurrentView >= 0 && instance_->CurrentView < kViewsPerInstance
                         ? instance_->Views[static_cast<size_t>(instance_->CurrentView)].get()
                         : nullptr;
  const bool view_fast = view && (view->DisplayListState != 0 || view->GetDisplayListMode() != 0);
  const bool fast = instance_->SecondaryMode != 0 || view_fast;
  if (code == SB_ENDSCROLL) return true;
  if (code == SB_THUMBTRACK && !fast) return false;
  int32_t& stored = bar == SB_VERT ? instance_->ScrollPositionV : instance_->ScrollPositionH;
  const int current = GetScrollPos(window(), bar);
  int next = 0;
  switch (code) {
    case SB_LINEUP: next = current - props_.ScrollLine; break;
    case SB_LINEDOWN: next = current + props_.ScrollLine; break;
    case SB_PAGEUP: next = current - props_.ScrollPage; break;
    case SB_PAGEDOWN: next = current + props_.ScrollPage; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: next = position; break;
    default: return false;
  }
  int low = 0, high = 0;
  GetScrollRange(window(), bar, &low, &high);
  if (next < low || next > high) return false;
  int amount = next - current;
  if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) {
    amount = next - stored;
    bar == SB_VERT ? AccumulateScrollPan(instance_index_, 0, amount)
                   : AccumulateScrollPan(instance_index_, amount, 0);
    if (amount == 0) return true;
  }
  stored = next;
  bar == SB_VERT ? PanViewByPixels(instance_index_, 0, amount) : PanViewByPixels(instance_index_, amount, 0);
  RequestViewUpdate(instance_index_, view_fast ? kUpdateFastPan : kUpdateFullRedraw);
  SetScrollPos(window(), bar, next, true);
  InvalidateControl();
  return true;
}

bool KrtcustomCtrl::PreTranslateMessage(const Message& message) {
  // No modeless engine dialog is built yet, so none is offered the message first.
  const bool key = message.message == WM_KEYDOWN || message.message == WM_KEYUP;
  if (arrow_key_routing_ && key && message.wParam >= kFirstArrowKey && message.wParam <= kLastArrowKey &&
      window()) {
    SendMessage(window(), message.message, message.wParam, message.lParam);
    return true;
  }
  return ControlBase::PreTranslateMessage(message);
}

bool KrtcustomCtrl::OnWindowMessage(uint32_t message, WPARAM w, LPARAM l, LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_PAINT: {
      PaintStruct ps;
      DcHandle dc = BeginPaint(window(), &ps);
      Rect client;
      GetClientRect(window(), &client);
      OnDraw(dc, client, ps.paint);
      EndPaint(window(), ps);
      return true;
    }
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_SIZE:
      OnSize(LowWord(static_cast<uintptr_t>(l)), HighWord(static_cast<uintptr_t>(l)));
      return true;
    case WM_VSCROLL:
    case WM_HSCROLL:
      return OnScroll(message == WM_VSCROLL ? SB_VERT : SB_HORZ, LowWord(w), HighWord(w));
    case WM_TIMER:
      // Whatever its id: the control starts timer 22 only.
      OnTimer();
      return false;
    case WM_MOUSEMOVE: OnMouseMove(w, LParamX(l), LParamY(l)); return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: OnButtonDown(w, LParamX(l), LParamY(l)); return false;
    case WM_LBUTTONUP: OnButtonUp(kLeftButton, w, LParamX(l), LParamY(l)); return false;
    case WM_RBUTTONDOWN: OnReset(w, LParamX(l), LParamY(l)); return false;
    case WM_RBUTTONUP: OnButtonUp(kRightButton, w, LParamX(l), LParamY(l)); return false;
    case WM_RBUTTONDBLCLK: OnRightDoubleClick(w, LParamX(l), LParamY(l)); return false;
    case WM_MBUTTONDOWN: OnMiddleButtonDown(w, LParamX(l), LParamY(l)); return false;
    case WM_MBUTTONUP: OnButtonUp(kMiddleButton, w, LParamX(l), LParamY(l)); return false;
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_KEYUP: {
      // The repeat count in the low word of lParam, the key flags in the high word.
      const auto code = static_cast<uint32_t>(w);
      const int32_t repeat = LowWord(static_cast<uintptr_t>(l)), flags = HighWord(static_cast<uintptr_t>(l));
      if (message == WM_CHAR) OnChar(code, repeat, flags);
      else if (message == WM_KEYDOWN) OnKeyDown(code, repeat, flags);
      else OnKeyUp(code, repeat, flags);
      return false;
    }
    default:
      if (message >= WM_USER && message <= WM_USER + kLastRequest) return OnRequest(message - WM_USER, w, l, result);
      return false;
  }
}

}  // namespace krt::control
