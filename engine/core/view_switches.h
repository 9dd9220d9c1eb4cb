// What an instance draws: switches per element type, per level, raster display options and the
// attribute flags of the current view, and the update request of that view.
#pragma once

#include <cstdint>

namespace platform {
class DeviceContext;
class Window;
}  // namespace platform

namespace krt {

inline constexpr int kElementTypes = 128;
inline constexpr int kDisplayOptions = 8;

// Raster display options by number.
inline constexpr int kOptionRotate90 = 1;
inline constexpr int kOptionMirrorVertical = 2;
inline constexpr int kOptionMirrorHorizontal = 3;
inline constexpr int kOptionInvert = 5;
inline constexpr int kOptionRasterFirst = 6;
inline constexpr int kOptionRasterOn = 7;

// 0; kNoInstance without the instance, kTypeNotHandled for a type outside 0..127.
int SetElementTypeDisplay(int instance, int type, int on);
int GetElementTypeDisplay(int instance, int type);
// 0; kNoInstance without the instance, kTypeNotHandled for a level outside 0..63.
int SetLevelDisplay(int instance, int level, int on);
int GetLevelDisplay(int instance, int level);
int GetLevelUsed(int instance, int level);
// 0; kNoInstance without the instance, kTypeNotHandled for an option outside 0..7.
int SetDisplayOption(int instance, int option, int value);
int GetDisplayOption(int instance, int option);

// Getters give the bit; without a view 0 for weights, text nodes, grid and level symbology and
// -1 for area fill, user-defined line styles and tag text. Setters without a view do nothing.
int GetViewWeight(int instance);
void SetViewWeight(int instance, int on);
int GetViewTextNode(int instance);
void SetViewTextNode(int instance, int on);
int GetViewGrid(int instance);
void SetViewGrid(int instance, int on);
int GetViewLevelSymbology(int instance);
void SetViewLevelSymbology(int instance, int on);
int GetViewAreaFill(int instance);
void SetViewAreaFill(int instance, int on);
int GetViewUDL(int instance);
void SetViewUDL(int instance, int on);
int GetViewTagText(int instance);
void SetViewTagText(int instance, int on);
// Flip the bit and give its former state; without a view 0 (weights) and -1 (area fill).
int ToggleViewWeight(int instance);
int ToggleViewAreaFill(int instance);

// 128 invalidates and asks for a full redraw (3), as does 256; a pending 3 is never lowered.
void RequestViewUpdate(int instance, int code);
int GetViewUpdateRequest(int instance);

// The current view's device context and window; without a view nothing changes.
void GetViewDC(int instance, platform::DeviceContext** out);
void SetViewDC(int instance, platform::DeviceContext* dc);
void GetViewWindow(int instance, platform::Window* out);
// Multiplies x and y (either may be null) by the current view's scale factors.
void ScaleByViewFactors(int instance, double* x, double* y);
// The length in master units; a DWG master, or a file whose units are not known, gives it
// unchanged.
double UorsToMasterUnits(int instance, double length);

}  // namespace krt
