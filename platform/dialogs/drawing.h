// What the controls and the drawn dialogs share to paint themselves.
#pragma once

#include <string>
#include <string_view>

#include "platform/gdi/gdi.h"
#include "platform/window/window.h"

namespace platform::dialog_detail {

inline bool Contains(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
inline Rect Inset(const Rect& r, int by) { return Rect{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// The font a control draws with: its own, or the default GUI font.
FontHandle FontOrDefault(FontHandle font);
Size MeasureText(FontHandle font, std::string_view text);

void FillSysColor(DcHandle dc, const Rect& r, int sysColor);
void FillColor(DcHandle dc, const Rect& r, ColorRef color);
// One-pixel frame just inside r.
void FrameColor(DcHandle dc, const Rect& r, ColorRef color);
// Two-pixel 3D edge just inside r: raised (light top-left) or sunk (dark top-left).
void Bevel(DcHandle dc, const Rect& r, bool sunk);
// Every other pixel of a one-pixel frame, the way focus is shown.
void DottedFrame(DcHandle dc, const Rect& r);
void DrawTextCentred(DcHandle dc, FontHandle font, const Rect& r, std::string_view text, ColorRef color);
// Left-aligned, vertically at y.
void DrawTextAt(DcHandle dc, FontHandle font, int x, int y, std::string_view text, ColorRef color);
// The text when it fits the width; else "..." and as much of its end as fits, from a '/' when
// the file name fits whole.
std::string PathThatFits(FontHandle font, std::string_view text, int width);

// WM_COMMAND to the parent: the control's id and the code, lParam the control.
void NotifyParent(Window control, uint16_t code);
// What the dialog manager does with a control's Tab, Enter and Escape characters when the
// control sits in one of its dialogs: Tab (Shift+Tab) the next (previous) tab stop, Enter the
// default button, Escape IDCANCEL. False when the character is none of those or the parent is
// no such dialog.
bool DialogChar(Window control, WPARAM character);
bool Enabled(Window w);

}  // namespace platform::dialog_detail
