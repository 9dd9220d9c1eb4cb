// The push button, the single-line edit and the label.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/drawing.h"

namespace platform {

namespace {

// The names under which each control's state hangs on its window. SetEditText looks up kEditProp
// from outside the window procedure, so both must use the same name.
constexpr char kButtonProp[] = "krt.button";
constexpr char kEditProp[] = "krt.edit";
constexpr char kStaticProp[] = "krt.static";

// ---- Push button ---------------------------------------------------------------------------------

using dialog_detail::Enabled;
using dialog_detail::NotifyParent;

// Read from the window style at each use and not kept in ButtonState, so a change of style takes
// effect at the next message.
uint32_t ButtonType(Window w) { return static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & BS_TYPEMASK; }
// Only the AUTO kinds change their own mark in ClickedSelf; a plain check box or radio button
// keeps its mark until someone sends BM_SETCHECK.
bool IsCheckType(uint32_t t) { return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX; }
bool IsRadioType(uint32_t t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }

// The label, type and enabled flag are not here: they are asked of the window whenever they are
// needed.
struct ButtonState {
  FontHandle font;
  bool tracking = false;  // the left button went down on us and is still down
  bool pressed = false;   // drawn sunk: tracking with the pointer inside, or space held
  bool focused = false;
  bool checked = false;   // check boxes and radio buttons
};

// What a click does before the parent hears of it: automatic boxes toggle, an automatic radio
// button checks itself and clears the others of its group (the run of radio buttons from the
// last WS_GROUP control before it to the next one).
void ClickedSelf(Window w, ButtonState& st) {
  const uint32_t type = ButtonType(w);
  if (type == BS_AUTOCHECKBOX) {
    st.checked = !st.checked;
    InvalidateRect(w, nullptr, false);
  }
  if (type != BS_AUTORADIOBUTTON) return;
  // Only children of the same parent are kept, in enumeration order; that order decides where a
  // group begins and ends.
  std::vector<Window> siblings;
  EnumChildWindows(GetParent(w), [&](Window c) {
    if (GetParent(c) == GetParent(w)) siblings.push_back(c);
    return true;
  });
  auto at = std::find(siblings.begin(), siblings.end(), w);
  if (at == siblings.end()) return;
  // Walks back to the nearest control with WS_GROUP, or to the first sibling if there is none.
  // With A (WS_GROUP), B, C and D (WS_GROUP), a click on C starts at A, clears A and B, checks C
  // and stops at D.
  auto first = at;
  while (first != siblings.begin() && !(static_cast<uint32_t>(GetWindowLong(*first, GWL_STYLE)) & WS_GROUP)) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    // The first control usually bears WS_GROUP itself, so the test skips it; otherwise the run
    // would end before it began.
    if (it != first && (static_cast<uint32_t>(GetWindowLong(*it, GWL_STYLE)) & WS_GROUP)) break;
    if (GetClassName(*it) == kButtonClass && IsRadioType(ButtonType(*it)))
      SendMessage(*it, BM_SETCHECK, *it == w ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// The mark changes before the parent is told, so a parent that asks BM_GETCHECK while handling
// BN_CLICKED gets the new state. The state is not touched after the notification.
void Click(Window w, ButtonState& st) {
  ClickedSelf(w, st);
  NotifyParent(w, BN_CLICKED);
}


// Odd, so that the square has a true centre pixel for FillDisk: 13 / 2 = 6, with six pixels on
// either side.
constexpr int kMarkSize = 13;

// The pixels of the square whose centres lie within radius of its centre pixel, row by row.
void FillDisk(DcHandle dc, const Rect& square, double radius, ColorRef color) {
  const int centre = (square.right - square.left) / 2;
  for (int y = 0; y < square.bottom - square.top; ++y) {
    const double dy = y - centre;
    // By Pythagoras, the square of half the row's width. For radius 2.6, the row through the
    // centre has 6.76, so half = 2 and five pixels; two rows off it has 2.76, so half = 1 and
    // three pixels; three rows off it is negative and the row is skipped.
    const double reach = radius * radius - dy * dy;
    if (reach < 0) continue;
    const int half = static_cast<int>(std::sqrt(reach));
    dialog_detail::FillColor(dc, Rect{square.left + centre - half, square.top + y, square.left + centre + half + 1,
                                      square.top + y + 1},
                             color);
  }
}

void PaintCheckOrRadio(DcHandle dc, Window w, const Rect& r, ButtonState& st, bool radio) {
  dialog_detail::FillSysColor(dc, r, COLOR_BTNFACE);
  // Centres the mark vertically; in a control lower than the mark it starts at the top edge
  // instead of above it.
  const int top = r.top + std::max(0, (r.bottom - r.top - kMarkSize) / 2);
  const Rect box{r.left, top, r.left + kMarkSize, top + kMarkSize};
  const ColorRef ink = Enabled(w) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_BTNSHADOW);
  if (radio) {
    // A round mark: a shadowed ring round a white well, a round dot in it when checked; the
    // corners of its square stay the face colour.
    FillDisk(dc, box, 6.4, GetSysColor(COLOR_BTNSHADOW));
    // One pixel less in radius than the disk beneath, which therefore shows as a ring: 13 pixels
    // across the middle against 11.
    FillDisk(dc, box, 5.4, GetSysColor(COLOR_WINDOW));
    if (st.checked) FillDisk(dc, box, 2.6, ink);
  } else {
    dialog_detail::FillSysColor(dc, box, COLOR_WINDOW);
    dialog_detail::Bevel(dc, box, true);
  }
  if (st.checked && !radio) {
    // A tick of two strokes, three pixels thick.
    for (int i = 0; i < 3; ++i) {
      for (int d = 0; d < 3; ++d) {
        // The short stroke runs down to the right over columns 3 to 5, its top going from row 5 to
        // row 7.
        dialog_detail::FillColor(dc, Rect{box.left + 3 + i, box.top + 5 + i + d, box.left + 4 + i, box.top + 6 + i + d},
                                 ink);
      }
    }
    for (int i = 0; i < 5; ++i) {
      for (int d = 0; d < 3; ++d) {
        // The long stroke takes over at column 6 from the same row 7 and climbs to row 3 at column
        // 10, so the two strokes join without a step.
        dialog_detail::FillColor(
            dc, Rect{box.left + 6 + i, box.top + 7 - i + d, box.left + 7 + i, box.top + 8 - i + d}, ink);
      }
    }
  }
  const int textLeft = box.right + 4;
  const Size size = dialog_detail::MeasureText(st.font, GetWindowText(w));
  const int textTop = r.top + std::max(0, (r.bottom - r.top - size.cy) / 2);
  dialog_detail::DrawTextAt(dc, st.font, textLeft, textTop, GetWindowText(w), ink);
  if (st.focused)
    dialog_detail::DottedFrame(dc, Rect{textLeft - 2, textTop - 1, std::min(r.right, textLeft + size.cx + 2),
                                        std::min(r.bottom, textTop + size.cy + 1)});
}

void PaintGroupBox(DcHandle dc, Window w, const Rect& r, ButtonState& st) {
  dialog_detail::FillSysColor(dc, r, COLOR_BTNFACE);
  const Size size = dialog_detail::MeasureText(st.font, GetWindowText(w));
  // The frame's top edge runs through the middle of the caption: with text 14 high it starts 7
  // below the top of the control.
  const Rect frame{r.left, r.top + size.cy / 2, r.right, r.bottom};
  dialog_detail::FrameColor(dc, frame, GetSysColor(COLOR_BTNSHADOW));
  if (!GetWindowText(w).empty()) {
    // Wipes the frame line behind the caption, with 2 pixels to spare on each side of the text
    // that starts at 8. Without a caption the line stays whole.
    dialog_detail::FillSysColor(dc, Rect{r.left + 6, r.top, r.left + 10 + size.cx, r.top + size.cy}, COLOR_BTNFACE);
    dialog_detail::DrawTextAt(dc, st.font, r.left + 8, r.top, GetWindowText(w), GetSysColor(COLOR_BTNTEXT));
  }
}

void PaintButton(Window w, ButtonState& st) {
  PaintStruct ps;
  DcHandle dc = BeginPaint(w, &ps);
  // Without a device context there is nothing to end; from here on each way out must call
  // EndPaint.
  if (!dc) return;
  Rect r;
  GetClientRect(w, &r);
  const uint32_t type = ButtonType(w);
  if (IsCheckType(type) || IsRadioType(type) || type == BS_GROUPBOX) {
    if (type == BS_GROUPBOX)
      PaintGroupBox(dc, w, r, st);
    else
      PaintCheckOrRadio(dc, w, r, st, IsRadioType(type));
    EndPaint(w, ps);
    return;
  }
  if (type == BS_OWNERDRAW) {
    // The parent does the drawing. The structure lives on this stack and the context ends with
    // EndPaint, so both serve the parent only while SendMessage runs; it must not keep either.
    DrawItemStruct item;
    item.CtlID = static_cast<uint32_t>(GetWindowLong(w, GWL_ID));
    item.itemState = (st.pressed ? ODS_SELECTED : 0) | (st.focused ? ODS_FOCUS : 0) | (Enabled(w) ? 0 : ODS_DISABLED);
    item.hwndItem = w;
    item.hDC = dc;
    item.rcItem = r;
    SendMessage(GetParent(w), WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
    EndPaint(w, ps);
    return;
  }
  bool isDefault = (static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & 0xF) == BS_DEFPUSHBUTTON;
  dialog_detail::FillSysColor(dc, r, COLOR_BTNFACE);
  Rect face = r;
  // The black frame takes the outermost pixel, so the face shrinks by one and the bevel is drawn
  // inside it instead of over it.
  if (isDefault || st.focused) {
    dialog_detail::FrameColor(dc, face, RgbColor(0, 0, 0));
    face = dialog_detail::Inset(face, 1);
  }
  if (st.pressed)
    dialog_detail::FrameColor(dc, face, GetSysColor(COLOR_BTNSHADOW));
  else
    dialog_detail::Bevel(dc, face, false);
  // The label moves one pixel right and down with a sunk face.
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
  // Needs the state, as it stores the font there, and so comes after the check for null.
  if (HandleFontAndErase(w, m, wp, lp, &st->font, &result)) return result;
  switch (m) {
    case WM_PAINT:
      PaintButton(w, *st);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      st->focused = m == WM_SETFOCUS;
      // Losing the focus drops a press made with the space bar, so its later key-up clicks
      // nothing; a press by mouse goes on, for the capture still holds it.
      if (!st->focused) st->pressed = st->tracking && st->pressed;
      InvalidateRect(w, nullptr, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A group box is only a frame, so it takes neither focus nor capture.
      if (!Enabled(w) || ButtonType(w) == BS_GROUPBOX) return 0;
      SetFocus(w);
      // With the capture, moves and the release arrive even when the pointer has left the button,
      // which the tracking below relies on.
      SetCapture(w);
      st->tracking = st->pressed = true;
      InvalidateRect(w, nullptr, false);
      return 0;
    case WM_MOUSEMOVE:
      if (st->tracking) {
        Rect r;
        GetClientRect(w, &r);
        bool inside = dialog_detail::Contains(r, LParamX(lp), LParamY(lp));
        // Repaints only on crossing the edge: the button rises when the pointer is dragged off it
        // and sinks again when it returns, while tracking stays on.
        if (inside != st->pressed) {
          st->pressed = inside;
          InvalidateRect(w, nullptr, false);
        }
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      // Also ends the second pass: if releasing the capture brings WM_CAPTURECHANGED, tracking is
      // already off by then. When the capture is taken away in mid-press, tracking is still on and
      // the press is dropped without a click.
      if (!st->tracking) return 0;
      Rect r;
      GetClientRect(w, &r);
      // Judged where the button went up: no move may have come between.
      bool click = m == WM_LBUTTONUP && dialog_detail::Contains(r, LParamX(lp), LParamY(lp));
      // Cleared before ReleaseCapture and before Click, so whatever the parent does in its handler
      // finds the button up.
      st->tracking = st->pressed = false;
      if (m == WM_LBUTTONUP) ReleaseCapture();
      InvalidateRect(w, nullptr, false);
      if (click) Click(w, *st);
      return 0;
    }
    case WM_CHAR:
      // In a dialog, Enter on a push button pushes it; its other keys are the dialog's.
      if (wp == '\r' && Enabled(w) && DialogOf(GetParent(w)) &&
          (ButtonType(w) == BS_PUSHBUTTON || ButtonType(w) == BS_DEFPUSHBUTTON || ButtonType(w) == BS_OWNERDRAW)) {
        Click(w, *st);
        return 0;
      }
      dialog_detail::DialogChar(w, wp);
      return 0;
    case WM_KEYDOWN:
      // Outside a dialog nobody else handles Enter, so the button reports the click itself; inside
      // one, WM_CHAR deals with it.
      if (wp == static_cast<WPARAM>(VK_RETURN) && Enabled(w) && !DialogOf(GetParent(w))) {
        NotifyParent(w, BN_CLICKED);
        return 0;
      }
      if (wp == static_cast<WPARAM>(VK_SPACE) && Enabled(w)) {
        // Space only sinks the button; the click comes at key-up. Repeated key-downs from a held
        // key therefore do not click again.
        st->pressed = true;
        InvalidateRect(w, nullptr, false);
      }
      return 0;
    case WM_KEYUP:
      // While the mouse is tracking, pressed belongs to it, and letting go of space must not click
      // as well.
      if (wp == static_cast<WPARAM>(VK_SPACE) && st->pressed && !st->tracking) {
        st->pressed = false;
        InvalidateRect(w, nullptr, false);
        Click(w, *st);
      }
      return 0;
    case BM_CLICK:
      if (Enabled(w)) Click(w, *st);
      return 0;
    case BM_GETCHECK:
      return st->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      // Compared first, so setting the same state again causes no repaint; clearing a whole radio
      // group redraws only the buttons that change.
      if (st->checked != (wp == BST_CHECKED)) {
        st->checked = wp == BST_CHECKED;
        InvalidateRect(w, nullptr, false);
      }
      return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

// ---- Single-line edit ------------------------------------------------------------------------------

constexpr size_t kDefaultEditLimit = 32767;
constexpr int kEditMargin = 3;  // between the sunken border and the text

// Holds positions but no text: the text is the window's own and is read afresh each time. It may
// have become shorter since the positions were set, hence the calls to ClampSelection before they
// are used as indexes.
struct EditState {
  FontHandle font;
  size_t anchor = 0, caret = 0;  // the selection runs between them
  size_t limit = kDefaultEditLimit;
  int scroll = 0;  // pixels of text hidden on the left
  bool focused = false;
};

bool IsMultiLine(Window w) { return (static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & ES_MULTILINE) != 0; }

// The start of each line of a multi-line text (lines end at '\n').
std::vector<size_t> LineStarts(std::string_view text) {
  // There is a line even for an empty text, and one after a final newline: "ab\ncd\n" gives 0, 3
  // and 6. Callers count on at least one entry.
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}
size_t LineOf(const std::vector<size_t>& starts, size_t pos) {
  size_t line = 0;
  while (line + 1 < starts.size() && starts[line + 1] <= pos) ++line;
  return line;
}
size_t LineLength(std::string_view text, const std::vector<size_t>& starts, size_t line) {
  // Leaves out the newline, which sits just before the next start; the last line has none and runs
  // to the end of the text.
  const size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : text.size();
  return end - starts[line];
}
// At least 1, because PositionAt divides by it.
int LineHeight(FontHandle font) { return std::max(1, dialog_detail::MeasureText(font, "Ag").cy); }

// The anchor stays where a selection began and the caret moves, so either may be the smaller;
// these two put them in order.
size_t SelStart(const EditState& st) { return std::min(st.anchor, st.caret); }
size_t SelEnd(const EditState& st) { return std::max(st.anchor, st.caret); }

void ClampSelection(EditState& st, size_t length) {
  st.anchor = std::min(st.anchor, length);
  st.caret = std::min(st.caret, length);
}

int TextWidth(FontHandle font, std::string_view text) {
  return dialog_detail::MeasureText(font, text).cx;
}

// The caret position nearest to x within the line (client coordinates).
size_t PositionInLine(const EditState& st, std::string_view line, int x) {
  // Undoes the layout of PaintEdit, where the text starts after 2 pixels of border and the margin,
  // less the scroll. With scroll 20, x = 15 becomes 30 pixels into the text.
  int target = x - kEditMargin - 2 + st.scroll;
  size_t best = 0;
  int bestDistance = std::abs(target);
  for (size_t i = 1; i <= line.size(); ++i) {
    // Measures whole prefixes, each caret position being the width of the text before it. With
    // prefix widths 0, 8 and 16, a target of 11 picks position 1; on a tie the earlier one stays.
    int d = std::abs(TextWidth(st.font, line.substr(0, i)) - target);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

size_t PositionAt(Window w, const EditState& st, const std::string& text, int x, int y) {
  if (!IsMultiLine(w)) return PositionInLine(st, text, x);
  const std::vector<size_t> starts = LineStarts(text);
  const int row = std::max(0, (y - 2 - 1) / LineHeight(st.font));
  const size_t line = std::min(static_cast<size_t>(row), starts.size() - 1);
  return starts[line] + PositionInLine(st, std::string_view(text).substr(starts[line], LineLength(text, starts, line)), x);
}

void KeepCaretVisible(Window w, EditState& st, const std::string& text) {
  // Only the single-line edit scrolls; for a multi-line one scroll stays as it is.
  if (IsMultiLine(w)) return;
  Rect r;
  GetClientRect(w, &r);
  int visible = std::max(1, r.right - r.left - 2 * (kEditMargin + 2));
  int caretX = TextWidth(st.font, std::string_view(text).substr(0, st.caret));
  // Just enough to bring the caret to the right edge: with 90 pixels visible and the caret at 120,
  // scroll becomes 30.
  if (caretX - st.scroll > visible) st.scroll = caretX - visible;
  // Going left, a third of the width is shown before the caret, so that the next steps left need
  // no scroll.
  if (caretX < st.scroll) st.scroll = std::max(0, caretX - visible / 3);
  // After a deletion no empty space is left on the right while text is hidden on the left: a width
  // of 120 with scroll 50 falls back to 30.
  if (TextWidth(st.font, text) - st.scroll < visible) st.scroll = std::max(0, TextWidth(st.font, text) - visible);
}

// The callers set the caret first, since the scroll is worked out from it. EN_CHANGE goes last, so
// a parent that reads the text on hearing it gets the new one.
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
  // Room is what the limit leaves once the selection is gone: limit 10, 9 characters with 2
  // selected, so 3 may come in. The comparison comes first because the sizes are unsigned and
  // would wrap when the text already exceeds the limit.
  size_t room = st.limit > text.size() - (end - start) ? st.limit - (text.size() - (end - start)) : 0;
  if (with.size() > room) with = with.substr(0, room);
  // Nothing to remove and nothing to insert, so the parent hears no EN_CHANGE. A selection is
  // still deleted when no new text fits.
  if (start == end && with.empty()) return;
  text.replace(start, end - start, with);
  st.anchor = st.caret = start + with.size();
  Changed(w, st, text, true);
}

// Extending leaves the anchor alone, so the selection grows or shrinks from there; otherwise both
// ends meet at the new place. The caller keeps the position within the text.
void MoveCaret(Window w, EditState& st, size_t to, bool extend) {
  st.caret = to;
  if (!extend) st.anchor = to;
  KeepCaretVisible(w, st, GetWindowText(w));
  InvalidateRect(w, nullptr, false);
}

// Each line with its part of the selection, and the caret on its line.
void PaintLines(DcHandle dc, Window w, EditState& st, const std::string& text, int x0, int top, int height) {
  const std::vector<size_t> starts = LineStarts(text);
  const size_t selStart = SelStart(st), selEnd = SelEnd(st);
  for (size_t line = 0; line < starts.size(); ++line) {
    const int y = top + static_cast<int>(line) * height;
    const std::string_view row = std::string_view(text).substr(starts[line], LineLength(text, starts, line));
    SetTextColor(dc, Enabled(w) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_BTNSHADOW));
    TextOut(dc, x0, y, row);
    // Cuts the selection to this line. For a row of 2 starting at 3 and a selection from 1 to 4, a
    // = 0 and b = 1; a line outside the selection gets a equal to b and no highlight.
    const size_t a = std::clamp(selStart, starts[line], starts[line] + row.size()) - starts[line];
    const size_t b = std::clamp(selEnd, starts[line], starts[line] + row.size()) - starts[line];
    if (st.focused && a < b) {
      const int sx = x0 + TextWidth(st.font, row.substr(0, a)), ex = x0 + TextWidth(st.font, row.substr(0, b));
      dialog_detail::FillSysColor(dc, Rect{sx, y, ex, y + height}, COLOR_HIGHLIGHT);
      SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      TextOut(dc, sx, y, row.substr(a, b - a));
    }
    // LineOf names a single line, so the caret is drawn once, even where one line's end meets the
    // next one's start.
    if (st.focused && LineOf(starts, st.caret) == line) {
      const int cx = x0 + TextWidth(st.font, row.substr(0, st.caret - starts[line]));
      dialog_detail::FillSysColor(dc, Rect{cx, y, cx + 1, y + height}, COLOR_WINDOWTEXT);
    }
  }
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
  // Saved after the border is drawn and before clipping: scrolled text can then run under neither
  // border, and RestoreDC lifts the clip again.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  // TextOut and GetTextMetrics use the selected font, so it must be in place before either; the
  // old one goes back before the context is restored.
  FontHandle old = SelectObject(dc, dialog_detail::FontOrDefault(st.font));
  TextMetrics tm;
  GetTextMetrics(dc, &tm);
  int x0 = inner.left + kEditMargin - st.scroll;
  SetBkMode(dc, TRANSPARENT);
  if (IsMultiLine(w)) {
    PaintLines(dc, w, st, text, x0, inner.top + 1, tm.height);
    SelectObject(dc, old);
    RestoreDC(dc, saved);
    EndPaint(w, ps);
    return;
  }
  int y = inner.top + std::max(0, (inner.bottom - inner.top - tm.height) / 2);
  // A combo box's field is disabled to pass clicks to its box, yet shows the choice in ink.
  const bool inked = Enabled(w) || GetClassName(GetParent(w)) == kComboBoxClass;
  SetTextColor(dc, inked ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_BTNSHADOW));
  TextOut(dc, x0, y, text);
  size_t start = SelStart(st), end = SelEnd(st);
  if (st.focused && start < end) {
    int sx = x0 + TextWidth(st.font, std::string_view(text).substr(0, start));
    int ex = x0 + TextWidth(st.font, std::string_view(text).substr(0, end));
    Rect sel{sx, y, ex, y + tm.height};
    // The selected part is drawn a second time over the plain text, first its background and then
    // its characters in the highlight colour.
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
      // Without Shift, an arrow first collapses a selection to its end on that side; only the next
      // press moves by a character.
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
    case VK_END:
    case VK_UP:
    case VK_DOWN: {
      if (!IsMultiLine(w)) {
        if (key == static_cast<WPARAM>(VK_HOME) || key == static_cast<WPARAM>(VK_END))
          MoveCaret(w, st, key == static_cast<WPARAM>(VK_HOME) ? 0 : text.size(), shift);
        return 0;
      }
      const std::vector<size_t> starts = LineStarts(text);
      size_t line = LineOf(starts, st.caret);
      // The column is counted in characters and cut to the length of the target line: from column
      // 5, going to a line of 3 puts the caret at 3. It is taken anew at each press, so the
      // shorter column is the one carried on.
      const size_t column = st.caret - starts[line];
      if (key == static_cast<WPARAM>(VK_HOME)) {
        MoveCaret(w, st, starts[line], shift);
      } else if (key == static_cast<WPARAM>(VK_END)) {
        MoveCaret(w, st, starts[line] + LineLength(text, starts, line), shift);
      } else {
        if (key == static_cast<WPARAM>(VK_UP) && line > 0) --line;
        else if (key == static_cast<WPARAM>(VK_DOWN) && line + 1 < starts.size()) ++line;
        MoveCaret(w, st, starts[line] + std::min(column, LineLength(text, starts, line)), shift);
      }
      return 0;
    }
    case VK_DELETE:
      // With no selection, the next character is selected by moving the caret past it while the
      // anchor stays; ReplaceSelection then removes it. At the end of the text nothing is selected
      // and nothing happens.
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
    // A selection is deleted whole; otherwise the step back above has just selected the character
    // before the caret.
    ReplaceSelection(w, st, "");
    return 0;
  }
  // Must come before DialogChar, which would otherwise be offered the Enter. Without ES_WANTRETURN
  // the key goes on to the dialog.
  if (ch == '\r' && IsMultiLine(w) && (static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & ES_WANTRETURN)) {
    ReplaceSelection(w, st, "\n");
    return 0;
  }
  // A character the dialog takes for itself does not enter the text.
  if (dialog_detail::DialogChar(w, ch)) return 0;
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
      // The caret starts behind whatever text the control was created with.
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
      // A combo box's field lies at its box's origin: a click on it is the box's.
      if (GetClassName(GetParent(w)) == kComboBoxClass) return SendMessage(GetParent(w), m, wp, lp);
      if (!Enabled(w)) return 0;
      SetFocus(w);
      std::string text = GetWindowText(w);
      size_t at = PositionAt(w, *st, text, LParamX(lp), LParamY(lp));
      if (m == WM_LBUTTONDBLCLK) {
        // A double click selects the whole text: the anchor goes to the start, the caret to the
        // end, and the move is made as an extension so that the anchor stays.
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
      // A negative end means the end of the text, so 0 and -1 select all. Larger values are cut to
      // the length.
      size_t end = lp < 0 ? length : std::min(static_cast<size_t>(lp), length);
      st->anchor = start;
      st->caret = end;
      KeepCaretVisible(w, *st, GetWindowText(w));
      InvalidateRect(w, nullptr, false);
      return 0;
    }
    case EM_LIMITTEXT:
      // Zero restores the default. The limit applies to what is inserted later; text already there
      // is not shortened.
      st->limit = wp == 0 ? kDefaultEditLimit : static_cast<size_t>(wp);
      return 0;
    case EM_REPLACESEL:
      if (lp) ReplaceSelection(w, *st, reinterpret_cast<const char*>(lp));
      return 0;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(LineStarts(GetWindowText(w)).size());
    case EM_LINEINDEX: {
      const std::string text = GetWindowText(w);
      const std::vector<size_t> starts = LineStarts(text);
      // A negative line asks for the one the caret is on; a line past the last gives -1.
      const size_t line = static_cast<intptr_t>(wp) < 0 ? LineOf(starts, st->caret) : static_cast<size_t>(wp);
      return line < starts.size() ? static_cast<LRESULT>(starts[line]) : -1;
    }
    case EM_LINEFROMCHAR: {
      const std::string text = GetWindowText(w);
      const size_t at = static_cast<intptr_t>(wp) < 0 ? st->caret : std::min(static_cast<size_t>(wp), text.size());
      return static_cast<LRESULT>(LineOf(LineStarts(text), at));
    }
    case EM_LINELENGTH: {
      const std::string text = GetWindowText(w);
      const std::vector<size_t> starts = LineStarts(text);
      const size_t at = static_cast<intptr_t>(wp) < 0 ? st->caret : std::min(static_cast<size_t>(wp), text.size());
      return static_cast<LRESULT>(LineLength(text, starts, LineOf(starts, at)));
    }
    case EM_GETLINE: {
      // The buffer's first word says how many characters it holds; nothing is terminated.
      if (!lp) return 0;
      auto* buffer = reinterpret_cast<char*>(lp);
      uint16_t room = 0;
      // Read before the text is copied, as the copy overwrites the same bytes; memcpy also copes
      // with a buffer that is not aligned for a word.
      std::memcpy(&room, buffer, sizeof room);
      const std::string text = GetWindowText(w);
      const std::vector<size_t> starts = LineStarts(text);
      if (wp >= starts.size()) return 0;
      // The line is cut to the caller's room and comes without its newline; the return value is
      // the only mark of where it ends.
      const size_t n = std::min<size_t>(room, LineLength(text, starts, wp));
      std::memcpy(buffer, text.data() + starts[wp], n);
      return static_cast<LRESULT>(n);
    }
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
    const uint32_t type = static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & SS_TYPEMASK;
    dialog_detail::FillSysColor(dc, r, COLOR_BTNFACE);
    // The frame types draw an outline and no text; other types show their text from the top left
    // corner.
    if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME) {
      const ColorRef frame = type == SS_BLACKFRAME  ? RgbColor(0, 0, 0)
                             : type == SS_GRAYFRAME ? GetSysColor(COLOR_BTNSHADOW)
                                                    : RgbColor(255, 255, 255);
      dialog_detail::FrameColor(dc, r, frame);
    } else {
      dialog_detail::DrawTextAt(dc, st->font, 0, 0, GetWindowText(w), GetSysColor(COLOR_BTNTEXT));
    }
    EndPaint(w, ps);
  }
  return 0;
}

}  // namespace

bool RegisterClassOnce(const char* className, WindowProc proc, uint32_t cursorId, uint32_t background) {
  WindowClass probe;
  // A class that is already there counts as success, so registering the controls again does no
  // harm.
  if (GetWindowClassInfo(className, &probe)) return true;
  WindowClass c;
  c.className = className;
  c.proc = proc;
  // Without this style a window gets no WM_LBUTTONDBLCLK: the edit would lose select-all, while
  // the button treats the second click as another press.
  c.style = CS_DBLCLKS;
  c.cursor = LoadCursor(cursorId);
  c.background = background;
  return RegisterWindowClass(c) != 0;
}

bool HandleFontAndErase(Window w, uint32_t message, WPARAM wParam, LPARAM lParam, FontHandle* font,
                        LRESULT* result) {
  *result = 0;
  // The messages the controls share. True means the caller must return the result at once; false
  // leaves the message to the caller. Erasing is reported as done because the painting code fills
  // the whole client area itself.
  switch (message) {
    case WM_ERASEBKGND:
      *result = 1;
      return true;
    case WM_SETFONT:
      *font = FontHandle(static_cast<uint32_t>(wParam));
      // A nonzero lParam asks for a redraw with the new font; without it, the font shows at the
      // next paint.
      if (lParam) InvalidateRect(w, nullptr, false);
      return true;
    case WM_GETFONT:
      *result = static_cast<LRESULT>(font->raw());
      return true;
  }
  return false;
}

bool RegisterListControls();

bool RegisterDialogControls() {
  // Stops at the first failure and returns false; classes registered before it stay registered.
  return RegisterListControls() && RegisterClassOnce(kButtonClass, ButtonProc, IDC_ARROW) && RegisterClassOnce(kEditClass, EditProc, IDC_IBEAM) &&
         RegisterClassOnce(kStaticClass, StaticProc, IDC_ARROW);
}

bool SetEditText(Window edit, std::string_view text) {
  // Any window without an edit's state is refused here, with its text unchanged.
  auto* st = static_cast<EditState*>(GetProp(edit, kEditProp));
  if (!st) return false;
  std::string value(text.substr(0, std::min(text.size(), st->limit)));
  // Set before Changed, which scrolls to the caret. The parent gets no EN_CHANGE for text set this
  // way, unlike typing or EM_REPLACESEL.
  st->anchor = st->caret = value.size();
  Changed(edit, *st, value, false);
  return true;
}

}  // namespace platform
