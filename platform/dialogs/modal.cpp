// Modal dialogs drawn with the controls: the frame they share and the message box; the responders
// of the common dialogs.
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/drawing.h"

namespace platform {

namespace {

// Runs modal windows whose state is a DrawnDialog on the stack of the function that opens them.
// Its address travels as the creation parameter into a window property, where FrameProc finds it
// and passes messages on to the callbacks. The message box, the popup menu and the template dialog
// create the window first, then fill in the callbacks, then normally enter RunDrawnDialog, which
// pumps messages until `done` is set or the window is gone. Ending a dialog just records a result;
// the function that opened it destroys the window. Responders, kept under one lock, can answer a
// dialog in the user's place.
constexpr char kFrameClass[] = "KrtDrawnDialog";
constexpr char kFrameProp[] = "krt.dialog";
constexpr int kButtonWidth = 75, kButtonHeight = 23, kGap = 8, kMargin = 12;
// A drawn dialog's frame: a caption, no border (see the window layer's frame widths).
constexpr uint32_t kFrameStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// One open drawn dialog: its controls in tab order and what it does with them.
struct DrawnDialog {
  // Assigned once CreateWindowEx has returned, so it is still empty while the creation messages
  // run.
  Window window;
  std::vector<Window> tabOrder;
  // The ids that Enter and Escape send as a button click; closing the frame uses cancelId too. The
  // popup menu sets both to 0.
  int defaultId = IDOK, cancelId = IDCANCEL;
  // Called after the background is filled. The callbacks capture locals of the opening function by
  // reference, so they must not outlive that call.
  std::function<void(DcHandle dc, const Rect& client)> paint;
  // A control's notification; returns true when the dialog is to end with that id.
  std::function<bool(int id, uint16_t code)> command;
  // Position in client coordinates; `twice` is true for a double click.
  std::function<void(int x, int y, bool twice)> click;
  // Keys the dialog itself takes before its controls; true when taken.
  std::function<bool(int key)> key;
  // A button pressed on any other window ends it with nothing chosen (a popup menu); otherwise
  // such input is dropped.
  bool endOnOutsideClick = false;
  // Once the window is shown.
  std::function<void()> shown;
  // Counts only when `done` is set; a loop that ends any other way returns 0.
  int result = 0;
  bool done = false;
};

// True for the ancestor itself as well as for windows below it. A null window gives false, and the
// walk stops after 64 levels so that a bad parent chain cannot hang it.
bool IsWithin(Window w, Window ancestor) {
  for (int depth = 0; w && depth < 64; ++depth, w = GetParent(w))
    if (w == ancestor) return true;
  return false;
}

// Leaves the window standing: the loop sees `done` after the current message has been handled and
// destroys it then. A second call before that replaces the first result.
void EndDialog(DrawnDialog& d, int id) {
  d.result = id;
  d.done = true;
}

LRESULT FrameProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  // The property must be in place before the later messages arrive, since they look the dialog up
  // through it. Returning nonzero lets the creation go on.
  if (m == WM_NCCREATE) {
    SetProp(w, kFrameProp, reinterpret_cast<CreateStruct*>(lp)->param);
    return 1;
  }
  auto* d = static_cast<DrawnDialog*>(GetProp(w, kFrameProp));
  if (!d) return DefWindowProc(w, m, wp, lp);
  switch (m) {
    // The DrawnDialog goes away with its function's stack frame, so the window's link to it is cut
    // here.
    case WM_NCDESTROY:
      RemoveProp(w, kFrameProp);
      return 0;
    // Claims the erase as done, because WM_PAINT fills the whole client area itself; erasing first
    // would only add flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PaintStruct ps;
      if (DcHandle dc = BeginPaint(w, &ps)) {
        Rect client;
        GetClientRect(w, &client);
        dialog_detail::FillSysColor(dc, client, COLOR_BTNFACE);
        if (d->paint) d->paint(dc, client);
        EndPaint(w, ps);
      }
      return 0;
    }
    case WM_COMMAND: {
      int id = LowWord(wp);
      uint16_t code = HighWord(wp);
      // The callback decides whether the id ends the dialog; without a callback the command is
      // ignored.
      if (d->command && d->command(id, code)) EndDialog(*d, id);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (d->click) d->click(LParamX(lp), LParamY(lp), m == WM_LBUTTONDBLCLK);
      return 0;
    case WM_CLOSE:
      // Closing takes the same route as a click on the cancel button, so a callback that returns
      // false keeps the window open.
      if (d->command && d->command(d->cancelId, BN_CLICKED)) EndDialog(*d, d->cancelId);
      return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

bool RegisterFrameClass() {
  return RegisterDialogControls() && RegisterClassOnce(kFrameClass, FrameProc, IDC_ARROW);
}

// A top-level window of the given client size, centred over its owner (or the screen).
Window CreateFrame(DrawnDialog& d, Window owner, std::string_view caption, int clientW, int clientH) {
  if (!RegisterFrameClass()) return Window();
  // The frame has no border, so the caption is all that is added to the client size.
  int width = clientW, height = clientH + GetSystemMetrics(SM_CYCAPTION);
  Rect over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner) GetWindowRect(owner, &over);
  // With an owner from 100 to 500 and a width of 200, x is 100 + (400 - 200) / 2 = 200. A dialog
  // wider than its owner gets a negative offset, and the creation below holds x and y at 0 or
  // more.
  int x = over.left + (over.right - over.left - width) / 2;
  int y = over.top + (over.bottom - over.top - height) / 2;
  d.window = CreateWindowEx(0, kFrameClass, caption, kFrameStyle, std::max(x, 0), std::max(y, 0), width,
                            height, owner, Menu(), &d);
  return d.window;
}

// The order of the calls is the tab order. The rectangle is in the frame's client coordinates, so
// the frame must exist first. A control that could not be created is left out, and the caller gets
// the empty handle.
Window AddControl(DrawnDialog& d, const char* cls, std::string_view text, uint32_t style, const Rect& r, int id) {
  Window c = CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, d.window, Menu(), nullptr, id);
  if (c) d.tabOrder.push_back(c);
  return c;
}

// What the dialog manager does with the keys of a dialog: Enter chooses the default button,
// Escape cancels, Tab moves the focus along the controls.
bool DialogKey(DrawnDialog& d, const Message& msg) {
  // Returning true means the key is used up and the loop does not dispatch it.
  if (msg.message != WM_KEYDOWN || !IsWithin(msg.window, d.window)) return false;
  int key = static_cast<int>(msg.wParam);
  if (d.key && d.key(key)) return true;
  if (key == VK_RETURN || key == VK_ESCAPE) {
    int id = key == VK_RETURN ? d.defaultId : d.cancelId;
    // Goes through WM_COMMAND rather than ending the dialog directly, so a key and a click on the
    // button meet the same callback.
    SendMessage(d.window, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), BN_CLICKED), 0);
    return true;
  }
  if (key == VK_TAB && !d.tabOrder.empty()) {
    auto at = std::find(d.tabOrder.begin(), d.tabOrder.end(), GetFocus());
    // Focus outside the list counts as index 0, so Tab then goes to the second control and
    // Shift+Tab to the last.
    size_t i = at == d.tabOrder.end() ? 0 : static_cast<size_t>(at - d.tabOrder.begin());
    size_t n = d.tabOrder.size();
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 3
    // controls, Shift+Tab from 0 gives (0 + 3 - 1) % 3 = 2.
    size_t next = GetKeyState(VK_SHIFT) < 0 ? (i + n - 1) % n : (i + 1) % n;
    SetFocus(d.tabOrder[next]);
    return true;
  }
  return false;
}

// A press on a menu bar is input too: a modal dialog keeps its owner's bar from opening.
bool IsInput(uint32_t m) {
  return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_NCLBUTTONDOWN;
}

// Needs a created window with its callbacks set. Destroys the window before returning, and gives
// back the chosen id, or 0 when the dialog was cancelled from outside or the program is quitting.
int RunDrawnDialog(DrawnDialog& d, Window owner, Window focus) {
  // Read before the dialog takes the focus, so that it can be handed back at the end.
  Window before = GetFocus();
  ShowWindow(d.window, SW_SHOW);
  SetFocus(focus ? focus : d.window);
  if (d.shown) d.shown();
  Message msg;
  bool quit = false;
  // A dialog destroyed from outside (with its owner, say) ends as cancelled.
  while (!d.done && IsWindow(d.window)) {
    // Zero means WM_QUIT, and msg.wParam then holds the exit code that is posted again below.
    if (!GetMessage(&msg, Window(), 0, 0)) {
      quit = true;
      break;
    }
    // Modal: input meant for any window but this dialog's is dropped.
    if (IsInput(msg.message) && !IsWithin(msg.window, d.window)) {
      const bool press = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                         msg.message == WM_MBUTTONDOWN || msg.message == WM_NCLBUTTONDOWN;
      // The press is dropped even when it ends the menu, so it does not also act on the window
      // under it.
      if (press && d.endOnOutsideClick) EndDialog(d, 0);
      continue;
    }
    if (DialogKey(d, msg)) continue;
    DispatchMessage(msg);
  }
  // Done while `d` is still alive, because destroying the window sends messages that reach
  // FrameProc.
  if (IsWindow(d.window)) DestroyWindow(d.window);
  // The window that had the focus may have been destroyed while the dialog ran, hence the test and
  // the fall back to the owner.
  if (IsWindow(before))
    SetFocus(before);
  else if (IsWindow(owner))
    SetFocus(owner);
  if (!d.done) d.result = 0;
  if (quit) {
    // This loop has swallowed the quit message; posting it again lets the loops outside this one
    // end too.
    PostQuitMessage(static_cast<int>(msg.wParam));
    return 0;
  }
  return d.result;
}

// Empty lines are kept: "a\n\nb" gives "a", "" and "b". Empty text gives one empty line, so a
// message box has at least one line of height.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

struct ButtonChoice {
  int id;
  const char* caption;
};

// Order matters: the message box makes the first button the default and the last one the answer to
// Escape. An unknown type gives an empty list, and the box is then not shown.
std::vector<ButtonChoice> ButtonsOf(uint32_t type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK: return {{IDOK, "OK"}};
    case MB_OKCANCEL: return {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
    case MB_YESNO: return {{IDYES, "Yes"}, {IDNO, "No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
  }
  return {};
}

// ---- Responders -------------------------------------------------------------------------

std::mutex gResponderLock;
// Both responders are guarded by gResponderLock; an empty one means that none is set.
OpenFileResponder gOpenFileResponder;
DialogResponder gDialogResponder;

// Matches the whole name, ignoring the case of ASCII letters. Instead of recursing it remembers
// the last star and, on a mismatch, lets that star take one more character. For "ab.cpp" against
// "*.cpp" the star first takes nothing, then "a", then "ab", after which ".cpp" matches to the
// end.
bool MatchFrom(std::string_view name, std::string_view pattern) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star starts out matching nothing; starN marks where the text after it is tried.
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the name is used up, whatever is left of the pattern may be stars only.
  return p == pattern.size();
}

}  // namespace

int ShowDrawnMessageBox(const MessageBoxRequest& request) {
  std::vector<ButtonChoice> buttons = ButtonsOf(request.type);
  if (buttons.empty()) return 0;
  std::vector<std::string> lines = Lines(request.text);
  int textW = 0, lineH = dialog_detail::MeasureText(FontHandle(), "Ag").cy;
  for (const std::string& line : lines) textW = std::max(textW, dialog_detail::MeasureText(FontHandle(), line).cx);
  // Each button brings a gap but the last one's is taken off: three buttons need 3 * 83 - 8 = 241
  // pixels.
  int buttonsW = static_cast<int>(buttons.size()) * (kButtonWidth + kGap) - kGap;
  // The extra 8 pixels are split by the paint callback, which starts the text 4 pixels inside the
  // margin.
  int clientW = std::max(textW, buttonsW) + 2 * kMargin + 8;
  int buttonsTop = kMargin + static_cast<int>(lines.size()) * lineH + 2 * kGap;
  int clientH = buttonsTop + kButtonHeight + kMargin;

  DrawnDialog d;
  d.defaultId = buttons.front().id;
  // Escape and the frame's close therefore answer with No in an MB_YESNO box, and with OK in an
  // MB_OK box.
  d.cancelId = buttons.size() == 1 ? buttons.front().id : buttons.back().id;
  if (!CreateFrame(d, request.owner, request.caption, clientW, clientH)) return 0;
  int x = (clientW - buttonsW) / 2;
  Window firstButton;
  for (const ButtonChoice& b : buttons) {
    Window c = AddControl(d, kButtonClass, b.caption, b.id == d.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                          Rect{x, buttonsTop, x + kButtonWidth, buttonsTop + kButtonHeight}, b.id);
    if (!firstButton) firstButton = c;
    x += kButtonWidth + kGap;
  }
  d.paint = [&](DcHandle dc, const Rect&) {
    int y = kMargin;
    for (const std::string& line : lines) {
      dialog_detail::DrawTextAt(dc, FontHandle(), kMargin + 4, y, line, GetSysColor(COLOR_BTNTEXT));
      y += lineH;
    }
  };
  d.command = [&](int id, uint16_t code) {
    // Other notifications carry button ids too; only a click on one of this box's buttons may end
    // it.
    if (code != BN_CLICKED) return false;
    return std::any_of(buttons.begin(), buttons.end(), [&](const ButtonChoice& b) { return b.id == id; });
  };
  return RunDrawnDialog(d, request.owner, firstButton);
}

namespace {

// One item of a drawn menu column: a command, or a sub-menu that opens a column beside it.
struct MenuChoice {
  // Stays 0 for a sub-menu, which is told apart by `sub`.
  uint32_t id = 0;
  Menu sub;
  std::string text;
  std::string label;  // the item's own text, without the sub-menu's mark
};

// One open column: the menu's enabled items, where the column stands in the popup window, and
// which of its sub-menus is open (-1 for none).
struct MenuColumn {
  std::vector<MenuChoice> items;
  int left = 0, top = 0, width = 0;
  int open = -1;
};

// Separators, greyed and disabled items are left out, so a row number in the column is not the
// item's position in the menu.
MenuColumn ColumnOf(Menu menu) {
  constexpr int kSidePadding = 8;
  MenuColumn column;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const auto position = static_cast<uint32_t>(i);
    const uint32_t state = GetMenuState(menu, position, MF_BYPOSITION);
    if (state == kMenuFailed || (state & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED))) continue;
    std::string text = GetMenuString(menu, position, MF_BYPOSITION);
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    if (const Menu sub = GetSubMenu(menu, i)) {
      // A sub-menu without items is skipped. The mark goes into the drawn text only; the label
      // reported to the observer stays plain.
      if (GetMenuItemCount(sub) > 0) column.items.push_back({0, sub, text + "  >", text});
      continue;
    }
    const uint32_t id = GetMenuItemID(menu, i);
    // An id of 0 could not be told from a menu closed with nothing chosen, so such an item is not
    // offered.
    if (id != 0 && id != kMenuFailed) column.items.push_back({id, Menu(), text, text});
  }
  for (const MenuChoice& c : column.items)
    column.width = std::max(column.width, dialog_detail::MeasureText(FontHandle(), c.text).cx);
  // The padding must agree with kSidePadding in ShowDrawnPopupMenu, which insets the text by it.
  column.width += 2 * kSidePadding;
  return column;
}

// Tells the observer where the column's rows stand on the screen.
void ReportColumn(Window popup, const MenuColumn& column, int row) {
  Point origin{0, 0};
  ClientToScreen(popup, &origin);
  ShownMenu shown;
  shown.window = popup;
  for (size_t i = 0; i < column.items.size(); ++i) {
    // With the popup's client area at y 100, a column top of 20 and rows of 20, the item at index
    // 2 starts at 160.
    const int top = origin.y + column.top + static_cast<int>(i) * row;
    shown.items.push_back({column.items[i].id, column.items[i].label,
                           Rect{origin.x + column.left, top, origin.x + column.left + column.width, top + row}});
  }
  ReportMenuShown(shown);
}

}  // namespace

// All open columns share one window, which is resized as sub-menus open. Returns the chosen
// command's id, or 0 for nothing chosen, nothing to show or a failed creation.
uint32_t ShowDrawnPopupMenu(Menu menu, Point screen, Window owner) {
  constexpr int kRowPadding = 4, kSidePadding = 8, kDeepestMenu = 8;
  std::vector<MenuColumn> columns{ColumnOf(menu)};
  if (columns[0].items.empty() || !RegisterFrameClass()) return 0;
  const int row = dialog_detail::MeasureText(FontHandle(), "Ag").cy + kRowPadding;
  // The smallest size that holds every open column, measured from the window's top left corner.
  auto extent = [&] {
    Size s{0, 0};
    for (const MenuColumn& c : columns) {
      s.cx = std::max(s.cx, c.left + c.width);
      s.cy = std::max(s.cy, c.top + row * static_cast<int>(c.items.size()));
    }
    return s;
  };
  DrawnDialog d;
  // Enter and Escape both send id 0, the one id that the command callback below accepts.
  d.defaultId = d.cancelId = 0;
  d.endOnOutsideClick = true;
  const Size first = extent();
  d.window = CreateWindowEx(0, kFrameClass, "", WS_POPUP | WS_BORDER, screen.x, screen.y, first.cx, first.cy, owner,
                            Menu(), &d);
  if (!d.window) return 0;
  d.paint = [&](DcHandle dc, const Rect&) {
    for (const MenuColumn& c : columns) {
      for (size_t i = 0; i < c.items.size(); ++i) {
        const int y = c.top + static_cast<int>(i) * row;
        const bool open = static_cast<int>(i) == c.open;
        if (open) dialog_detail::FillSysColor(dc, Rect{c.left, y, c.left + c.width, y + row}, COLOR_HIGHLIGHT);
        dialog_detail::DrawTextAt(dc, FontHandle(), c.left + kSidePadding, y + kRowPadding / 2, c.items[i].text,
                                  GetSysColor(open ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT));
      }
      // A line down the left of every column but the first keeps the columns apart.
      if (c.left > 0)
        dialog_detail::FillSysColor(
            dc, Rect{c.left, c.top, c.left + 1, c.top + row * static_cast<int>(c.items.size())}, COLOR_BTNTEXT);
    }
  };
  d.click = [&](int x, int y, bool) {
    for (size_t k = 0; k < columns.size(); ++k) {
      MenuColumn& c = columns[k];
      // Rejecting y above the column first matters, since dividing a small negative offset would
      // round to row 0.
      if (x < c.left || x >= c.left + c.width || y < c.top) continue;
      // With rows of 20 and a column top of 40, a click at y 85 gives 45 / 20 = 2, the third row.
      const int at = (y - c.top) / row;
      if (at >= static_cast<int>(c.items.size())) continue;
      const MenuChoice& item = c.items[static_cast<size_t>(at)];
      if (!item.sub) {
        EndDialog(d, static_cast<int>(item.id));
        return;
      }
      // A sub-menu opens beside its item; the columns that were open right of it close.
      columns.resize(k + 1);
      // Shrinking leaves `item` valid, as it lives in column k. The push_back further down may
      // move the columns, so neither `c` nor `item` may be used after it.
      columns[k].open = at;
      MenuColumn next = ColumnOf(item.sub);
      if (next.items.empty() || columns.size() >= kDeepestMenu) return;
      next.left = columns[k].left + columns[k].width;
      // Lines the new column's first row up with the clicked item.
      next.top = columns[k].top + at * row;
      columns.push_back(std::move(next));
      const Size s = extent();
      Rect now;
      GetWindowRect(d.window, &now);
      MoveWindow(d.window, now.left, now.top, s.cx, s.cy, true);
      // The highlight in the older column changes as well, so the whole window is repainted.
      InvalidateRect(d.window, nullptr, true);
      // Comes after the resize so that the observer is told of rows that are already in place.
      ReportColumn(d.window, columns.back(), row);
      return;
    }
  };
  // Escape ends the menu with nothing chosen, and so does a click on any other window.
  d.command = [](int id, uint16_t code) { return id == 0 && code == BN_CLICKED; };
  d.shown = [&] { ReportColumn(d.window, columns.front(), row); };
  // The frame has no controls, so it takes the focus itself; otherwise key messages would go to
  // another window and be dropped.
  return static_cast<uint32_t>(RunDrawnDialog(d, owner, d.window));
}

namespace {

// Pixels of one dialog unit across and down, times 4 and 8: the default font's average
// character width and its height.
Size DialogBaseUnits() {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const Size all = dialog_detail::MeasureText(FontHandle(), kAlphabet);
  // Averages over the 52 letters, with half of 52 added to round: a width of 338 gives 364 / 52 =
  // 7. The lower bound of 1 keeps a failed measurement from shrinking the dialog to nothing.
  return Size{std::max(1, (all.cx + 26) / 52), std::max(1, dialog_detail::MeasureText(FontHandle(), "Ag").cy)};
}

// The template's controls on the frame; false for a kind drawn nowhere here.
bool AddTemplateItems(DrawnDialog& d, const DialogTemplate& t, Window* first_button) {
  const Size base = DialogBaseUnits();
  auto x_px = [&](int x) { return x * base.cx / 4; };
  auto y_px = [&](int y) { return y * base.cy / 8; };
  for (const DialogItem& item : t.items) {
    // Edges are converted rather than widths, so items that touch in the template still touch in
    // pixels. With a base width of 7, an item at 5 with width 5 runs from 35 / 4 = 8 to 70 / 4 =
    // 17.
    const Rect r{x_px(item.x), y_px(item.y), x_px(item.x + item.cx), y_px(item.y + item.cy)};
    switch (item.kind) {
      case DialogItemKind::kLabel:
        // Labels take no focus: they stay out of the tab order.
        CreateWindowEx(0, kStaticClass, item.text, WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                       r.bottom - r.top, d.window, Menu(), nullptr, item.id);
        break;
      case DialogItemKind::kEdit: AddControl(d, kEditClass, item.text, ES_LEFT | ES_AUTOHSCROLL, r, item.id); break;
      case DialogItemKind::kPushButton: {
        // The first push button created becomes the one Enter chooses, and the caller gives it the
        // focus.
        const bool first = !*first_button;
        const Window b = AddControl(d, kButtonClass, item.text, first ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, r, item.id);
        if (first) {
          *first_button = b;
          d.defaultId = item.id;
        }
        break;
      }
      // The controls made so far stay on the frame; the caller destroys it with them.
      default: return false;
    }
  }
  return true;
}

}  // namespace

// Returns the result given to EndDialog, or 0 when there is no procedure, the dialog cannot be
// built or nothing ended it. The user sees the dialog only under X11 with no responder set;
// otherwise its frame is never shown and it is answered by code.
int DialogBoxIndirect(Window owner, const DialogTemplate& dialog, std::string_view caption, WindowProc proc,
                      LPARAM init) {
  if (!proc) return 0;
  DrawnDialog d;
  d.cancelId = IDCANCEL;
  const Size base = DialogBaseUnits();
  if (!CreateFrame(d, owner, caption, dialog.cx * base.cx / 4, dialog.cy * base.cy / 8)) return 0;
  Window first_button;
  if (!AddTemplateItems(d, dialog, &first_button)) {
    DestroyWindow(d.window);
    return 0;
  }
  // The procedure decides what every command does; EndDialog ends the loop.
  d.command = [&](int id, uint16_t code) {
    // Returning false keeps FrameProc from ending the dialog with the control's id.
    proc(d.window, WM_COMMAND, MakeWParam(static_cast<uint16_t>(id), code), 0);
    return false;
  };
  // Sent once the controls exist, so the procedure can fill them in. It may already call EndDialog
  // here, which is why `done` is tested before each later step.
  proc(d.window, WM_INITDIALOG, 0, init);
  DialogResponder responder;
  {
    std::lock_guard<std::mutex> guard(gResponderLock);
    // Copied so that it runs without the lock: a responder may open another dialog or set a new
    // responder, and this mutex cannot be taken twice by one thread.
    responder = gDialogResponder;
  }
  if (!d.done && !responder && CurrentBackend() == Backend::kX11) return RunDrawnDialog(d, owner, first_button);
  if (!d.done && responder) responder(d.window);
  if (!d.done && IsWindow(d.window))
    SendMessage(d.window, WM_COMMAND, MakeWParam(static_cast<uint16_t>(IDCANCEL), BN_CLICKED), 0);
  if (IsWindow(d.window)) DestroyWindow(d.window);
  return d.done ? d.result : 0;
}

namespace dialog_detail {
bool EndTemplateDialog(Window dialog, int result);
}

// Returns false when the window is neither kind of dialog, or its property is already gone. For a
// drawn one it records the result and leaves destroying the window to the function that opened it.
bool EndDialog(Window dialog, int result) {
  if (dialog_detail::EndTemplateDialog(dialog, result)) return true;
  auto* d = static_cast<DrawnDialog*>(GetProp(dialog, kFrameProp));
  if (!d) return false;
  EndDialog(*d, result);
  return true;
}

// An empty responder removes the current one. A dialog that has already taken its copy keeps using
// that copy.
void SetDialogResponder(DialogResponder responder) {
  std::lock_guard<std::mutex> guard(gResponderLock);
  gDialogResponder = std::move(responder);
}

void SetOpenFileResponder(OpenFileResponder responder) {
  std::lock_guard<std::mutex> guard(gResponderLock);
  gOpenFileResponder = std::move(responder);
}

bool GetOpenFileName(OpenFileRequest* request) {
  if (!request) return false;
  OpenFileResponder responder;
  {
    std::lock_guard<std::mutex> guard(gResponderLock);
    responder = gOpenFileResponder;
  }
  // The responder's answer is final; the file dialog is not tried after a refusal.
  if (responder) return responder(request);
  return RunFileDialog(request);
}

bool GetSaveFileName(OpenFileRequest* request) {
  if (!request) return false;
  // Set on the caller's own request, where it stays afterwards; it is how the shared path tells
  // saving from opening.
  request->save = true;
  return GetOpenFileName(request);
}

// Patterns are separated by semicolons and one match is enough. For "x.h" and "*.cpp;*.h" the
// first piece fails and the second, from index 6, matches. Empty pieces are skipped, so an empty
// list matches no name. Spaces count as part of a pattern.
bool MatchesFilePattern(std::string_view name, std::string_view patterns) {
  size_t start = 0;
  for (;;) {
    size_t semi = patterns.find(';', start);
    std::string_view one = patterns.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    if (!one.empty() && MatchFrom(name, one)) return true;
    if (semi == std::string_view::npos) return false;
    start = semi + 1;
  }
}

}  // namespace platform
