// The window procedure the plug-in puts on the embed's window.
#include "engine/core/stream_sink.h"
#include "plugin/plugin_calls.h"
#include "plugin/plugin_state.h"

namespace krt::plugin {

namespace p = platform;

// For now only the active instance and the last window are kept; every message passes to the
// window's previous procedure.
p::LRESULT PluginWindowProc(p::Window window, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  auto* embed = static_cast<PluginInstance*>(p::GetProp(window, "this ptr"));
  if (!embed) return p::DefWindowProc(window, message, wParam, lParam);
  Plugin().active_instance = embed->EngineInstance;
  Plugin().last_window = window;
  const p::WindowProc previous = embed->GetPreviousWindowProc();
  return previous ? p::CallWindowProc(previous, window, message, wParam, lParam)
                  : p::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace krt::plugin
