/*
 * Measures text, paints filled shapes, edges and text through GDI, and passes control events on to
 * the parent window or dialog. FillColor is the base of the solid drawing: frames and bevels are
 * built from thin rectangles handed to it. Text passes through FontOrDefault both when measured
 * and when drawn, so the sizes match what appears. DrawTextAt puts back the font, mode and colour
 * it changes in the caller's device context. The last functions send WM_COMMAND and give Tab,
 * Enter and Escape their meaning in a dialog.
 */
#include "platform/dialogs/drawing.h"

#include "platform/window/window.h"

namespace platform::dialog_detail {

FontHandle FontOrDefault(FontHandle font) {
  return IsValidObject(font) ? font : FontHandle::From(GetStockObject(DEFAULT_GUI_FONT));
}

Size MeasureText(FontHandle font, std::string_view text) {
  Size size;
  // Measuring needs a device context but no window, so a memory one is made and deleted on each
  // call. If none can be had, the Size goes back as constructed.
  DcHandle dc = CreateCompatibleDC(DcHandle());
  if (!dc) return size;
  FontHandle old = SelectObject(dc, FontOrDefault(font));
  GetTextExtentPoint(dc, text, &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size;
}

void FillColor(DcHandle dc, const Rect& r, ColorRef color) {
  // An empty or inverted rectangle paints nothing, so a caller may pass a zero width, as the
  // progress bar does at its start.
  if (r.right <= r.left || r.bottom <= r.top) return;
  BrushHandle brush = CreateSolidBrush(color);
  FillRect(dc, r, brush);
  DeleteObject(brush);
}

void FillSysColor(DcHandle dc, const Rect& r, int sysColor) { FillColor(dc, r, GetSysColor(sysColor)); }

void FrameColor(DcHandle dc, const Rect& r, ColorRef color) {
  FillColor(dc, Rect{r.left, r.top, r.right, r.top + 1}, color);
  FillColor(dc, Rect{r.left, r.bottom - 1, r.right, r.bottom}, color);
  FillColor(dc, Rect{r.left, r.top, r.left + 1, r.bottom}, color);
  FillColor(dc, Rect{r.right - 1, r.top, r.right, r.bottom}, color);
}

void Bevel(DcHandle dc, const Rect& r, bool sunk) {
  ColorRef light = RgbColor(255, 255, 255), dark = GetSysColor(COLOR_BTNSHADOW), black = RgbColor(0, 0, 0);
  ColorRef faceLight = GetSysColor(COLOR_BTNFACE);
  ColorRef outerTL = sunk ? dark : light, outerBR = sunk ? light : black;
  ColorRef innerTL = sunk ? black : faceLight, innerBR = sunk ? faceLight : dark;
  // The tl lines stop one pixel short, which leaves the top-right and bottom-left corners to br.
  // For a 10 by 10 square at 0,0 the top line covers x 0 to 8 and the right line x 9.
  auto edge = [&](const Rect& e, ColorRef tl, ColorRef br) {
    FillColor(dc, Rect{e.left, e.top, e.right - 1, e.top + 1}, tl);
    FillColor(dc, Rect{e.left, e.top, e.left + 1, e.bottom - 1}, tl);
    FillColor(dc, Rect{e.left, e.bottom - 1, e.right, e.bottom}, br);
    FillColor(dc, Rect{e.right - 1, e.top, e.right, e.bottom}, br);
  };
  edge(r, outerTL, outerBR);
  edge(Inset(r, 1), innerTL, innerBR);
}

void DottedFrame(DcHandle dc, const Rect& r) {
  ColorRef black = RgbColor(0, 0, 0);
  for (int x = r.left; x < r.right; x += 2) {
    SetPixel(dc, x, r.top, black);
    SetPixel(dc, x, r.bottom - 1, black);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    SetPixel(dc, r.left, y, black);
    SetPixel(dc, r.right - 1, y, black);
  }
}

void DrawTextAt(DcHandle dc, FontHandle font, int x, int y, std::string_view text, ColorRef color) {
  FontHandle old = SelectObject(dc, FontOrDefault(font));
  int mode = SetBkMode(dc, TRANSPARENT);
  ColorRef oldColor = SetTextColor(dc, color);
  TextOut(dc, x, y, text);
  SetTextColor(dc, oldColor);
  SetBkMode(dc, mode);
  SelectObject(dc, old);
}

std::string PathThatFits(FontHandle font, std::string_view text, int width) {
  if (MeasureText(font, text).cx <= width) return std::string(text);
  constexpr std::string_view kEllipsis = "...";
  // The longest end that fits, found by halving: the extent grows with the characters kept.
  size_t low = 0, high = text.size();
  while (low < high) {
    // Rounding up makes the loop end: with low 3 and high 4 it tries 4, while rounding down would
    // try 3 again and leave low unchanged.
    const size_t keep = (low + high + 1) / 2;
    const std::string candidate = std::string(kEllipsis) + std::string(text.substr(text.size() - keep));
    if (MeasureText(font, candidate).cx <= width)
      low = keep;
    else
      high = keep - 1;
  }
  std::string_view end = text.substr(text.size() - low);
  const size_t slash = end.find('/');
  // If the kept end is "s/town/a.txt" the result is ".../town/a.txt". With no slash in it the name
  // itself is cut, and when nothing fits "..." is returned even if that is wider than width.
  if (slash != std::string_view::npos) end = end.substr(slash);
  return std::string(kEllipsis) + std::string(end);
}

void DrawTextCentred(DcHandle dc, FontHandle font, const Rect& r, std::string_view text, ColorRef color) {
  Size size = MeasureText(font, text);
  DrawTextAt(dc, font, r.left + (r.right - r.left - size.cx) / 2, r.top + (r.bottom - r.top - size.cy) / 2,
             text, color);
}

}  // namespace platform::dialog_detail

#include "platform/dialogs/dialogs.h"

namespace platform::dialog_detail {

void NotifyParent(Window control, uint16_t code) {
  const int id = static_cast<int>(GetWindowLong(control, GWL_ID));
  SendMessage(GetParent(control), WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), code),
              static_cast<LPARAM>(control.raw()));
}

bool Enabled(Window w) { return !(static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & WS_DISABLED); }

bool DialogChar(Window control, WPARAM character) {
  if (character != '\t' && character != '\r' && character != 0x1B) return false;
  const Window dialog = DialogOf(GetParent(control));
  if (!dialog) return false;
  if (character == '\t') {
    SendMessage(dialog, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
    return true;
  }
  int id = IDCANCEL;
  if (character == '\r') {
    const LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    // A dialog without a default button treats Enter as IDOK.
    id = HighWord(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LowWord(static_cast<uintptr_t>(def)) : IDOK;
  }
  const Window from = GetDlgItem(dialog, id);
  // A disabled button swallows the key: true is returned and no command is sent. If the dialog has
  // no control with this id, the command still goes out, with the empty handle as lParam.
  if (from && !Enabled(from)) return true;
  SendMessage(dialog, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), BN_CLICKED), static_cast<LPARAM>(from.raw()));
  return true;
}

}  // namespace platform::dialog_detail
