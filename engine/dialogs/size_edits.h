// What the print-size and plot dialogs share: numbers read from and shown in their edits, the
// units a master unit holds, and the edit a user is typing in.
#pragma once

#include <cstdlib>
#include <string>

#include "engine/core/file_settings.h"
#include "engine/core/working_units.h"
#include "platform/dialogs/dialogs.h"

namespace krt::size_edits {

inline constexpr double kCmPerInch = 2.54;
inline constexpr double kMmPerInch = 25.4;
inline constexpr int kUnitCaption = 200, kWidth = 901, kHeight = 902, kScale = 903, kCentimeters = 298,
                     kFencePresent = 299, kFenceNote = 151, kWhiteAsBlack = 160, kAllBlack = 152,
                     kCancel = 153;
// Handled like WM_COMMAND by both dialogs: sent with 298 to apply the centimetre setting.
inline constexpr uint32_t kMsgApplyAsCommand = platform::WM_USER + 100;
inline constexpr int kUnitsInches = 9922, kUnitsCentimeters = 9923;

// The number at the start of the edit's text; 0 when it holds none.
inline double ReadNumber(platform::Window dialog, int id) {
  const std::string text = platform::GetDlgItemText(dialog, id, 64);
  return std::strtod(text.c_str(), nullptr);
}

// A text set only when it differs: the dialogs show their values again on every paint, and a
// control set anew would ask for another.
inline void ShowText(platform::Window dialog, int id, const std::string& text) {
  if (platform::GetDlgItemText(dialog, id) != text) platform::SetDlgItemText(dialog, id, text);
}

inline void ShowNumber(platform::Window dialog, int id, double value, int decimals) {
  ShowText(dialog, id, FormatFixedPoint(value, decimals));
}

// Shown again unless the user is typing in it: his text stays as he types it.
inline void ShowNumberUnlessTyping(platform::Window dialog, int id, double value, int decimals) {
  if (platform::GetFocus() != platform::GetDlgItem(dialog, id)) ShowNumber(dialog, id, value, decimals);
}

// An edit's change counts only while the user is in it: the dialog's own texts going in are none.
inline bool TypedIn(platform::Window dialog, int id) {
  return platform::GetFocus() == platform::GetDlgItem(dialog, id);
}

inline bool Checked(platform::Window dialog, int id) {
  return platform::IsDlgButtonChecked(dialog, id) == platform::BST_CHECKED;
}

inline void SetChecked(platform::Window dialog, int id, bool on) {
  platform::CheckDlgButton(dialog, id, on ? platform::BST_CHECKED : platform::BST_UNCHECKED);
}

// Design units a master unit holds: positional units per sub-unit times sub-units per master.
inline double UnitsPerMaster(const FileSettings* s) { return s ? s->UorsPerSubUnit * s->SubUnitsPerMaster : 0; }

// The range's height over its width; 1.0 for a range without width.
inline double RangeRatio(double width, double height) { return width != 0 ? height / width : 1.0; }

}  // namespace krt::size_edits
