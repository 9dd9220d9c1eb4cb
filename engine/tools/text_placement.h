// Placing texts (type 17) and text nodes (type 7, a text a line) that follow the cursor and grow,
// shrink or turn with the arrow keys while they follow, and Edit Text, which replaces the text of
// an identified text or text node.
#pragma once

#include <string>

#include "engine/tools/tool_engine.h"

namespace krt {

inline constexpr int kPlaceTextDone = 17;
inline constexpr int kPlaceTextNodeDone = 7;
inline constexpr int kPlaceTextCommand = 3;
inline constexpr int kEditTextLocateCommand = 4;
// The motions after a text dialog closed that build the text without drawing it.
inline constexpr int kTextDialogQuietMotions = 4;
// Sizes are stored as size x 1000/6 in 32-bit fields; no active size is made smaller than this.
inline constexpr double kTextSizeFieldFactor = 166.666666667;
inline constexpr double kMinimumArrowTextSize = 10;
// Posted to the settings dialog so that it shows the new text size and angle.
inline constexpr uint32_t kSettingsDialogRefresh = 0x400 + 51;

// With a text its lines are placed (the first one alone as a text); without one the text dialog
// asks for them. The event's one-shot flag ends the tool after one element.
int StartPlaceText(ToolEvent& event, const std::string& text = "");
int StartPlaceTextNode(ToolEvent& event, const std::string& text = "");
int TextDynamics(ToolEvent& event);
int TextNodeDynamics(ToolEvent& event);
int TextDataPoint(ToolEvent& event);
// The arrow keys' pending scales and rotation applied to the active text size and angle.
int ApplyTextKeyScaleRotation(ToolEvent& event);

int StartEditText(ToolEvent& event);
int EditTextAccept(ToolEvent& event);

}  // namespace krt
