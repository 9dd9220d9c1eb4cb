// The window procedure the plug-in puts on the embed's window: it paints the view with the status
// strip, pans it with the scroll bars, runs the animation timer, and the mouse and keys drive the
// running tool of the embed's instance. A long press that moved turns its release into a further
// data point, by rules that depend on the command.
#include <cstdlib>
#include <memory>

#include "engine/attachments/raster_drawers.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/menu_definition.h"
#include "engine/core/stream_sink.h"
#include "engine/core/time_text.h"
#include "engine/core/view_switches.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/display/display_services.h"
#include "engine/display/element_display.h"
#include "engine/display/paint_view.h"
#include "engine/display/view_record.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/status_strip.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/tool_state.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"
#include "engine/tools/window_binding.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "plugin/plugin_calls.h"
#include "plugin/plugin_requests.h"
#include "plugin/plugin_state.h"

namespace krt::plugin {

namespace p = platform;

namespace {

// The commands whose release rules differ.
constexpr int32_t kStreamDigitize = 32806;
constexpr int32_t kPlaceLine = 32808;
constexpr int32_t kWindowArea = 32826;
constexpr int32_t kRotateElement = 32834;

constexpr uint32_t kPageUp = 33, kPageDown = 34;
constexpr p::WPARAM kAboutCommand = 106;
constexpr uint32_t kMenuBarCommand = p::WM_USER + 0x56;

// Scroll bar steps in pixels.
constexpr int kScrollLine = 3, kScrollPage = 13;

// The about box: the version text goes into its control 8888.
constexpr char kAboutCaption[] = "About Morvane Works Plugin";
constexpr char kAboutVersion[] = "Version 6.3.7.28 28-JUL-2003";
constexpr char kAboutRequires[] = "Requires Quilla Version 77 or higher";
constexpr int kAboutVersionItem = 8888, kAboutRequiresItem = 8889;
constexpr int kAboutEnded = 1;

// The snap modes offered by "s": command words of the snap-mode kind for modes 0 to 5.
// No blank before "=": the menu parser keeps it as part of the label.
constexpr char kSnapMenuText[] =
    "Project=33554432\r\nKey Point=33554433\r\nEnd Point=33554434\r\n"
    "Mid Point=33554435\r\nCentroid=33554436\r\nOrigin=33554437\r\n";

ToolEvent EventAt(int instance, p::Window window, int x, int y, int32_t kind) {
  ToolEvent event;
  event.Instance = instance;
  event.X = event.LocateX = x;
  event.Y = event.LocateY = y;
  event.Window = window.raw();
  event.Kind = kind;
  return event;
}

ViewRecord* CurrentView(InstanceRecord* r) {
  if (!r || r->CurrentView < 0 || r->CurrentView >= kViewsPerInstance) return nullptr;
  return r->Views[static_cast<size_t>(r->CurrentView)].get();
}

// ---- Paint, size and scrolling -------------------------------------------------------------

constexpr int kErrorTextMargin = 4;

// The first paint of a design puts the thumbs in the middle of ranges of 5 window sizes; with
// SCROLLBARS off the bars stay empty, which hides them.
void SetUpScrollBars(PluginInstance* embed, InstanceRecord* r, p::Window window) {
  if (!Engine().dialogs.options.ScrollBars) {
    for (int bar : {p::SB_VERT, p::SB_HORZ}) {
      p::SetScrollRange(window, bar, 0, 0, false);
      p::SetScrollPos(window, bar, 0, true);
    }
    return;
  }
  if (!embed->PluginFields[kScrollSetupPending]) return;
  p::Rect client;
  p::GetClientRect(window, &client);
  const int factor = embed->PluginFields[kScrollFactor];
  const int vertical = client.bottom * factor, horizontal = client.right * factor;
  p::SetScrollRange(window, p::SB_VERT, 0, vertical, false);
  p::SetScrollPos(window, p::SB_VERT, vertical / 2, true);
  p::SetScrollRange(window, p::SB_HORZ, 0, horizontal, false);
  p::SetScrollPos(window, p::SB_HORZ, horizontal / 2, true);
  r->ScrollPositionV = vertical / 2;
  r->ScrollPositionH = horizontal / 2;
  embed->PluginFields[kScrollSetupPending] = 0;
}

// The page shows the whole design, centred in the part of the window above the status strip;
// the view keeps the whole window, the strip drawn over its bottom rows.
void FitAboveStatusStrip(int instance, const p::Rect& client) {
  InstanceRecord* r = GetInstanceRecord(instance);
  ViewRecord* v = CurrentView(r);
  if (!v || client.bottom <= kStatusStripHeight || client.right <= 0) return;
  v->PixelRect[3] = client.bottom - kStatusStripHeight;
  UpdateViewScale(r);
  v->ClearDisplayList();
  ComputeFileExtents(instance, 1, nullptr, 0, nullptr);
  v->PixelRect[3] = client.bottom;
  if (v->YScale > 0) v->WindowArea[1] -= kStatusStripHeight / v->YScale;
  UpdateViewScale(r);
  RequestViewUpdate(instance, kUpdateFullRedraw);
}

void Paint(PluginInstance* embed, int instance, p::Window window) {
  // Bars that appear or go change the client area and with it the window's surface: they are
  // set before the paint takes its context over that surface.
  if (InstanceRecord* r = GetInstanceRecord(instance); r && IsInstanceFileOpen(instance))
    SetUpScrollBars(embed, r, window);
  p::PaintStruct ps;
  const p::DcHandle dc = p::BeginPaint(window, &ps);
  InstanceRecord* r = GetInstanceRecord(instance);
  if (r && !r->MenuBarWindow) CreateMenuBarWindow(instance, window);
  r = GetInstanceRecord(instance);
  const bool open = dc && r && IsInstanceFileOpen(instance);
  if (open) {
    p::Rect client;
    p::GetClientRect(window, &client);
    SetViewDrawTarget(instance, dc, client, client);
    if (ViewRecord* v = CurrentView(r)) {
      // The paint's context is the view's own while it lasts.
      v->FixedContext = 1;
      v->Dc = dc;
      v->Window = window;
    }
    if (embed->DocumentOpened && embed->FitPending) {
      embed->FitPending = 0;
      FitAboveStatusStrip(instance, client);
    }
    if (embed->DocumentOpened) PaintView(instance, dc, client, &client);
  } else if (dc && r) {
    // Without a design the window tells why: a failed download says so rather than stay blank.
    const char* error = r->ToolStatus.Texts[static_cast<size_t>(kStatusError)].data();
    if (error[0] && error[0] != ' ') p::TextOut(dc, kErrorTextMargin, kErrorTextMargin, error);
  }
  p::EndPaint(window, ps);
  if (!open) return;
  // The strip draws through a context of its own over the window, which the window's surface
  // takes only once the paint's context is gone.
  Engine().tools.StatusWindow = window;
  BuildStatusBarBitmap(instance);
  PaintStatusBar(instance);
  if (ViewRecord* v = CurrentView(GetInstanceRecord(instance))) {
    v->FixedContext = 0;
    v->Dc = p::DcHandle();
  }
}

void Resize(int instance, p::Window window, p::LPARAM lParam) {
  Plugin().window_height = p::HighWord(static_cast<uintptr_t>(lParam));
  Engine().tools.StatusWindow = window;
  BuildStatusBarBitmap(instance);
  HandleWindowResize(instance, window);
}

void PanAlong(int instance, int bar, int delta) {
  if (bar == p::SB_VERT)
    PanViewByPixels(instance, 0, delta);
  else
    PanViewByPixels(instance, delta, 0);
}

// A scroll bar pans the view: lines by 3 pixels, pages by 13, the thumb to where it was let go
// (or, while it is dragged, only where redrawing is cheap).
void Scroll(int instance, p::Window window, int bar, p::WPARAM wParam) {
  InstanceRecord* r = instance != 0 ? GetInstanceRecord(instance) : nullptr;
  if (!r) return;
  const int code = p::LowWord(wParam);
  ViewRecord* v = CurrentView(r);
  const bool cheap = (v && v->GetDisplayListMode() != 0) || r->SimpleImage;
  if (code == p::SB_ENDSCROLL || (code == p::SB_THUMBTRACK && !cheap && !ActiveTextEditor(instance))) return;
  const int current = p::GetScrollPos(window, bar);
  int next = 0;
  switch (code) {
    case p::SB_LINEUP: next = current - kScrollLine; break;
    case p::SB_LINEDOWN: next = current + kScrollLine; break;
    case p::SB_PAGEUP: next = current - kScrollPage; break;
    case p::SB_PAGEDOWN: next = current + kScrollPage; break;
    case p::SB_THUMBPOSITION:
    case p::SB_THUMBTRACK: next = p::HighWord(wParam); break;
    default: return;
  }
  int low = 0, high = 0;
  p::GetScrollRange(window, bar, &low, &high);
  if (next < low || next > high) return;
  int32_t& stored = bar == p::SB_VERT ? r->ScrollPositionV : r->ScrollPositionH;
  const int update = cheap ? kUpdateRepaint : kUpdateFullRedraw;
  if (code == p::SB_THUMBPOSITION || code == p::SB_THUMBTRACK) {
    const int delta = next - stored;
    if (delta == 0) return;
    PanAlong(instance, bar, delta);
    RequestViewUpdate(instance, update);
    p::SetScrollPos(window, bar, next, true);
    stored = next;
    InvalidatePluginWindow();
    return;
  }
  const int delta = next - current;
  stored = next;
  PanAlong(instance, bar, delta);
  RequestViewUpdate(instance, kUpdateFullRedraw);
  // The status strip stays where it is.
  p::Rect area;
  p::GetClientRect(window, &area);
  if (Engine().dialogs.options.ScrollBars) area.bottom -= kStatusStripHeight;
  if (bar == p::SB_VERT)
    p::ScrollWindow(window, 0, -delta, &area, &area);
  else
    p::ScrollWindow(window, -delta, 0, &area, &area);
  RequestViewUpdate(instance, update);
  p::SetScrollPos(window, bar, next, true);
}

// ---- Timer ---------------------------------------------------------------------------------

// Timer 1 steps the animations; with the cursor over no embed, what the tools showed and every
// menu bar go.
void TimerStep() {
  StepAnimations();
  const int over = FindInstanceUnderCursor();
  if (over != 0) {
    if (InPlaceTextEditor* editor = ActiveTextEditor(over)) editor->Tick();
    return;
  }
  ToolState& tools = Engine().tools;
  for (ElementChain* shown : {&tools.ToolElementA, &tools.ToolElementB, &tools.ToolElementC})
    HideDynamicElement(shown);
  // Every instance an embed may hold, not only the first few.
  for (int i = kFirstHostSlot; i < kInstanceSlots; ++i) {
    const InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(i)].get();
    if (r && r->State == kInstanceOpen && r->MenuBarWindow && p::IsWindowVisible(r->MenuBarWindow))
      p::ShowWindow(r->MenuBarWindow, p::SW_HIDE);
  }
}

// ---- About box -----------------------------------------------------------------------------

// The about box's template, PLUGINABOUTBOX.
p::DialogTemplate AboutBoxTemplate() {
  using p::DialogItemKind;
  p::DialogTemplate t;
  t.cx = 200;
  t.cy = 60;
  t.items = {
      {DialogItemKind::kLabel, kAboutVersionItem, 10, 10, 180, 10, ""},
      {DialogItemKind::kLabel, kAboutRequiresItem, 10, 22, 180, 10, kAboutRequires},
      {DialogItemKind::kPushButton, p::IDOK, 75, 38, 50, 14, "OK"},
  };
  return t;
}

void ShowAboutBox(p::Window owner) {
  p::DialogBoxIndirect(owner, AboutBoxTemplate(), kAboutCaption, PluginAboutDialogProc, 0);
}

// ---- Mouse and keys ------------------------------------------------------------------------

void MouseMove(int instance, p::Window window, int x, int y) {
  PluginState& state = Plugin();
  state.mouse_x = x;
  state.mouse_y = y;
  ToolEvent event = EventAt(instance, window, x, y, kToolEventButton);
  if (!GetInstanceRecord(instance)) return;
  PositionMenuBarWindow(instance, window);
  Point3d at{0, 0, 0};
  std::string text;
  GetCursorWorldPosition(event, &at, &text);
  SetStatusBarMessage(instance, text);
  if (HasToolHandler(instance, ToolSlot::Motion)) {
    state.last_motion = event;
    DispatchMotionEvent(event);
  }
}

// The left button released: a drag acts as the second point of a line or window, and a long
// press ends a stream.
void LeftRelease(int instance, p::Window window, p::WPARAM wParam, p::LPARAM lParam) {
  PluginState& state = Plugin();
  InstanceRecord* record = GetInstanceRecord(instance);
  if (!record) return;
  const int32_t now = GetMillisecondsOfDay();
  const int32_t elapsed = now - state.press_time;
  state.press_time = now;
  const int x = p::LParamX(lParam), y = p::LParamY(lParam);
  const int moved = std::abs(x - state.press_x) + std::abs(y - state.press_y);
  const int32_t command = record->Pending.Id;
  if (elapsed > 200 && command == kStreamDigitize) {
    PluginResetPoint(instance, window, wParam, lParam);
  } else if (elapsed > 200 && command == kRotateElement) {
    PluginDataPoint(instance, window, wParam, lParam);
  } else if (elapsed > 100 && moved > ReleaseTolerance(elapsed)) {
    if (command == kPlaceLine) {
      PluginDataPoint(instance, window, wParam, lParam);
      PluginResetPoint(instance, window, wParam, lParam);
    } else if (command == kWindowArea || record->Pending.Mode != 1) {
      PluginDataPoint(instance, window, wParam, lParam);
    }
  }
}

// A right press: the reset handler when there is one, else the instance's popup menu.
void RightPress(int instance, p::Window window, p::WPARAM wParam, p::LPARAM lParam) {
  InstanceRecord* record = GetInstanceRecord(instance);
  if (!record) return;
  if (ResetRestartsWindowArea(instance)) GetToolHandlerSlots(instance)->Reset = nullptr;
  if (HasToolHandler(instance, ToolSlot::Reset)) {
    PluginResetPoint(instance, window, wParam, lParam);
    return;
  }
  // No command runs, so none is left parked by a view command.
  Engine().tools.ToolInProgress = kToolIdle;
  if (!record->Popup) record->Popup = std::make_unique<PopupMenu>(instance, kPopupMenuFile);
  record->Popup->ShowAtClientPoint(window, p::LParamX(lParam), p::LParamY(lParam));
}

void RightDoubleClick(int instance) {
  ToolHandlerSlots* slots = GetToolHandlerSlots(instance);
  if (!slots) return;
  slots->DataPoint = nullptr;
  slots->Reset = nullptr;
  ResetTool(instance);
  HostShowPrompt(instance, " ");
  HostShowCommand(instance, " ");
  HostShowMessage(instance, " ");
  HostShowError(instance, " ");
}

void MiddlePress(int instance, p::Window window, p::LPARAM lParam) {
  if (!GetInstanceRecord(instance)) return;
  ToolEvent event = EventAt(instance, window, p::LParamX(lParam), p::LParamY(lParam), kToolEventSnap);
  // The default handlers come first when the command has no snap slot.
  DispatchSnapEvent(event);
}

// A character: "s" offers the snap modes at the pointer, any other goes to the key slot there.
void Character(int instance, p::Window window, uint32_t character) {
  if (!GetInstanceRecord(instance)) return;
  const PluginState& state = Plugin();
  if (character == 's' || character == 'S') {
    std::unique_ptr<PopupMenu> menu =
        PopupMenu::PopupMenuFromText(instance, kSnapMenuText, static_cast<int>(sizeof kSnapMenuText - 1));
    // The choice comes back to the window as WM_COMMAND.
    menu->ShowAtClientPoint(window, state.mouse_x, state.mouse_y);
    return;
  }
  if (!HasToolHandler(instance, ToolSlot::Key)) return;
  ToolEvent event = EventAt(instance, state.last_window, state.mouse_x, state.mouse_y, static_cast<int32_t>(character));
  CallToolHandler(instance, ToolSlot::Key, event);
}

void KeyDown(int instance, uint32_t key) {
  if (!GetInstanceRecord(instance)) return;
  if (InPlaceTextEditor* editor = ActiveTextEditor(instance)) {
    editor->KeyDown(key);
    return;
  }
  if (key == kPageUp || key == kPageDown) {
    StepRasterImage(instance, key == kPageUp ? -1 : 1);
    return;
  }
  const PluginState& state = Plugin();
  ToolEvent event = EventAt(instance, state.last_window, state.mouse_x, state.mouse_y, kToolEventButton);
  // The arrow keys change the pending arrow transform the tools read, not the file's active
  // scales and angle; nothing happens without an arrow-key slot.
  DispatchArrowKeyEvent(event, static_cast<int>(key), p::GetKeyState(p::VK_SHIFT) < 0);
}

void KeyUp(int instance, uint32_t key) {
  if (InPlaceTextEditor* editor = ActiveTextEditor(instance)) editor->KeyUp(key);
}

}  // namespace

void InvalidatePluginWindow() { p::InvalidateRect(Plugin().last_window, nullptr, true); }

p::LRESULT PluginAboutDialogProc(p::Window dialog, uint32_t message, p::WPARAM wParam, p::LPARAM) {
  if (message == p::WM_INITDIALOG) {
    SetDialogItemText(dialog, kAboutVersionItem, kAboutVersion);
    return 1;
  }
  if (message != p::WM_COMMAND) return 0;
  const int id = p::LowWord(wParam);
  if (id != p::IDOK && id != p::IDCANCEL) return 0;
  p::EndDialog(dialog, kAboutEnded);
  return 1;
}

void PluginDataPoint(int instance, p::Window window, p::WPARAM, p::LPARAM lParam) {
  PluginState& state = Plugin();
  state.press_time = GetMillisecondsOfDay();
  state.press_x = p::LParamX(lParam);
  state.press_y = p::LParamY(lParam);
  if (!HasToolHandler(instance, ToolSlot::DataPoint)) return;
  ToolEvent event = EventAt(instance, window, state.press_x, state.press_y, kToolEventButton);
  event.Button = kButtonDataPoint;
  DispatchDataPointEvent(event);
}

void PluginResetPoint(int instance, p::Window window, p::WPARAM, p::LPARAM lParam) {
  // Window Area's reset would only start it again: the mouse's reset ends it.
  if (ResetRestartsWindowArea(instance)) GetToolHandlerSlots(instance)->Reset = nullptr;
  if (!HasToolHandler(instance, ToolSlot::Reset)) return;
  ToolEvent event = EventAt(instance, window, p::LParamX(lParam), p::LParamY(lParam), kToolEventButton);
  event.Button = kButtonReset;
  DispatchResetEvent(event);
}

p::LRESULT PluginWindowProc(p::Window window, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  auto* embed = static_cast<PluginInstance*>(p::GetProp(window, "this ptr"));
  if (!embed) return p::DefWindowProc(window, message, wParam, lParam);
  const int instance = embed->EngineInstance;
  Plugin().active_instance = instance;
  Plugin().last_window = window;
  if (const auto answer = HandlePluginRequest(*embed, window, message, wParam, lParam)) return *answer;
  switch (message) {
    case p::WM_SIZE: Resize(instance, window, lParam); return 0;
    case p::WM_PAINT: Paint(embed, instance, window); return 0;
    case p::WM_ERASEBKGND: return 1;  // the paint covers the window
    case p::WM_PALETTECHANGED:
      p::InvalidateRect(window, nullptr, true);
      p::UpdateWindow(window);
      return 0;
    case p::WM_TIMER: TimerStep(); return 0;
    case p::WM_VSCROLL:
    case p::WM_HSCROLL: Scroll(instance, window, message == p::WM_VSCROLL ? p::SB_VERT : p::SB_HORZ, wParam); break;
    case p::WM_KEYUP: KeyUp(instance, static_cast<uint32_t>(wParam)); break;
    case p::WM_MOUSEMOVE: MouseMove(instance, window, p::LParamX(lParam), p::LParamY(lParam)); break;
    case p::WM_LBUTTONDOWN:
    case p::WM_LBUTTONDBLCLK: PluginDataPoint(instance, window, wParam, lParam); break;
    case p::WM_LBUTTONUP: LeftRelease(instance, window, wParam, lParam); break;
    case p::WM_RBUTTONDOWN: RightPress(instance, window, wParam, lParam); break;
    case p::WM_RBUTTONDBLCLK: RightDoubleClick(instance); break;
    case p::WM_MBUTTONDOWN:
    case p::WM_MBUTTONDBLCLK: MiddlePress(instance, window, lParam); break;
    case p::WM_CHAR: Character(instance, window, static_cast<uint32_t>(wParam)); break;
    case p::WM_KEYDOWN: KeyDown(instance, static_cast<uint32_t>(wParam)); break;
    case p::WM_COMMAND:
    case kMenuBarCommand:
      if (wParam == kAboutCommand)
        ShowAboutBox(window);
      else if (GetInstanceRecord(instance))
        DispatchMenuCommand(instance, static_cast<uint32_t>(wParam), static_cast<int>(lParam));
      break;
    default: break;
  }
  const p::WindowProc previous = embed->GetPreviousWindowProc();
  return previous ? p::CallWindowProc(previous, window, message, wParam, lParam)
                  : p::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace krt::plugin
