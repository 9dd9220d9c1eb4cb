// The list box, the drop-list combo box, the progress bar and the tree view.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/drawing.h"

namespace platform {

namespace {

using dialog_detail::Enabled;
using dialog_detail::NotifyParent;

// Each name doubles as the type tag of the state stored under it: GetControlRowRect and DropProc
// cast the property's pointer on the strength of the name alone. A name must therefore stay tied
// to one state struct.
constexpr char kListProp[] = "krt.listbox";
constexpr char kComboProp[] = "krt.combobox";
constexpr char kProgressProp[] = "krt.progress";
constexpr char kTreeProp[] = "krt.treeview";

// The extra 2 is one pixel above and one below the text, which is why the painters draw text at y
// + 1. Painting, hit testing and GetControlRowRect must all use this same height, or clicks land
// on the wrong row.
int RowHeight(FontHandle font) { return dialog_detail::MeasureText(font, "Ag").cy + 2; }

// ---- List box ----------------------------------------------------------------------------------

struct ListState {
  FontHandle font;
  std::vector<std::string> rows;
  int selected = -1;  // with LBS_EXTENDEDSEL: the caret row
  // Either empty or as long as rows. PaintList indexes it by row number as soon as it is not
  // empty, so code that changes the number of rows has to resize this too.
  std::vector<char> marked;  // LBS_EXTENDEDSEL: which rows are selected
  int anchor = -1;           // where a Shift click's range begins
  int top = 0;  // the first row shown
  int extent = 0;
  bool focused = false;
};

int VisibleRows(Window w, const ListState& st) {
  Rect r;
  GetClientRect(w, &r);
  // The 4 is the two-pixel bevel at top and bottom: a height of 104 with 20-pixel rows gives 5.
  // The minimum of 1 matters to ShowRow, which with 0 would scroll to just past the row it was
  // asked to show.
  return std::max(1, (r.bottom - r.top - 4) / RowHeight(st.font));
}

// Scrolls by the least amount that brings the row into view. With 5 visible rows and top 0, asking
// for row 7 sets top to 3, so rows 3 to 7 show; asking for row 1 next sets top to 1. A negative
// row means no selection and leaves the scroll position alone.
void ShowRow(Window w, ListState& st, int row) {
  if (row < 0) return;
  const int visible = VisibleRows(w, st);
  if (row < st.top) st.top = row;
  if (row >= st.top + visible) st.top = row - visible + 1;
}

void PaintList(Window w, ListState& st) {
  PaintStruct ps;
  DcHandle dc = BeginPaint(w, &ps);
  if (!dc) return;
  Rect r;
  GetClientRect(w, &r);
  dialog_detail::FillSysColor(dc, r, COLOR_WINDOW);
  dialog_detail::Bevel(dc, r, true);
  const Rect inner = dialog_detail::Inset(r, 2);
  const int saved = SaveDC(dc);
  // The last row may be shown only in part, and without the clip its highlight and text would run
  // over the bevel. SaveDC and RestoreDC bracket the clip so that it does not outlast the rows.
  IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
  const int h = RowHeight(st.font);
  for (int i = st.top; i < static_cast<int>(st.rows.size()); ++i) {
    const int y = inner.top + (i - st.top) * h;
    if (y >= inner.bottom) break;
    ColorRef ink = Enabled(w) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_BTNSHADOW);
    // Marks decide the highlight once there are any; before that, and in a single-selection list,
    // the selected row does. The dotted focus frame follows selected in both cases, so in an
    // extended list a row can carry the frame without the highlight.
    const bool shown = st.marked.empty() ? i == st.selected : st.marked[static_cast<size_t>(i)] != 0;
    if (shown) {
      dialog_detail::FillSysColor(dc, Rect{inner.left, y, inner.right, y + h}, COLOR_HIGHLIGHT);
      ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    dialog_detail::DrawTextAt(dc, st.font, inner.left + 2, y + 1, st.rows[static_cast<size_t>(i)], ink);
    if (i == st.selected && st.focused) dialog_detail::DottedFrame(dc, Rect{inner.left, y, inner.right, y + h});
  }
  RestoreDC(dc, saved);
  EndPaint(w, ps);
}

// Folders as "[name]" then files matching the pattern, each sorted without regard to case.
void FillFromDirectory(ListState& st, uint32_t attributes, const char* spec) {
  std::string path = spec ? spec : "*";
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<std::string> folders, files;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The directory itself is left out, but ".." is kept and shows as "[..]" when folders are
      // asked for.
      if (name == "." || name.empty()) continue;
      struct stat info;
      if (::stat((dir + "/" + name).c_str(), &info) != 0) continue;
      // Folders are listed whatever the pattern says; the pattern filters regular files alone.
      // stat follows symbolic links, so a link is listed as the thing it points to, and entries
      // that are neither kind are dropped.
      if (S_ISDIR(info.st_mode)) {
        if (attributes & DDL_DIRECTORY) folders.push_back("[" + name + "]");
      } else if (S_ISREG(info.st_mode) && MatchesFilePattern(name, pattern.empty() ? "*" : pattern)) {
        files.push_back(name);
      }
    }
    ::closedir(d);
  }
  auto byName = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      // tolower is undefined for negative values other than EOF, and plain char may be signed, so
      // bytes go through unsigned char first.
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  // The new rows go after those already in the list, and the sorting covers just the new ones. The
  // caller has to bring marked to the new length, as LB_DIR does.
  st.rows.insert(st.rows.end(), folders.begin(), folders.end());
  st.rows.insert(st.rows.end(), files.begin(), files.end());
}

bool Extended(Window w) { return (static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & LBS_EXTENDEDSEL) != 0; }

// How a click or key sets the selection of an extended list: alone, toggled (Ctrl) or a range
// from the anchor (Shift).
enum class Pick { kOnly, kToggle, kRange };

void Select(Window w, ListState& st, int row, bool notify, Pick pick = Pick::kOnly) {
  // The upper bound is -1 for an empty list, so any row asked for becomes "no selection". This is
  // what lets the Down key pass selected + 1 without checking for the end.
  row = std::clamp(row, -1, static_cast<int>(st.rows.size()) - 1);
  bool changed = row != st.selected;
  if (Extended(w)) {
    std::vector<char> before = st.marked;
    // A plain pick starts from cleared marks, while a toggle puts the earlier ones back. The size
    // check covers marks that were not yet as long as rows, in which case the toggle starts from
    // none.
    st.marked.assign(st.rows.size(), 0);
    if (pick == Pick::kToggle && before.size() == st.rows.size()) st.marked = before;
    // A range leaves the anchor where it is, so successive Shift clicks all stretch from the same
    // row: with anchor 2, clicking 5 marks 2 to 5, and then clicking 0 marks 0 to 2. With no
    // anchor yet, the click falls through to the other branch, marks its own row and becomes the
    // anchor.
    if (pick == Pick::kRange && st.anchor >= 0 && row >= 0) {
      for (int i = std::min(st.anchor, row); i <= std::max(st.anchor, row); ++i) st.marked[static_cast<size_t>(i)] = 1;
    } else if (row >= 0) {
      st.marked[static_cast<size_t>(row)] = pick == Pick::kToggle ? !st.marked[static_cast<size_t>(row)] : 1;
      st.anchor = row;
    }
    // Toggling the caret row changes a mark but not selected, so the marks must be compared as
    // well for the parent to hear of it.
    changed = changed || st.marked != before;
  }
  st.selected = row;
  ShowRow(w, st, row);
  InvalidateRect(w, nullptr, false);
  // The notification comes last, when selected, the marks and the scroll position are settled,
  // because the parent may query the list while handling it.
  if (notify && changed && (static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & LBS_NOTIFY))
    NotifyParent(w, LBN_SELCHANGE);
}

LRESULT ListProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  bool handled = false;
  LRESULT result = 0;
  // ControlState runs first because it supplies the state the rest works on; when it reports a
  // message as handled, its result is final. Messages that arrive with no state get the default
  // treatment.
  auto* st = ControlState<ListState>(w, m, kListProp, &handled, &result);
  if (handled) return result;
  if (!st) return DefWindowProc(w, m, wp, lp);
  if (HandleFontAndErase(w, m, wp, lp, &st->font, &result)) return result;
  // Taken before the switch, so it is the count before the message acts. LB_ADDSTRING can
  // therefore return it as the new row's index, and LB_DELETESTRING returns it less one as the
  // number of rows left.
  const auto count = static_cast<LRESULT>(st->rows.size());
  switch (m) {
    case WM_PAINT: PaintList(w, *st); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      st->focused = m == WM_SETFOCUS;
      InvalidateRect(w, nullptr, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!Enabled(w)) return 0;
      SetFocus(w);
      // The 2 is the bevel above the first row. With top 3 and 20-pixel rows, a click at y 45
      // gives 3 + 43 / 20 = 5.
      const int row = st->top + (LParamY(lp) - 2) / RowHeight(st->font);
      if (row < 0 || row >= count) return 0;
      // Shift wins over Ctrl when both are down, and a double click ignores both and selects its
      // row alone. A list without LBS_EXTENDEDSEL pays no attention to the pick.
      const Pick pick = (wp & MK_SHIFT) ? Pick::kRange : (wp & MK_CONTROL) ? Pick::kToggle : Pick::kOnly;
      Select(w, *st, row, true, m == WM_LBUTTONDBLCLK ? Pick::kOnly : pick);
      if (m == WM_LBUTTONDBLCLK && (static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)) & LBS_NOTIFY))
        NotifyParent(w, LBN_DBLCLK);
      return 0;
    }
    case WM_KEYDOWN:
      // From no selection (-1), both Up and Down land on row 0. Keys use the plain pick, so in an
      // extended list they drop the other marks and move the anchor along.
      if (wp == static_cast<WPARAM>(VK_UP)) Select(w, *st, std::max(0, st->selected - 1), true);
      if (wp == static_cast<WPARAM>(VK_DOWN)) Select(w, *st, st->selected + 1, true);
      if (wp == static_cast<WPARAM>(VK_HOME) && count > 0) Select(w, *st, 0, true);
      if (wp == static_cast<WPARAM>(VK_END) && count > 0) Select(w, *st, static_cast<int>(count) - 1, true);
      return 0;
    case WM_CHAR:
      dialog_detail::DialogChar(w, wp);
      return 0;
    case LB_ADDSTRING:
      st->rows.emplace_back(lp ? reinterpret_cast<const char*>(lp) : "");
      if (!st->marked.empty() || Extended(w)) st->marked.resize(st->rows.size(), 0);
      InvalidateRect(w, nullptr, false);
      return count;
    case LB_DELETESTRING:
      if (wp >= st->rows.size()) return LB_ERR;
      st->rows.erase(st->rows.begin() + static_cast<std::ptrdiff_t>(wp));
      // Erasing the mark with its row keeps the later marks lined up with their texts.
      if (wp < st->marked.size()) st->marked.erase(st->marked.begin() + static_cast<std::ptrdiff_t>(wp));
      if (st->selected >= static_cast<int>(st->rows.size())) st->selected = -1;
      InvalidateRect(w, nullptr, false);
      return count - 1;
    case LB_RESETCONTENT:
      st->rows.clear();
      st->marked.clear();
      st->anchor = -1;
      st->selected = -1;
      st->top = 0;
      InvalidateRect(w, nullptr, false);
      return 0;
    case LB_GETCOUNT: return count;
    case LB_GETCURSEL: return st->selected;
    case LB_SETCURSEL:
      // The signed cast turns a wParam of -1 into "clear the selection", which also returns LB_ERR
      // although it worked. Selecting by message does not notify the parent, unlike a click or a
      // key.
      if (static_cast<intptr_t>(wp) >= count) return LB_ERR;
      Select(w, *st, static_cast<intptr_t>(wp) < 0 ? -1 : static_cast<int>(wp), false);
      return static_cast<intptr_t>(wp) < 0 ? LB_ERR : static_cast<LRESULT>(wp);
    case LB_GETSELCOUNT:
      if (!Extended(w)) return LB_ERR;
      return static_cast<LRESULT>(std::count(st->marked.begin(), st->marked.end(), 1));
    case LB_GETSELITEMS: {
      if (!Extended(w)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lp);
      LRESULT n = 0;
      // wParam is the room in the caller's array, counted in ints. Indices are written in
      // ascending order until it is full, and a null array yields 0.
      for (size_t i = 0; i < st->marked.size() && out && static_cast<WPARAM>(n) < wp; ++i)
        if (st->marked[i]) out[n++] = static_cast<int>(i);
      return n;
    }
    case LB_GETSEL:
      if (wp >= st->rows.size()) return LB_ERR;
      return Extended(w) ? (wp < st->marked.size() && st->marked[wp]) : static_cast<int>(wp) == st->selected;
    case LB_SETSEL: {
      // wParam selects or clears; lParam the row, -1 every row.
      if (!Extended(w)) return LB_ERR;
      // The marks may still be empty here, so they are sized before being written. Setting marks
      // leaves the caret row and the anchor alone and sends no notification.
      st->marked.resize(st->rows.size(), 0);
      const auto row = static_cast<intptr_t>(lp);
      if (row >= count) return LB_ERR;
      for (intptr_t i = row < 0 ? 0 : row; i < (row < 0 ? count : row + 1); ++i) st->marked[static_cast<size_t>(i)] = wp != 0;
      InvalidateRect(w, nullptr, false);
      return 0;
    }
    case LB_GETTEXTLEN:
      return wp < st->rows.size() ? static_cast<LRESULT>(st->rows[wp].size()) : LB_ERR;
    case LB_GETTEXT:
      // The caller's buffer holds LB_GETTEXTLEN + 1 characters.
      if (wp >= st->rows.size()) return LB_ERR;
      if (lp) std::memcpy(reinterpret_cast<char*>(lp), st->rows[wp].c_str(), st->rows[wp].size() + 1);
      return static_cast<LRESULT>(st->rows[wp].size());
    case LB_SETHORIZONTALEXTENT: st->extent = static_cast<int>(wp); return 0;
    case LB_GETHORIZONTALEXTENT: return st->extent;
    case LB_DIR:
      FillFromDirectory(*st, static_cast<uint32_t>(wp), reinterpret_cast<const char*>(lp));
      if (!st->marked.empty() || Extended(w)) st->marked.resize(st->rows.size(), 0);
      InvalidateRect(w, nullptr, false);
      // The result is the index of the last row, counting rows that were there before the call;
      // LB_ERR means the list is empty.
      return st->rows.empty() ? LB_ERR : static_cast<LRESULT>(st->rows.size()) - 1;
  }
  return DefWindowProc(w, m, wp, lp);
}

// ---- Drop-list combo box -----------------------------------------------------------------------

// The closed box shows the selection in a read-only "Edit" child beside its arrow; open, a list
// of its rows hangs below it in a popup, and a click on a row chooses it.
struct ComboState {
  FontHandle font;
  std::vector<std::string> rows;
  // -1 for none, otherwise an index into rows: ShowSelection uses it without a further check.
  int selected = -1;
  Window edit, dropped;
};

constexpr int kArrowWidth = 16;

// The text goes both to the Edit child, which the user sees, and to the combo's own window text,
// so reading the combo's text gives the selected row. With nothing selected both become empty.
void ShowSelection(Window w, ComboState& st) {
  const std::string text = st.selected >= 0 ? st.rows[static_cast<size_t>(st.selected)] : "";
  SetEditText(st.edit, text);
  SetWindowText(w, text);
  InvalidateRect(w, nullptr, false);
}

void CloseDrop(ComboState& st) {
  if (st.dropped) DestroyWindow(st.dropped);
  st.dropped = Window();
}

constexpr char kDropClass[] = "KrtComboDrop";

LRESULT DropProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  // The popup keeps no rows of its own: it holds the combo's handle in a property and reads the
  // combo's state afresh for each message. Messages for which no state is found get default
  // handling.
  const Window combo(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetProp(w, "krt.combo"))));
  auto* st = static_cast<ComboState*>(GetProp(combo, kComboProp));
  if (!st) return DefWindowProc(w, m, wp, lp);
  switch (m) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PaintStruct ps;
      if (DcHandle dc = BeginPaint(w, &ps)) {
        Rect r;
        GetClientRect(w, &r);
        dialog_detail::FillSysColor(dc, r, COLOR_WINDOW);
        dialog_detail::FrameColor(dc, r, RgbColor(0, 0, 0));
        const int h = RowHeight(st->font);
        for (size_t i = 0; i < st->rows.size(); ++i) {
          // Rows start at 1, just below the one-pixel frame, and the click handler takes off the
          // same 1. With 18-pixel rows a click at y 40 gives 39 / 18 = 2, the third row.
          const int y = 1 + static_cast<int>(i) * h;
          ColorRef ink = GetSysColor(COLOR_WINDOWTEXT);
          if (static_cast<int>(i) == st->selected) {
            dialog_detail::FillSysColor(dc, Rect{1, y, r.right - 1, y + h}, COLOR_HIGHLIGHT);
            ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
          }
          dialog_detail::DrawTextAt(dc, st->font, 3, y + 1, st->rows[i], ink);
        }
        EndPaint(w, ps);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const int row = (LParamY(lp) - 1) / RowHeight(st->font);
      const bool changed = row >= 0 && row < static_cast<int>(st->rows.size()) && row != st->selected;
      if (changed) st->selected = row;
      // CloseDrop destroys the window this procedure is running for, so from here on only combo
      // and its state are used, not w. The new selection is stored and shown before the parent is
      // told, so that a CB_GETCURSEL from its handler sees it. A click on the current row closes
      // the list without a notification.
      CloseDrop(*st);
      ShowSelection(combo, *st);
      SetFocus(combo);
      if (changed) NotifyParent(combo, CBN_SELCHANGE);
      return 0;
    }
  }
  return DefWindowProc(w, m, wp, lp);
}

void OpenDrop(Window w, ComboState& st) {
  // An already open popup is kept, and an empty combo opens nothing.
  if (st.dropped || st.rows.empty()) return;
  if (!RegisterClassOnce(kDropClass, DropProc, IDC_ARROW)) return;
  Rect r;
  GetWindowRect(w, &r);
  // The popup is tall enough for all rows, since it does not scroll; the 2 is its frame at top and
  // bottom. Five rows of 18 pixels make 92. It is a WS_POPUP, so its position is in screen
  // coordinates, taken from the combo's window rectangle.
  const int height = static_cast<int>(st.rows.size()) * RowHeight(st.font) + 2;
  st.dropped = CreateWindowEx(WS_EX_TOOLWINDOW, kDropClass, "", WS_POPUP, r.left, r.bottom, r.right - r.left, height,
                              w, Menu(), nullptr);
  if (!st.dropped) return;
  // DropProc reaches the rows through this property, so it has to be set before the popup is shown
  // and painted. SW_SHOWNA shows the popup without activating it: focus stays with the combo,
  // whose WM_KILLFOCUS closes the list again.
  SetProp(st.dropped, "krt.combo", reinterpret_cast<void*>(static_cast<uintptr_t>(w.raw())));
  ShowWindow(st.dropped, SW_SHOWNA);
}

void PaintCombo(Window w, ComboState&) {
  PaintStruct ps;
  DcHandle dc = BeginPaint(w, &ps);
  if (!dc) return;
  Rect r;
  GetClientRect(w, &r);
  dialog_detail::FillSysColor(dc, r, COLOR_WINDOW);
  dialog_detail::Bevel(dc, r, true);
  const Rect arrow{r.right - 2 - kArrowWidth, r.top + 2, r.right - 2, r.bottom - 2};
  dialog_detail::FillSysColor(dc, arrow, COLOR_BTNFACE);
  dialog_detail::Bevel(dc, arrow, false);
  // The arrow is four one-pixel lines, each two pixels narrower than the one above: 7, 5, 3 and 1
  // wide, centred on cx.
  const int cx = (arrow.left + arrow.right) / 2, cy = (arrow.top + arrow.bottom) / 2 - 1;
  for (int i = 0; i < 4; ++i)
    dialog_detail::FillColor(dc, Rect{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1}, GetSysColor(COLOR_BTNTEXT));
  EndPaint(w, ps);
}

void SelectCombo(Window w, ComboState& st, int row, bool notify) {
  // Clamping works as in the list box: past the end stays on the last row, and an empty combo
  // gives -1. The text is refreshed even when the row is the same, since the rows behind it may
  // have changed.
  row = std::clamp(row, -1, static_cast<int>(st.rows.size()) - 1);
  const bool changed = row != st.selected;
  st.selected = row;
  ShowSelection(w, st);
  if (notify && changed) NotifyParent(w, CBN_SELCHANGE);
}

LRESULT ComboProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  bool handled = false;
  LRESULT result = 0;
  auto* st = ControlState<ComboState>(w, m, kComboProp, &handled, &result);
  if (handled) {
    return result;
  }
  if (!st) return DefWindowProc(w, m, wp, lp);
  // The Edit child draws the selected text, so it needs the font too. It is passed on before
  // HandleFontAndErase, which may finish the message and return.
  if (m == WM_SETFONT && st->edit) SendMessage(st->edit, WM_SETFONT, wp, lp);
  if (HandleFontAndErase(w, m, wp, lp, &st->font, &result)) return result;
  const auto count = static_cast<LRESULT>(st->rows.size());
  switch (m) {
    case WM_CREATE: {
      Rect r;
      GetClientRect(w, &r);
      // The child stops short of the arrow button. WS_DISABLED keeps it from taking clicks or
      // focus, so a click on the text reaches the combo and opens the list like one on the arrow.
      st->edit = CreateWindowEx(0, kEditClass, "", WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0,
                                std::max(1, r.right - kArrowWidth - 2), r.bottom, w, Menu(), nullptr, kComboEditId);
      return 0;
    }
    case WM_DESTROY: CloseDrop(*st); return 0;
    case WM_PAINT: PaintCombo(w, *st); return 0;
    case WM_KILLFOCUS: CloseDrop(*st); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!Enabled(w)) return 0;
      SetFocus(w);
      if (st->dropped)
        CloseDrop(*st);
      else
        OpenDrop(w, *st);
      return 0;
    case WM_KEYDOWN:
      if (wp == static_cast<WPARAM>(VK_UP)) SelectCombo(w, *st, std::max(0, st->selected - 1), true);
      if (wp == static_cast<WPARAM>(VK_DOWN)) SelectCombo(w, *st, st->selected + 1, true);
      return 0;
    case WM_CHAR:
      // Escape closes an open list and goes no further; with the list closed it reaches DialogChar
      // and cancels the dialog.
      if (wp == 0x1B && st->dropped) {
        CloseDrop(*st);
        return 0;
      }
      dialog_detail::DialogChar(w, wp);
      return 0;
    case CB_ADDSTRING:
      st->rows.emplace_back(lp ? reinterpret_cast<const char*>(lp) : "");
      return count;
    case CB_RESETCONTENT:
      st->rows.clear();
      // The rows are cleared first and the selection after, so the displayed text is emptied as
      // well. The parent is not notified.
      SelectCombo(w, *st, -1, false);
      return 0;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return st->selected;
    case CB_SETCURSEL:
      if (static_cast<intptr_t>(wp) >= count) return CB_ERR;
      SelectCombo(w, *st, static_cast<intptr_t>(wp) < 0 ? -1 : static_cast<int>(wp), false);
      return static_cast<intptr_t>(wp) < 0 ? CB_ERR : static_cast<LRESULT>(wp);
    case CB_GETLBTEXTLEN:
      return wp < st->rows.size() ? static_cast<LRESULT>(st->rows[wp].size()) : CB_ERR;
    case CB_GETLBTEXT:
      if (wp >= st->rows.size()) return CB_ERR;
      if (lp) std::memcpy(reinterpret_cast<char*>(lp), st->rows[wp].c_str(), st->rows[wp].size() + 1);
      return static_cast<LRESULT>(st->rows[wp].size());
    case CB_SHOWDROPDOWN:
      if (wp)
        OpenDrop(w, *st);
      else
        CloseDrop(*st);
      return 1;
    case CB_GETDROPPEDSTATE: return st->dropped ? 1 : 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

// ---- Progress bar ------------------------------------------------------------------------------

struct ProgressState {
  FontHandle font;
  int low = 0, high = 100, pos = 0;
};

LRESULT ProgressProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  bool handled = false;
  LRESULT result = 0;
  auto* st = ControlState<ProgressState>(w, m, kProgressProp, &handled, &result);
  if (handled) return result;
  if (!st) return DefWindowProc(w, m, wp, lp);
  if (HandleFontAndErase(w, m, wp, lp, &st->font, &result)) return result;
  switch (m) {
    case WM_PAINT: {
      PaintStruct ps;
      if (DcHandle dc = BeginPaint(w, &ps)) {
        Rect r;
        GetClientRect(w, &r);
        dialog_detail::FillSysColor(dc, r, COLOR_BTNFACE);
        dialog_detail::FrameColor(dc, r, GetSysColor(COLOR_BTNSHADOW));
        const Rect inner = dialog_detail::Inset(r, 1);
        // The minimum of 1 avoids dividing by zero when low equals high; done is 0 then and the
        // bar stays empty. With range 0 to 200, position 50 and an inner width of 100, the bar is
        // 100 * 50 / 200 = 25 pixels wide.
        const long span = std::max(1, st->high - st->low);
        const long done = std::clamp(st->pos - st->low, 0, st->high - st->low);
        const int width = static_cast<int>((inner.right - inner.left) * done / span);
        dialog_detail::FillSysColor(dc, Rect{inner.left, inner.top, inner.left + width, inner.bottom}, COLOR_HIGHLIGHT);
        EndPaint(w, ps);
      }
      return 0;
    }
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      // The old range goes back packed into one value, built before low and high are overwritten.
      // PBM_SETRANGE packs both new ends into lParam as 16-bit words, while PBM_SETRANGE32 gives
      // each its own parameter.
      const LRESULT old = MakeLParam(st->low, st->high);
      st->low = m == PBM_SETRANGE ? LowWord(static_cast<uintptr_t>(lp)) : static_cast<int>(wp);
      st->high = m == PBM_SETRANGE ? HighWord(static_cast<uintptr_t>(lp)) : static_cast<int>(lp);
      InvalidateRect(w, nullptr, false);
      return old;
    }
    case PBM_SETPOS: {
      const int old = st->pos;
      // The position is stored as given, even outside the range; painting does the clamping. A
      // later change of range can thus bring it back into view.
      st->pos = static_cast<int>(wp);
      InvalidateRect(w, nullptr, false);
      return old;
    }
    case PBM_GETPOS: return st->pos;
  }
  return DefWindowProc(w, m, wp, lp);
}

// ---- Tree view ---------------------------------------------------------------------------------

struct TreeNode {
  TreeItem id = 0, parent = 0;
  TreeViewItem item;
  std::vector<TreeItem> children;
  bool expanded = false;
};

struct TreeState {
  FontHandle font;
  // Items are only appended, which keeps an id equal to its place for good. Id 0 is free to mean
  // "none", both for selected and for the parent of a root.
  std::vector<TreeNode> nodes;  // id = index + 1
  std::vector<TreeItem> roots;
  TreeItem selected = 0;
  // Held by pointer, not copied: the image list has to outlive its use by this tree.
  const ImageList* images = nullptr;
  bool focused = false;
};

constexpr int kTreeIndent = 16;

// Returns null for 0 and for unknown ids, which the callers rely on as their check of ids that
// come in by message. The pointer goes into the vector and is invalid once an item is inserted.
TreeNode* Node(TreeState& st, TreeItem id) {
  return id >= 1 && id <= st.nodes.size() && st.nodes[id - 1].id == id ? &st.nodes[id - 1] : nullptr;
}

// The rows shown: each root, and the children of every expanded item below it.
void VisibleItems(TreeState& st, const std::vector<TreeItem>& level, int depth,
                  std::vector<std::pair<TreeItem, int>>* out) {
  for (TreeItem id : level) {
    TreeNode* n = Node(st, id);
    if (!n) continue;
    out->emplace_back(id, depth);
    // Depth first, so children follow their parent directly. Roots A and D, with A expanded over B
    // and C, give (A,0), (B,1), (C,1), (D,0). A collapsed item hides its whole branch, but the
    // items below keep their own expanded flags and reappear as they were.
    if (n->expanded) VisibleItems(st, n->children, depth + 1, out);
  }
}

int TreeRowHeight(const TreeState& st) {
  // An icon taller than the text sets the height, with one pixel to spare on either side.
  return std::max(RowHeight(st.font), st.images ? st.images->cy + 2 : 0);
}

void PaintTree(Window w, TreeState& st) {
  PaintStruct ps;
  DcHandle dc = BeginPaint(w, &ps);
  if (!dc) return;
  Rect r;
  GetClientRect(w, &r);
  dialog_detail::FillSysColor(dc, r, COLOR_WINDOW);
  dialog_detail::Bevel(dc, r, true);
  std::vector<std::pair<TreeItem, int>> rows;
  VisibleItems(st, st.roots, 0, &rows);
  const int h = TreeRowHeight(st);
  for (size_t i = 0; i < rows.size(); ++i) {
    TreeNode* n = Node(st, rows[i].first);
    // Each level shifts the row by 16 pixels, so depth 2 starts at x 36. There is no scroll
    // offset: row i sits at 2 + i * h, which TreeProc and GetControlRowRect repeat.
    int x = 4 + rows[i].second * kTreeIndent;
    const int y = 2 + static_cast<int>(i) * h;
    if (st.images) {
      const int index = n->id == st.selected ? n->item.iSelectedImage : n->item.iImage;
      // An index outside the list draws no icon, yet x still advances by the icon's width, so the
      // texts of one level stay aligned.
      if (index >= 0 && index < static_cast<int>(st.images->images.size())) {
        DcHandle src = CreateCompatibleDC(dc);
        BitmapHandle old = SelectObject(src, st.images->images[static_cast<size_t>(index)]);
        BitBlt(dc, x, y + 1, st.images->cx, st.images->cy, src, 0, 0, SRCCOPY);
        // The bitmap is taken out of the memory context before that is deleted; it belongs to the
        // image list and is used again for other rows.
        SelectObject(src, old);
        DeleteDC(src);
      }
      x += st.images->cx + 2;
    }
    const Size size = dialog_detail::MeasureText(st.font, n->item.text);
    ColorRef ink = GetSysColor(COLOR_WINDOWTEXT);
    if (n->id == st.selected) {
      dialog_detail::FillSysColor(dc, Rect{x, y, x + size.cx + 4, y + h}, COLOR_HIGHLIGHT);
      ink = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    dialog_detail::DrawTextAt(dc, st.font, x + 2, y + 1, n->item.text, ink);
  }
  EndPaint(w, ps);
}

// The new item is read from st.selected, so the selection must be updated before this is called.
// An old id of 0 leaves itemOld as constructed. The structure lives on the stack and SendMessage
// waits for the answer, so the parent must copy what it wants to keep.
void NotifyTree(Window w, int code, TreeState& st, TreeItem oldItem) {
  TreeViewNotify nm;
  nm.hdr.hwndFrom = w;
  nm.hdr.idFrom = static_cast<uintptr_t>(GetWindowLong(w, GWL_ID));
  nm.hdr.code = code;
  if (TreeNode* o = Node(st, oldItem)) nm.itemOld = o->item;
  if (TreeNode* n = Node(st, st.selected)) nm.itemNew = n->item;
  SendMessage(GetParent(w), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

void SelectTreeItem(Window w, TreeState& st, TreeItem id, bool notify) {
  // Choosing the current item again sends nothing, so a double click on it yields NM_DBLCLK
  // without TVN_SELCHANGED. Id 0 is accepted and clears the selection.
  if (id == st.selected) return;
  const TreeItem old = st.selected;
  st.selected = id;
  InvalidateRect(w, nullptr, false);
  if (notify) NotifyTree(w, TVN_SELCHANGED, st, old);
}

// The source's mask says which fields are valid, and the others keep their value in the target.
// The target's mask and hItem are not touched.
void CopyItem(const TreeViewItem& from, TreeViewItem* to) {
  if (from.mask & TVIF_TEXT) to->text = from.text;
  if (from.mask & TVIF_IMAGE) to->iImage = from.iImage;
  if (from.mask & TVIF_SELECTEDIMAGE) to->iSelectedImage = from.iSelectedImage;
  if (from.mask & TVIF_PARAM) to->lParam = from.lParam;
}

LRESULT TreeProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  bool handled = false;
  LRESULT result = 0;
  auto* st = ControlState<TreeState>(w, m, kTreeProp, &handled, &result);
  if (handled) return result;
  if (!st) return DefWindowProc(w, m, wp, lp);
  if (HandleFontAndErase(w, m, wp, lp, &st->font, &result)) return result;
  switch (m) {
    case WM_PAINT: PaintTree(w, *st); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: st->focused = m == WM_SETFOCUS; return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(w);
      std::vector<std::pair<TreeItem, int>> rows;
      // Rows are worked out as in painting, so the click matches what is on screen. Only the
      // height counts: a click beside the text selects the row as well.
      VisibleItems(*st, st->roots, 0, &rows);
      const int row = (LParamY(lp) - 2) / TreeRowHeight(*st);
      if (row < 0 || row >= static_cast<int>(rows.size())) return 0;
      SelectTreeItem(w, *st, rows[static_cast<size_t>(row)].first, true);
      if (m == WM_LBUTTONDBLCLK) NotifyTree(w, NM_DBLCLK, *st, 0);
      return 0;
    }
    case WM_CHAR: dialog_detail::DialogChar(w, wp); return 0;
    case TVM_INSERTITEM: {
      const auto* insert = reinterpret_cast<const TreeViewInsert*>(lp);
      if (!insert) return 0;
      TreeNode node;
      node.id = static_cast<TreeItem>(st->nodes.size() + 1);
      node.parent = insert->hParent == TVI_ROOT ? 0 : insert->hParent;
      TreeNode* parent = Node(*st, node.parent);
      // A parent id that matches no item fails the insert with 0 before anything is changed.
      // TVI_ROOT and 0 both make a root.
      if (node.parent && !parent) return 0;
      CopyItem(insert->item, &node.item);
      // The stored item carries its own id, so the copies sent by NotifyTree tell the parent which
      // item is meant.
      node.item.hItem = node.id;
      (parent ? parent->children : st->roots).push_back(node.id);
      // This may move all nodes in memory and leave parent dangling, which is why the child was
      // linked to its parent first. New items go last among their siblings.
      st->nodes.push_back(std::move(node));
      InvalidateRect(w, nullptr, false);
      return static_cast<LRESULT>(st->nodes.back().id);
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(st->nodes.size());
    case TVM_EXPAND: {
      TreeNode* n = Node(*st, static_cast<TreeItem>(lp));
      if (!n) return 0;
      // A code other than expand or collapse toggles. Collapsing leaves the selection where it is,
      // even on an item that is now hidden.
      n->expanded = wp == TVE_EXPAND ? true : wp == TVE_COLLAPSE ? false : !n->expanded;
      InvalidateRect(w, nullptr, false);
      return 1;
    }
    case TVM_SETIMAGELIST: {
      const LRESULT old = reinterpret_cast<LRESULT>(st->images);
      st->images = reinterpret_cast<const ImageList*>(lp);
      InvalidateRect(w, nullptr, false);
      return old;
    }
    case TVM_GETNEXTITEM: {
      // The caret and the first root do not depend on lParam, so they are answered before the item
      // is looked up.
      if (wp == TVGN_CARET) return st->selected;
      if (wp == TVGN_ROOT) return st->roots.empty() ? 0 : st->roots.front();
      TreeNode* n = Node(*st, static_cast<TreeItem>(lp));
      if (!n) return 0;
      if (wp == TVGN_CHILD) return n->children.empty() ? 0 : n->children.front();
      if (wp == TVGN_NEXT) {
        // A root's parent id is 0, for which Node gives null, and the search then runs through the
        // roots. The last sibling returns 0.
        TreeNode* p = Node(*st, n->parent);
        const std::vector<TreeItem>& level = p ? p->children : st->roots;
        auto at = std::find(level.begin(), level.end(), n->id);
        return at != level.end() && at + 1 != level.end() ? *(at + 1) : 0;
      }
      return 0;
    }
    case TVM_SELECTITEM:
      // A zero lParam clears the selection, while an unknown id is refused. Unlike LB_SETCURSEL
      // and CB_SETCURSEL, this notifies the parent when the selection changes.
      if (lp && !Node(*st, static_cast<TreeItem>(lp))) return 0;
      SelectTreeItem(w, *st, static_cast<TreeItem>(lp), true);
      return 1;
    case TVM_GETITEM: {
      auto* item = reinterpret_cast<TreeViewItem*>(lp);
      TreeNode* n = item ? Node(*st, item->hItem) : nullptr;
      if (!n) return 0;
      TreeViewItem from = n->item;
      // CopyItem obeys the mask of its source, so the caller's mask is put on a copy and just the
      // requested fields are written. The state is not stored in the item but derived from
      // selected and expanded.
      from.mask = item->mask;
      CopyItem(from, item);
      if (item->mask & TVIF_STATE)
        item->state = (n->id == st->selected ? TVIS_SELECTED : 0) | (n->expanded ? TVIS_EXPANDED : 0);
      if (item->mask & TVIF_CHILDREN) item->lParam = item->lParam;
      return 1;
    }
    case TVM_SETITEM: {
      const auto* item = reinterpret_cast<const TreeViewItem*>(lp);
      TreeNode* n = item ? Node(*st, item->hItem) : nullptr;
      if (!n) return 0;
      CopyItem(*item, &n->item);
      InvalidateRect(w, nullptr, false);
      return 1;
    }
  }
  return DefWindowProc(w, m, wp, lp);
}

}  // namespace

// The rectangle is in the control's client coordinates, and the property found tells which kind of
// control it is. False comes back for a row that does not exist and for a window with none of the
// three properties; out is then untouched.
bool GetControlRowRect(Window control, int row, Rect* out) {
  if (!out || row < 0) return false;
  Rect client;
  if (!GetClientRect(control, &client)) return false;
  if (auto* list = static_cast<ListState*>(GetProp(control, kListProp))) {
    if (row >= static_cast<int>(list->rows.size())) return false;
    // Asking about a list box row scrolls it into view, so that the rectangle lies inside the
    // control. With top 3 and 18-pixel rows, row 5 starts at 2 + 2 * 18 = 38.
    ShowRow(control, *list, row);
    InvalidateRect(control, nullptr, false);
    const int h = RowHeight(list->font), top = 2 + (row - list->top) * h;
    *out = Rect{2, top, client.right - 2, top + h};
    return true;
  }
  if (auto* combo = static_cast<ComboState*>(GetProp(control, kComboProp))) {
    if (row >= static_cast<int>(combo->rows.size())) return false;
    // The rows hang below the closed box, so the rectangle lies past the combo's own client area,
    // and it is computed whether or not the list is open. With a client bottom of 24 and 18-pixel
    // rows, row 2 starts at 24 + 1 + 36 = 61.
    const int h = RowHeight(combo->font), top = client.bottom + 1 + row * h;
    *out = Rect{1, top, client.right - 1, top + h};
    return true;
  }
  if (auto* tree = static_cast<TreeState*>(GetProp(control, kTreeProp))) {
    std::vector<std::pair<TreeItem, int>> rows;
    // Here row counts the items currently shown, not ids, so expanding or collapsing an item
    // changes which one a number refers to.
    VisibleItems(*tree, tree->roots, 0, &rows);
    if (row >= static_cast<int>(rows.size())) return false;
    const int h = TreeRowHeight(*tree), top = 2 + row * h;
    const int left = 4 + rows[static_cast<size_t>(row)].second * kTreeIndent;
    *out = Rect{left, top, client.right - 2, top + h};
    return true;
  }
  return false;
}

bool RegisterListControls() {
  // Stops at the first class that fails to register and returns false. The popup's class is not
  // among these: OpenDrop registers it on first use.
  return RegisterClassOnce(kListBoxClass, ListProc, IDC_ARROW) &&
         RegisterClassOnce(kComboBoxClass, ComboProc, IDC_ARROW) &&
         RegisterClassOnce(kProgressClass, ProgressProc, IDC_ARROW) &&
         RegisterClassOnce(kTreeViewClass, TreeProc, IDC_ARROW);
}

}  // namespace platform
