// The status strip that an instance showing a file from a URL, stream or package draws along the
// bottom of its view, the menu-bar window along the view's top edge, and the dialog-item text
// wrappers of the engine's dialogs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace krt {

inline constexpr int kStatusStripBitmap = 1050;
inline constexpr int kStatusStripHeight = 20;
inline constexpr int kMenuBarHeight = 20;
inline constexpr char kMenuBarClass[] = "KRTTOOL";
// Where the fields' texts start and where the separators stand.
inline constexpr int kStatusFieldX[4] = {4, 104, 264, 488};
inline constexpr int kStatusSeparatorX[3] = {100, 260, 484};
// What the menu-bar window sends its view for a menu command (the id in wParam).
inline constexpr uint32_t kMenuCommandRequest = 0x56;
// CreateMenuBarWindow: plotting, or no menu bar to show.
inline constexpr int kNoMenuBarWindow = -3;

// The strip bitmap for the width of the status window; nothing without one.
void BuildStatusBarBitmap(int instance);
// The background and the four texts in the instance's current view window.
void PaintStatusBar(int instance);
// Shows the text as the message when its first 99 characters differ from the last one shown.
void SetStatusBarMessage(int instance, const std::string& text);
// Repaints the message field only.
void PaintStatusBarMessage(int instance);
// The strip bitmap along the bottom of the window's client area, and the field separators.
void DrawStatusBarBackground(int instance, platform::Window window, platform::DcHandle dc);

// A menu-bar window for the view: 0, or kNoMenuBarWindow while plotting or without a menu bar.
int CreateMenuBarWindow(int instance, platform::Window view);
// Keeps the menu bar on the view's top edge, and shows it while the cursor is near that edge.
void PositionMenuBarWindow(int instance, platform::Window view);
platform::LRESULT MenuBarWindowProc(platform::Window window, uint32_t message,
                                    platform::WPARAM wParam, platform::LPARAM lParam);
// Unregisters the menu-bar window class when this engine registered it.
void UnregisterMenuBarClass();

// The text of the dialog's control, at most max_chars - 1 characters; "" without the control.
std::string GetDialogItemText(platform::Window dialog, int id, int max_chars);
bool SetDialogItemText(platform::Window dialog, int id, const std::string& text);

}  // namespace krt
