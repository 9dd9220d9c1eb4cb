// The modeless dialogs that set how the current view looks and how points are constrained:
// view attributes, saved views, view rotation, grid and locks, with the snap-mode list the
// locks dialog shows.
#pragma once

#include <cstdint>

#include "engine/geometry/geometry_types.h"
#include "platform/dialogs/dialogs.h"
#include "platform/window/window.h"

namespace krt {

// "ViewAttributesDlgBox": the current view's flags as boxes; 1000 Apply writes them back, 1001
// Close.
platform::LRESULT ViewAttributesDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                       platform::LPARAM lParam);
// "SavedViewDlgBox": 203 the count, 205 the views, 210 ATTACH, 212 Cancel.
platform::LRESULT SavedViewDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);
// "ViewRotDlgBox": 101-103 the x, y and z angles, 10586 the standard orientations, 104 Apply.
platform::LRESULT ViewRotationDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
// "GridDlgBox": 1010 units per grid, 1009 grid per reference, 1011 display, 1012 lock, 10234
// Apply (the dialog stays), 2 Cancel.
platform::LRESULT GridDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                             platform::LPARAM lParam);
// "LocksDlgBox": 1012 grid lock, 1103 axis lock, 1107 start angle, 1106 increment, 101 snap mode;
// every change is stored at once.
platform::LRESULT LocksDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam);

// The view rotation from angles in degrees (each below 0 taken plus 360), x applied last.
RotationMatrix RotationFromAngles(double x_degrees, double y_degrees, double z_degrees);

// The snap-mode combo box 101 of the dialog: its six rows, and the row of a mode selected (any
// mode without a row selects nothing). The list flag is 0 for the combo box.
inline constexpr int kSnapModeList = 101;
void FillSnapModeList(platform::Window dialog, int list_flag);
void ShowSnapMode(platform::Window dialog, int mode, int list_flag);
// The snap mode a row of the list stands for; -1 for no row.
int SnapModeOfRow(int row);

}  // namespace krt
