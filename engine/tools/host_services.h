// Small services of the tools that the command dispatcher, the control and the display call:
// the Open File dialog without a drawing, the window-rectangle queries and the plot pen.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/window.h"

namespace krt {

// The caption, kind, filter and directory of the Open File command (3000).
inline constexpr char kOpenFileCaption[] = "Open File";
inline constexpr int kOpenFileFilterString = 965;

// Prepares instance 0 as the open-file dialog's input and runs it; the chosen name goes to
// *file_name (empty unless a file was chosen). The dialog's result: 0 when a file was chosen.
int ShowHostOpenFileDialog(platform::Window owner, const char* caption, uint16_t kind,
                           std::string* file_name, uint16_t filter_id, const char* directory,
                           int mode, int32_t extra);
// The system's client and screen rectangles of the window; false when it is gone.
bool GetClientRectangle(platform::Window window, platform::Rect* out);
bool GetWindowRectangle(platform::Window window, platform::Rect* out);
// The pen number and line style (0 solid, 1-7 dashed) of the plotted segments that follow.
void SetPlotPenAndStyle(int pen, int style);

}  // namespace krt
