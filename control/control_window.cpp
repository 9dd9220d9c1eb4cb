// The control window is the engine's view window: painting the instance's current view, the
// scroll bars that pan it, size changes, and the arrow keys taken before the container sees
// them; its input, timer and WM_USER requests are handled beside this file.
#include <cstdio>
#include <memory>

#include "control/krtcustom_ctrl.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/stream_store.h"
#include "engine/core/view_switches.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_geometry.h"
#include "engine/display/view_record.h"
#include "engine/macro/macro_interpreter.h"
#include "engine/macro/macro_program.h"
#include "engine/tools/tool_services.h"
#include "engine/tools/status_strip.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/url_parameters.h"
#include "engine/tools/view_tools.h"
#include "engine/tools/window_binding.h"

namespace krt::control {

namespace {

using namespace platform;

constexpr char kOnLoadStatement[] = "calld \"OnLoad\"";
constexpr int kUpdateFastPan = 64;
constexpr WPARAM kFirstArrowKey = 37, kLastArrowKey = 40;

constexpr uint32_t kLastRequest = 0x5B;

ViewRecord* CurrentView(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// The label font as the engine's print labels take it: its size in pixels at 96 per inch.
LogFont LabelFontOf(const FontDescription& font) {
  constexpr int kPixelsPerInch = 96, kPointsPerInch = 72;
  LogFont out;
  out.height = -(font.points * kPixelsPerInch + kPointsPerInch / 2) / kPointsPerInch;
  out.weight = font.weight;
  out.italic = font.italic ? 1 : 0;
  out.underline = font.underline ? 1 : 0;
  out.strikeOut = font.strikeout ? 1 : 0;
  out.charSet = static_cast<uint8_t>(font.charset);
  std::snprintf(out.faceName, sizeof out.faceName, "%s", font.face.c_str());
  return out;
}

}  // namespace

ColorRef KrtcustomCtrl::TranslatedBackColor() const {
  const uint32_t colour = back_color();
  // The high bit names a system colour by its index.
  if (colour & 0x80000000u) return GetSysColor(static_cast<int>(colour & 0xFF));
  return colour & 0xFFFFFF;
}

void KrtcustomCtrl::LabelFontChanged() {
  BindInstance();
  if (instance_) instance_->PrintLabelFont = LabelFontOf(props_.PrintLabelFont);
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
  // A view never opened is opened now; one opened while the control had no window is opened
  // again for the window it paints.
  if (ViewRecord* v = CurrentView(instance_); !v || !v->Opened || (!v->Window && window())) {
    OpenView(instance_index_, instance_->InitialView, 0, 0);
    BindInstance();
    if (ViewRecord* opened = CurrentView(instance_); opened && window()) opened->Window = window();
  }
  // The paint's rectangles in device units, its origin at the bounds' top-left corner.
  Point corners[4] = {{bounds.left, bounds.top}, {bounds.right, bounds.bottom},
                      {invalid.left, invalid.top}, {invalid.right, invalid.bottom}};
  LPtoDP(dc, corners, 4);
  Point old_origin;
  SetWindowOrg(dc, -corners[0].x, -corners[0].y, &old_origin);
  const Rect drawing{corners[0].x, corners[0].y, client_width_ > 0 ? client_width_ : corners[1].x,
                     client_height_ > 0 ? client_height_ : corners[1].y};
  ViewRecord* target_view = CurrentView(instance_);
  int32_t fixed_before = target_view ? target_view->FixedContext : 0;
  DcHandle dc_before = target_view ? target_view->Dc : DcHandle();
  // The view draws into the paint's context while it lasts: the context it had comes back after.
  SetViewDrawTarget(instance_index_, dc, drawing, drawing);
  const Rect dirty{corners[2].x - corners[0].x, corners[2].y - corners[0].y, corners[3].x - corners[0].x,
                   corners[3].y - corners[0].y};
  instance_->PrintLabelFont = LabelFontOf(props_.PrintLabelFont);
  // A package's design draws its own status bar and menus as a downloaded one does, however
  // the package reached the control.
  if (instance_->Streams && instance_->Streams->IsPackage()) instance_->OwnsStatusBar = 1;
  if (instance_->OwnsStatusBar) {
    Engine().tools.StatusWindow = window();
    BuildStatusBarBitmap(instance_index_);
    PaintStatusBar(instance_index_);
    if (!instance_->Popup) instance_->Popup = std::make_unique<PopupMenu>(instance_index_, kPopupMenuFile);
    if (!instance_->MainMenu) instance_->MainMenu = std::make_unique<MenuBar>(instance_index_, kMainMenuFile);
    if (!instance_->MenuBarWindow) CreateMenuBarWindow(instance_index_, window());
    MacroState& macro = Engine().macro;
    if (macro.interpreter) CompileStartupProgramOnce(macro, instance_index_);
    if (!on_load_done_) {
      // Marked first: the start-up work may paint at once (the zoom to a linked element does),
      // and that paint only draws.
      on_load_done_ = true;
      // The event's procedure runs where a program wrote one; no error for one nobody wrote.
      if (MacroProcedureExists("OnLoad")) MacroInterpreter::RunStatement(instance_index_, kOnLoadStatement);
      // The view parameters need no interpreter: the engine runs its viewing statements itself.
      ApplyUrlParameters(instance_index_);
      BindInstance();
    }
  }
  ViewRecord* view = CurrentView(instance_);
  if (view != target_view) {
    // The start-up work opened another view: it is the one painted.
    fixed_before = view ? view->FixedContext : 0;
    dc_before = view ? view->Dc : DcHandle();
  }
  if (view) {
    // The paint's context is the view's own while it lasts.
    view->FixedContext = 1;
    view->Dc = dc;
  }
  instance_->LineStyleScaleFactor = props_.LineStyleScaleFactor;
  if (scroll_reset_pending_)
    SetStartScrollRanges(bounds.right - bounds.left, bounds.bottom - bounds.top, true);
  PaintView(instance_index_, dc, drawing, &dirty);
  if (view && view == CurrentView(GetInstanceRecord(instance_index_))) {
    view->FixedContext = fixed_before;
    view->Dc = dc_before;
  }
  SetWindowOrg(dc, old_origin.x, old_origin.y);
  if (instance_->OwnsStatusBar) PaintStatusBar(instance_index_);
}

void KrtcustomCtrl::OnContextMenu(int x, int y) {
  BindInstance();
  if (!IsFileOpen(instance_index_)) return;
  FillEvent(x, y, 0);
  // A dynamic view command that was reset asks for its own three-item menu in place of ours.
  if (instance_->PopupRequest) {
    instance_->PopupRequest = 0;
    ShowDynamicViewMenu(event_, 1);
    return;
  }
  if (!instance_->OwnsStatusBar) return;
  if (instance_->Popup && instance_->Popup->GetFileName() != kPopupMenuFile) instance_->Popup.reset();
  if (!instance_->Popup) instance_->Popup = std::make_unique<PopupMenu>(instance_index_, kPopupMenuFile);
  // The choice goes to the menu-bar window, which hands it to this window as a menu command.
  const Window owner = instance_->MenuBarWindow ? instance_->MenuBarWindow : window();
  instance_->Popup->ShowAtScreenPoint(owner, x, y);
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
  ViewRecord* view = CurrentView(instance_);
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
      // The strip draws through a context of its own over the window, which the window's surface
      // takes only once the paint's context is gone.
      BindInstance();
      if (IsFileOpen(instance_index_) && instance_ && instance_->OwnsStatusBar) PaintStatusBar(instance_index_);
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
    case WM_CONTEXTMENU: OnContextMenu(LParamX(l), LParamY(l)); return true;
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
