// How a host binds the engine's current view to its own drawing surface and window, the view
// grid, and two small view services of the automation members.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace krt {

// The current view draws into dc; its pixel rectangle is second's size at first's top-left
// corner. 0 for instance 0 (nothing changes), else 1.
int SetViewDrawTarget(int instance, platform::DcHandle dc, const platform::Rect& first,
                      const platform::Rect& second);
// The current view draws into dc and shows in window, its rectangle taken from the window's
// screen position and client size. 0 for instance 0 (nothing changes), else 1.
int BindViewWindow(int instance, platform::DcHandle dc, platform::Window window);
// After the window changed size: the view takes the new client rectangle and its back buffer
// goes; a view with a display list replays it at the new size, any other is drawn again. 0.
int HandleWindowResize(int instance, platform::Window window);
// Opens view n + 1 (n 0-based) of the master file in the current view; the window is not read.
// 0 for instance 0 (nothing opens), else 1.
int SelectViewByNumber(int instance, platform::Window window, int n);
// Dots at every grid step and crosses at every reference step, in the instance's grid colour,
// when the current view shows its grid.
void DrawViewGrid(int instance);
// The first four words as a file double, and word 4 * 65536 + word 5.
void DecodeViewDepth(double* depth, int32_t* value, const uint16_t words[6]);

}  // namespace krt
