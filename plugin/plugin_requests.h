// The requests the engine's dialogs and commands send to the embed's window (WM_USER + n).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/window/window.h"

namespace krt {
class PluginInstance;
}

namespace krt::plugin {

// The animation timer that +0x04 starts on the embed's window.
inline constexpr uintptr_t kAnimationTimer = 1;
inline constexpr uint32_t kAnimationPeriodMs = 300;

// Handles a request of the table: the answer when the message ends here, none when it goes on
// to the window's previous procedure (the requests it does not know, and after the timer and
// redline requests).
std::optional<platform::LRESULT> HandlePluginRequest(PluginInstance& embed, platform::Window window,
                                                     uint32_t message, platform::WPARAM wParam,
                                                     platform::LPARAM lParam);

}  // namespace krt::plugin
