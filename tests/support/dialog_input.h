// A user's hand on a dialog of the dialog layer, headless: clicks at points of a control through
// the window layer's input, and what a drop-list shows.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace krt::test {

inline void ClickAt(platform::Window control, int x, int y) {
  platform::Point at{x, y};
  platform::ClientToScreen(control, &at);
  platform::InjectMouseButton(1, true, at);
  platform::PumpMessages();
  platform::InjectMouseButton(1, false, at);
  platform::PumpMessages();
}

inline void ClickMiddle(platform::Window control) {
  platform::Rect r;
  platform::GetClientRect(control, &r);
  ClickAt(control, r.right / 2, r.bottom / 2);
}

inline std::vector<std::string> ComboRows(platform::Window dialog, int id) {
  std::vector<std::string> rows;
  const auto n = platform::SendDlgItemMessage(dialog, id, platform::CB_GETCOUNT, 0, 0);
  for (int i = 0; i < n; ++i) {
    char text[300] = {};
    platform::SendDlgItemMessage(dialog, id, platform::CB_GETLBTEXT, static_cast<platform::WPARAM>(i),
                                 reinterpret_cast<platform::LPARAM>(text));
    rows.push_back(text);
  }
  return rows;
}

// Opens the drop-list and clicks the row of that text; false when it has none.
inline bool ChooseComboRow(platform::Window dialog, int id, const std::string& text) {
  const std::vector<std::string> rows = ComboRows(dialog, id);
  const auto at = std::find(rows.begin(), rows.end(), text);
  if (at == rows.end()) return false;
  const platform::Window combo = platform::GetDlgItem(dialog, id);
  ClickMiddle(combo);
  platform::Rect row;
  if (!platform::GetControlRowRect(combo, static_cast<int>(at - rows.begin()), &row)) return false;
  ClickAt(combo, row.left + 4, (row.top + row.bottom) / 2);
  return true;
}

}  // namespace krt::test
