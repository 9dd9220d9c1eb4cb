// The push button, the single-line edit and the label.
#include <algorithm>
#include <string>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/drawing.h"

namespace platform {

namespace {

constexpr char kButtonProp[] = "krt.button";
constexpr char kEditProp[] = "krt.edit";
constexpr char kStaticProp[] = "krt.static";

// ---- Push button ---------------------------------------------------------------------------------

struct ButtonState {
  FontHandle font;
  bool tracking = false;  // the left button went down on us and is still down
  bool pressed = false;   // drawn sunk: tracking with the pointer inside, or space held
  bool focused = false;
};

void NotifyParent(Window w, uint16_t code) {
  int id = static_cast<int>(GetWindowLong(w, GWL_ID));
  SendMessage(GetParent(w), WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), code),
              static_cast<LPARAM>(w.raw()));
}

bool Enabled(Window w) { return !(static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & WS_DISABLED); }

void PaintButton(Window w, ButtonState& st) {
  PaintStruct ps;
  DcHandle dc = BeginPaint(w, &ps);
  if (!dc) return;
  Rect r;
  GetClientRect(w, &r);
  bool isDefault = (static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & 0xF) == BS_DEFPUSHBUTTON;
  dialog_detail::FillSysColor(dc, r, COLOR_BTNFACE);
  Rect face = r;
  if (isDefault || st.focused) {
    dialog_detail::FrameColor(dc, face, RgbColor(0, 0, 0));
    face = dialog_detail::Inset(face, 1);
  }
  if (st.pressed)
    dialog_detail::FrameColor(dc, face, GetSysColor(COLOR_BTNSHADOW));
  else
    dialog_detail::Bevel(dc, face, false);
  int shift = st.pressed ? 1 : 0;
  Rect text{r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
  dialog_detail::DrawTextCentred(dc, st.font, text, GetWindowText(w),
                                 Enabled(w) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_BTNSHADOW));
  if (st.focused) dialog_detail::DottedFrame(dc, dialog_detail::Inset(face, 3));
  EndPaint(w, ps);
}

LRESULT ButtonProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  bool handled = false;
  LRESULT result = 0;
  auto* st = ControlState<ButtonState>(w, m, kButtonProp, &handled, &result);
  if (handled) return result;
  if (!st) return DefWindowProc(w, m, wp, lp);
  if (HandleFontAndErase(w, m, wp, lp, &st->font, &result)) return result;
  switch (m) {
    case WM_PAINT:
      PaintButton(w, *st);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      st->focused = m == WM_SETFOCUS;
      if (!st->focused) st->pressed = st->tracking && st->pressed;
      InvalidateRect(w, nullptr, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!Enabled(w)) return 0;
      SetFocus(w);
      SetCapture(w);
      st->tracking = st->pressed = true;
      InvalidateRect(w, nullptr, false);
      return 0;
    case WM_MOUSEMOVE:
      if (st->tracking) {
        Rect r;
        GetClientRect(w, &r);
        bool inside = dialog_detail::Contains(r, LParamX(lp), LParamY(lp));
        if (inside != st->pressed) {
          st->pressed = inside;
          InvalidateRect(w, nullptr, false);
        }
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      if (!st->tracking) return 0;
      Rect r;
      GetClientRect(w, &r);
      // Judged where the button went up: no move may have come between.
      bool click = m == WM_LBUTTONUP && dialog_detail::Contains(r, LParamX(lp), LParamY(lp));
      st->tracking = st->pressed = false;
      if (m == WM_LBUTTONUP) ReleaseCapture();
      InvalidateRect(w, nullptr, false);
      if (click) NotifyParent(w, BN_CLICKED);
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == static_cast<WPARAM>(VK_RETURN) && Enabled(w)) {
        NotifyParent(w, BN_CLICKED);
        return 0;
      }
      if (wp == static_cast<WPARAM>(VK_SPACE) && Enabled(w)) {
        st->pressed = true;
        InvalidateRect(w, nullptr, false);
      }
      return 0;
    case WM_KEYUP:
      if (wp == static_cast<WPARAM>(VK_SPACE) && st->pressed && !st->tracking) {
        st->pressed = false;
        InvalidateRect(w, nullptr, false);
        NotifyParent(w, BN_CLICKED);
      }
      return 0;
    case BM_CLICK:
      if (Enabled(w)) NotifyParent(w, BN_CLICKED);
      return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

// ---- Single-line edit ------------------------------------------------------------------------------

constexpr size_t kDefaultEditLimit = 32767;
constexpr int kEditMargin = 3;  // between the sunken border and the text

struct EditState {
  FontHandle font;
  size_t anchor = 0, caret = 0;  // the selection runs between them
  size_t limit = kDefaultEditLimit;
  int scroll = 0;  // pixels of text hidden on the left
  bool focused = false;
};

size_t SelStart(const EditState& st) { return std::min(st.anchor, st.caret); }
size_t SelEnd(const EditState& st) { return std::max(st.anchor, st.caret); }

void ClampSelection(EditState& st, size_t length) {
  st.anchor = std::min(st.anchor, length);
  st.caret = std::min(st.caret, length);
}

int TextWidth(FontHandle font, std::string_view text) {
  return dialog_detail::MeasureText(font, text).cx;
}

// The caret position nearest to x (client coordinates).
size_t PositionAt(const EditState& st, const std::string& text, int x) {
  int target = x - kEditMargin - 2 + st.scroll;
  size_t best = 0;
  int bestDistance = std::abs(target);
  for (size_t i = 1; i <= text.size(); ++i) {
    int d = std::abs(TextWidth(st.font, std::string_view(text).substr(0, i)) - target);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

void KeepCaretVisible(Window w, EditState& st, const std::string& text) {
  Rect r;
  GetClientRect(w, &r);
  int visible = std::max(1, r.right - r.left - 2 * (kEditMargin + 2));
  int caretX = TextWidth(st.font, std::string_view(text).substr(0, st.caret));
  if (caretX - st.scroll > visible) st.scroll = caretX - visible;
  if (caretX < st.scroll) st.scroll = std::max(0, caretX - visible / 3);
  if (TextWidth(st.font, text) - st.scroll < visible) st.scroll = std::max(0, TextWidth(st.font, text) - visible);
}

void Changed(Window w, EditState& st, const std::string& text, bool notify) {
  SetWindowText(w, text);
  KeepCaretVisible(w, st, text);
  InvalidateRect(w, nullptr, false);
  if (notify) NotifyParent(w, EN_CHANGE);
}

void ReplaceSelection(Window w, EditState& st, std::string_view with) {
  std::string text = GetWindowText(w);
  ClampSelection(st, text.size());
  size_t start = SelStart(st), end = SelEnd(st);
  size_t room = st.limit > text.size() - (end - start) ? st.limit - (text.size() - (end - start)) : 0;
  if (with.size() > room) with = with.substr(0, room);
  if (start == end && with.empty()) return;
  text.replace(start, end - start, with);
  st.anchor = st.caret = start + with.size();
  Changed(w, st, text, true);
}

void MoveCaret(Window w, EditState& st, size_t to, bool extend) {
  st.caret = to;
  if (!extend) st.anchor = to;
  KeepCaretVisible(w, st, GetWindowText(w));
  InvalidateRect(w, nullptr, false);
}

void PaintEdit(Window w, EditState& st) {
  PaintStruct ps;
  DcHandle dc = BeginPaint(w, &ps);
  if (!dc) return;
  std::string text = GetWindowText(w);
  ClampSelection(st, text.size());
  Rect r;
  GetClientRect(w, &r);
  dialog_detail::FillSysColor(dc, r, COLOR_WINDOW);
  dialog_detail::Bevel(dc, r, true);
  Rect inner = dialog_detail::Inset(r, 2);
  int saved = SaveDC(dc);
  IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  FontHandle old = SelectObject(dc, dialog_detail::FontOrDefault(st.font));
  TextMetrics tm;
  GetTextMetrics(dc, &tm);
  int x0 = inner.left + kEditMargin - st.scroll;
  int y = inner.top + std::max(0, (inner.bottom - inner.top - tm.height) / 2);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, Enabled(w) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_BTNSHADOW));
  TextOut(dc, x0, y, text);
  size_t start = SelStart(st), end = SelEnd(st);
  if (st.focused && start < end) {
    int sx = x0 + TextWidth(st.font, std::string_view(text).substr(0, start));
    int ex = x0 + TextWidth(st.font, std::string_view(text).substr(0, end));
    Rect sel{sx, y, ex, y + tm.height};
    dialog_detail::FillSysColor(dc, sel, COLOR_HIGHLIGHT);
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOut(dc, sx, y, std::string_view(text).substr(start, end - start));
  }
  if (st.focused) {
    int cx = x0 + TextWidth(st.font, std::string_view(text).substr(0, st.caret));
    Rect caret{cx, y, cx + 1, y + tm.height};
    dialog_detail::FillSysColor(dc, caret, COLOR_WINDOWTEXT);
  }
  SelectObject(dc, old);
  RestoreDC(dc, saved);
  EndPaint(w, ps);
}

LRESULT EditKey(Window w, EditState& st, WPARAM key) {
  std::string text = GetWindowText(w);
  ClampSelection(st, text.size());
  bool shift = GetKeyState(VK_SHIFT) < 0;
  switch (static_cast<int>(key)) {
    case VK_LEFT:
      if (!shift && SelStart(st) != SelEnd(st))
        MoveCaret(w, st, SelStart(st), false);
      else
        MoveCaret(w, st, st.caret > 0 ? st.caret - 1 : 0, shift);
      return 0;
    case VK_RIGHT:
      if (!shift && SelStart(st) != SelEnd(st))
        MoveCaret(w, st, SelEnd(st), false);
      else
        MoveCaret(w, st, std::min(st.caret + 1, text.size()), shift);
      return 0;
    case VK_HOME:
      MoveCaret(w, st, 0, shift);
      return 0;
    case VK_END:
      MoveCaret(w, st, text.size(), shift);
      return 0;
    case VK_DELETE:
      if (SelStart(st) == SelEnd(st) && st.caret < text.size()) st.caret++;
      ReplaceSelection(w, st, "");
      return 0;
  }
  return 0;
}

LRESULT EditChar(Window w, EditState& st, WPARAM ch) {
  if (!Enabled(w)) return 0;
  if (ch == 0x01) {  // Ctrl+A
    st.anchor = 0;
    st.caret = GetWindowText(w).size();
    InvalidateRect(w, nullptr, false);
    return 0;
  }
  if (ch == static_cast<WPARAM>(VK_BACK)) {
    if (SelStart(st) == SelEnd(st) && st.caret > 0) {
      ClampSelection(st, GetWindowText(w).size());
      st.caret--;
    }
    ReplaceSelection(w, st, "");
    return 0;
  }
  // The text is Windows-1252 bytes: controls and what lies beyond one byte are not typed.
  if (ch < 0x20 || ch == 0x7F || ch > 0xFF) return 0;
  char c = static_cast<char>(ch);
  ReplaceSelection(w, st, std::string_view(&c, 1));
  return 0;
}

LRESULT EditProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  bool handled = false;
  LRESULT result = 0;
  auto* st = ControlState<EditState>(w, m, kEditProp, &handled, &result);
  if (handled) return result;
  if (!st) return DefWindowProc(w, m, wp, lp);
  if (HandleFontAndErase(w, m, wp, lp, &st->font, &result)) return result;
  switch (m) {
    case WM_CREATE:
      st->anchor = st->caret = GetWindowText(w).size();
      return 0;
    case WM_PAINT:
      PaintEdit(w, *st);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      st->focused = m == WM_SETFOCUS;
      InvalidateRect(w, nullptr, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!Enabled(w)) return 0;
      SetFocus(w);
      std::string text = GetWindowText(w);
      size_t at = PositionAt(*st, text, LParamX(lp));
      if (m == WM_LBUTTONDBLCLK) {
        st->anchor = 0;
        at = text.size();
      }
      MoveCaret(w, *st, at, m == WM_LBUTTONDBLCLK || (wp & MK_SHIFT));
      return 0;
    }
    case WM_KEYDOWN:
      return EditKey(w, *st, wp);
    case WM_CHAR:
      return EditChar(w, *st, wp);
    case EM_GETSEL: {
      ClampSelection(*st, GetWindowText(w).size());
      return static_cast<LRESULT>(MakeWParam(static_cast<uint16_t>(SelStart(*st)),
                                             static_cast<uint16_t>(SelEnd(*st))));
    }
    case EM_SETSEL: {
      size_t length = GetWindowText(w).size();
      size_t start = std::min(static_cast<size_t>(wp), length);
      size_t end = lp < 0 ? length : std::min(static_cast<size_t>(lp), length);
      st->anchor = start;
      st->caret = end;
      KeepCaretVisible(w, *st, GetWindowText(w));
      InvalidateRect(w, nullptr, false);
      return 0;
    }
    case EM_LIMITTEXT:
      st->limit = wp == 0 ? kDefaultEditLimit : static_cast<size_t>(wp);
      return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

// ---- Label -------------------------------------------------------------------------------------

struct StaticState {
  FontHandle font;
};

LRESULT StaticProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  bool handled = false;
  LRESULT result = 0;
  auto* st = ControlState<StaticState>(w, m, kStaticProp, &handled, &result);
  if (handled) return result;
  if (!st) return DefWindowProc(w, m, wp, lp);
  if (HandleFontAndErase(w, m, wp, lp, &st->font, &result)) return result;
  if (m != WM_PAINT) return DefWindowProc(w, m, wp, lp);
  PaintStruct ps;
  if (DcHandle dc = BeginPaint(w, &ps)) {
    Rect r;
    GetClientRect(w, &r);
    dialog_detail::FillSysColor(dc, r, COLOR_BTNFACE);
    dialog_detail::DrawTextAt(dc, st->font, 0, 0, GetWindowText(w), GetSysColor(COLOR_BTNTEXT));
    EndPaint(w, ps);
  }
  return 0;
}

}  // namespace

bool RegisterClassOnce(const char* className, WindowProc proc, uint32_t cursorId, uint32_t background) {
  WindowClass probe;
  if (GetWindowClassInfo(className, &probe)) return true;
  WindowClass c;
  c.className = className;
  c.proc = proc;
  c.style = CS_DBLCLKS;
  c.cursor = LoadCursor(cursorId);
  c.background = background;
  return RegisterWindowClass(c) != 0;
}

bool HandleFontAndErase(Window w, uint32_t message, WPARAM wParam, LPARAM lParam, FontHandle* font,
                        LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_SETFONT:
      *font = FontHandle(static_cast<uint32_t>(wParam));
      if (lParam) InvalidateRect(w, nullptr, false);
      return true;
    case WM_GETFONT:
      *result = static_cast<LRESULT>(font->raw());
      return true;
  }
  return false;
}

bool RegisterDialogControls() {
  return RegisterClassOnce(kButtonClass, ButtonProc, IDC_ARROW) && RegisterClassOnce(kEditClass, EditProc, IDC_IBEAM) &&
         RegisterClassOnce(kStaticClass, StaticProc, IDC_ARROW);
}

bool SetEditText(Window edit, std::string_view text) {
  auto* st = static_cast<EditState*>(GetProp(edit, kEditProp));
  if (!st) return false;
  std::string value(text.substr(0, std::min(text.size(), st->limit)));
  st->anchor = st->caret = value.size();
  Changed(edit, *st, value, false);
  return true;
}

}  // namespace platform
