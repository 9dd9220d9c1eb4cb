// Four small modeless dialogs over one instance's settings: the key-in line, the area fill
// settings, the stream digitize settings and the tag texts of the current element.
#pragma once

#include <cstdint>

#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

// "KeyinDlgBox": Enter in edit 1094 runs the line for the host's active instance.
inline constexpr int kKeyinEdit = 1094;
inline constexpr int kKeyinChars = 511;
platform::LRESULT KeyinDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam);

// "AreaFillDlgBox": 1023 the area, 1022 the fill type, owner-drawn button 1000 the fill colour
// (a click opens the active colour's picker).
inline constexpr int kAreaFillArea = 1023, kAreaFillType = 1022, kAreaFillColor = 1000;
platform::LRESULT AreaFillDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);

// "StreamDigitizeDlgBox": 1102 delta, 1099 tolerance, 1100 angle, 1101 area, each stored as it
// changes.
inline constexpr int kStreamDelta = 1102, kStreamTolerance = 1099, kStreamAngle = 1100, kStreamArea = 1101;
inline constexpr int kStreamChars = 62;
platform::LRESULT StreamDigitizeDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                       platform::LPARAM lParam);

// "TagTextDlgBox": list 10001 and text 10002, which the host fills when the dialog asks it with
// kMsgTagTexts (wParam 0, lParam the instance) sent to the current view's window.
inline constexpr uint32_t kMsgTagTexts = platform::WM_USER + 90;
platform::LRESULT TagTextDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                platform::LPARAM lParam);

}  // namespace krt
