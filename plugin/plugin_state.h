// The plug-in library's process-wide state: the browser's function table, whether the engine
// runs, the embeds by engine instance and the window procedure's active instance.
#pragma once

#include <map>
#include <memory>

#include "engine/core/in_place_text_editor.h"
#include "engine/tools/tool_engine.h"
#include "platform/plugin_api/plugin_api.h"
#include "platform/window/window.h"

namespace krt {
class PluginInstance;
}

namespace krt::plugin {

// Slots of PluginInstance::PluginFields that the plug-in host uses; the stream sink sets the
// scroll set-up slot when a design opens.
inline constexpr int kUrlRequestPending = 0;
inline constexpr int kScrollSetupPending = 1;
inline constexpr int kScrollFactor = 2;
inline constexpr int kScrollWindows = 5;

// What NPP_WriteReady always answers: any amount at once.
inline constexpr int32_t kWriteReadyBytes = 0x0FFFFFFF;

inline constexpr char kPluginMimeType[] = "image/x-dgn";
inline constexpr char kPluginExtension[] = "dgn";
inline constexpr char kOptionsFileName[] = "morvane.ctr";

// Status errors of the plug-in's own refusals.
inline constexpr char kDownloadFailedText[] = "Download failed";
inline constexpr char kUrlRefusedText[] = "URL refused";

struct PluginState {
  platform::BrowserFunctions* browser = nullptr;  // kept by NP_Initialize
  platform::PluginFunctions* functions = nullptr;  // filled by NP_GetEntryPoints
  bool engine_started = false;
  // The instance whose window got the last message, and that window.
  int active_instance = 0;
  platform::Window last_window;
  // The pointer as the last mouse move left it, the last left press, and the event last given
  // to a motion handler.
  int mouse_x = 0, mouse_y = 0;
  int32_t press_time = 0;
  int press_x = 0, press_y = 0;
  ToolEvent last_motion;
  // The window height WM_SIZE last gave, for the status strip along its bottom.
  int window_height = 0;
  // Every live embed, by its engine instance.
  std::map<int, PluginInstance*> embeds;
};

PluginState& Plugin();

// The embed of an engine instance; null for none.
PluginInstance* EmbedOf(int instance);
// The instance's in-place text editor while it is active; null otherwise.
InPlaceTextEditor* ActiveTextEditor(int instance);

}  // namespace krt::plugin
