// The window procedure the plug-in puts on the embed's window: the mouse drives the running
// tool of the embed's instance. A long press that moved turns its release into a further data
// point, by rules that depend on the command.
#include <cstdlib>
#include <memory>

#include "engine/attachments/raster_drawers.h"
#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/menu_definition.h"
#include "engine/core/stream_sink.h"
#include "engine/core/time_text.h"
#include "engine/tools/menu_commands.h"
#include "engine/tools/status_strip.h"
#include "engine/tools/tool_engine.h"
#include "engine/tools/view_operations.h"
#include "engine/tools/view_tools.h"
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

}  // namespace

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
    case p::WM_ERASEBKGND: return 1;  // the paint covers the window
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
      // The about box of command 106 is not built yet: that command passes on unhandled.
      if (wParam != kAboutCommand && GetInstanceRecord(instance))
        DispatchMenuCommand(instance, static_cast<uint32_t>(wParam), static_cast<int>(lParam));
      break;
    default: break;
  }
  const p::WindowProc previous = embed->GetPreviousWindowProc();
  return previous ? p::CallWindowProc(previous, window, message, wParam, lParam)
                  : p::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace krt::plugin
