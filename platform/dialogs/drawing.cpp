#include "platform/dialogs/drawing.h"

#include "platform/window/window.h"

namespace platform::dialog_detail {

FontHandle FontOrDefault(FontHandle font) {
  return IsValidObject(font) ? font : FontHandle::From(GetStockObject(DEFAULT_GUI_FONT));
}

Size MeasureText(FontHandle font, std::string_view text) {
  Size size;
  DcHandle dc = CreateCompatibleDC(DcHandle());
  if (!dc) return size;
  FontHandle old = SelectObject(dc, FontOrDefault(font));
  GetTextExtentPoint(dc, text, &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size;
}

void FillColor(DcHandle dc, const Rect& r, ColorRef color) {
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

void DrawTextCentred(DcHandle dc, FontHandle font, const Rect& r, std::string_view text, ColorRef color) {
  Size size = MeasureText(font, text);
  DrawTextAt(dc, font, r.left + (r.right - r.left - size.cx) / 2, r.top + (r.bottom - r.top - size.cy) / 2,
             text, color);
}

}  // namespace platform::dialog_detail
