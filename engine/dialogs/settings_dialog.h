// The modeless "Settings" dialog: the active colour, level, style, weight, angle, scales and
// text parameters of the instance's file, with the colour, level and justification grids. Each
// change reaches the file's settings at once (the level display only on OK) and is announced to
// the view's window; Cancel puts back what the dialog found.
#pragma once

#include "engine/dialogs/level_dialogs.h"
#include "platform/window/window.h"

namespace krt {

struct InstanceRecord;

inline constexpr int kSettingsOwnerTag = 2;
// Controls the procedure addresses.
inline constexpr int kSettingsColor = 313, kSettingsAngle = 312, kSettingsLevel = 314, kSettingsStyle = 315,
                     kSettingsWeight = 316, kSettingsXScale = 323, kSettingsYScale = 324, kSettingsXEqualsY = 325,
                     kSettingsHeight = 319, kSettingsWidth = 318, kSettingsFont = 317, kSettingsSpacing = 320,
                     kSettingsWidthEqualsHeight = 321, kSettingsThirdHeight = 322, kSettingsColorNumber = 676,
                     kSettingsMessage = 22223, kSettingsOk = 3231;
// The level grid is the one of "LEVELS" (kLevelGridItem).
inline constexpr int kJustificationGridItem = 12983;
// Sent (not posted) to the instance's view window after a change: lParam the instance.
inline constexpr uint32_t kMsgSettingsChanged = platform::WM_USER + 50;
// Answered by the dialog: every control afresh, or only the text size fields and the angle.
inline constexpr uint32_t kMsgRefreshSettings = platform::WM_USER;
inline constexpr uint32_t kMsgRefreshTextSettings = platform::WM_USER + 51;

platform::LRESULT SettingsDialog(platform::Window dialog, uint32_t message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);

// The colour number into 313, "Color # n" into 676, the style and weight selections.
void ShowActiveSymbology(platform::Window dialog, InstanceRecord* record);

// What the commands tell an open "Settings" dialog after they changed the active values: every
// control afresh (sent), or the text sizes and the angle (posted). Nothing when none is open.
void RefreshSettingsDialog();
void PostTextSettingsRefresh();

}  // namespace krt
