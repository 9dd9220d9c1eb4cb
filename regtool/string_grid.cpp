/*
 * Implements a single-column grid control in which each row is one editable text cell. GridProc
 * turns mouse, keyboard and size messages into calls to Select, BeginEdit, EndEdit and ScrollTo,
 * which change one GridState kept as a window property and invalidate the grid so that PaintGrid
 * redraws it. Editing lays a child edit control over the current cell; its EN_CHANGE notifications
 * copy the text into the row as it is typed, so closing the editor has nothing left to store.
 * Scrolling does not move that child, so selecting a row or pressing the scroll bar closes it
 * first. The exported functions at the end look up the same state and refuse a window that has
 * none.
 */
#include "regtool/string_grid.h"

#include <algorithm>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace quilla {

using namespace platform;

namespace {

constexpr char kGridProp[] = "quilla.grid";
constexpr int kEditorId = 1;
constexpr int kBorder = 2;  // the sunken edge inside the client area
// A row takes 25 pixels from one top to the next: 24 for the cell and 1 for the grid line below
// it.
constexpr int kPitch = kGridRowHeight + 1;
constexpr int kBar = 16;  // the scroll bar's width, and its arrow boxes' height
constexpr size_t kMaxCellText = 255;
// Sent to the grid to end editing once the editor's own message is over.
constexpr uint32_t kEndEditMessage = WM_USER + 1;

// Holds at least one row at all times, which the clamping in Select depends on. selected, anchor
// and top are row indices and must be brought back into range whenever rows shrinks. An edit is in
// progress only while editor is set; editRow alone does not say so.
struct GridState {
  std::vector<std::string> rows{std::string()};
  int top = 0;       // the first row shown
  int selected = 0;  // the current row
  int anchor = 0;    // where a range of rows began; the range runs to the current row
  bool selecting = false;  // the button is down over the rows: moving extends the range
  Window editor;
  int editRow = -1;
  std::string before;  // the cell's text when editing began
  FontHandle font;
  WindowProc editProc = nullptr;
  int dragOffset = -1;  // while the thumb is dragged: where in it the pointer holds it
};

// Gives null for a window without the property, which is how the exported functions tell that they
// were not handed a grid.
GridState* StateOf(Window grid) { return static_cast<GridState*>(GetProp(grid, kGridProp)); }

// Counts whole rows only: a client area 104 high gives (104 - 4) / 25 = 4. The minimum of 1 keeps
// paging moving in a grid too low for a single row.
int VisibleRows(Window grid) {
  Rect r;
  GetClientRect(grid, &r);
  return std::max(1, (r.bottom - r.top - 2 * kBorder) / kPitch);
}

bool HasBar(Window grid, const GridState& st) { return static_cast<int>(st.rows.size()) > VisibleRows(grid); }

// Where a row's cell lies, in view or not.
Rect RowBox(Window grid, const GridState& st, int row) {
  Rect r;
  GetClientRect(grid, &r);
  int y = kBorder + (row - st.top) * kPitch;
  // One pixel is left free right of the cell for the vertical grid line, and the bar's width as
  // well when there is one. A client area 200 wide with a bar puts the cell's right edge at 200 -
  // 2 - 1 - 16 = 181.
  int right = r.right - kBorder - 1 - (HasBar(grid, st) ? kBar : 0);
  return Rect{kBorder, y, right, y + kGridRowHeight};
}

// The cell of a row wholly in view; empty otherwise.
Rect CellRect(Window grid, const GridState& st, int row) {
  Rect r;
  GetClientRect(grid, &r);
  Rect box = RowBox(grid, st, row);
  if (row < st.top || box.bottom > r.bottom - kBorder) return Rect{};
  return box;
}

// The scroll bar is the grid's own, drawn inside its client area: arrow boxes at both ends, the
// track between them and a thumb whose length shows the part of the rows in view.
struct BarParts {
  Rect bar, up, down, thumb;
  int track = 0, trackTop = 0;  // the track's length less the thumb, and its top
};

// With a client height of 104, 10 rows and 4 in view, the track between the arrow boxes is 68 long
// and the thumb 68 * 4 / 10 = 27, leaving 41 to travel. At top = 3 of a range of 6 the thumb
// starts at 18 + 41 * 3 / 6 = 38.
BarParts BarOf(Window grid, const GridState& st) {
  Rect r;
  GetClientRect(grid, &r);
  BarParts p;
  p.bar = Rect{r.right - kBorder - kBar, kBorder, r.right - kBorder, r.bottom - kBorder};
  p.up = Rect{p.bar.left, p.bar.top, p.bar.right, p.bar.top + kBar};
  p.down = Rect{p.bar.left, p.bar.bottom - kBar, p.bar.right, p.bar.bottom};
  int length = std::max(0, p.down.top - p.up.bottom);
  int rows = static_cast<int>(st.rows.size()), visible = VisibleRows(grid);
  int thumb = std::min(length, std::max(8, length * visible / std::max(rows, 1)));
  p.track = length - thumb;
  p.trackTop = p.up.bottom;
  // At least 1, so that the division below also holds when every row fits.
  int range = std::max(1, rows - visible);
  int at = p.trackTop + p.track * std::min(st.top, range) / range;
  p.thumb = Rect{p.bar.left, at, p.bar.right, at + thumb};
  return p;
}

bool Inside(const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The limit keeps the last page full: 10 rows with 4 in view scroll no further than top = 6. An
// unchanged top returns without a repaint.
void ScrollTo(Window grid, GridState& st, int top) {
  int last = std::max(0, static_cast<int>(st.rows.size()) - VisibleRows(grid));
  top = std::clamp(top, 0, last);
  if (top == st.top) return;
  st.top = top;
  InvalidateRect(grid, nullptr, false);
}

// Scrolls as little as needed: with 4 rows in view from row 0, asking for row 6 makes 3 the top,
// so that row 6 is the last whole one.
void EnsureVisible(Window grid, GridState& st, int row) {
  if (row < st.top) ScrollTo(grid, st, row);
  if (row >= st.top + VisibleRows(grid)) ScrollTo(grid, st, row - VisibleRows(grid) + 1);
}

// The row already holds the typed text, so keeping it takes no work and only a cancelled edit
// writes, putting the old text back.
void EndEdit(Window grid, GridState& st, bool keep) {
  if (!st.editor) return;
  Window editor = st.editor;
  // Cleared before the window is destroyed, so that notifications and the posted end-of-edit
  // message which the destruction may cause find no editor and do nothing.
  st.editor = Window();
  if (!keep && st.editRow >= 0 && st.editRow < static_cast<int>(st.rows.size())) st.rows[st.editRow] = st.before;
  st.editRow = -1;
  // Asked before the editor is destroyed, since afterwards it no longer has the focus. The grid
  // takes the focus only if the editor had it, so that closing an edit does not pull it from
  // another window.
  bool hadFocus = GetFocus() == editor;
  DestroyWindow(editor);
  if (hadFocus) SetFocus(grid);
  InvalidateRect(grid, nullptr, false);
}

// Callers may pass a row outside the grid, such as selected - 1 on the first row: it is clamped to
// the nearest end. Without extend the anchor moves along and the range shrinks to one row.
void Select(Window grid, GridState& st, int row, bool extend = false) {
  EndEdit(grid, st, true);
  st.selected = std::clamp(row, 0, static_cast<int>(st.rows.size()) - 1);
  if (!extend) st.anchor = st.selected;
  EnsureVisible(grid, st, st.selected);
  InvalidateRect(grid, nullptr, false);
}

LRESULT EditorProc(Window w, uint32_t m, WPARAM wp, LPARAM lp);

void BeginEdit(Window grid, GridState& st, bool replace) {
  if (st.editor) return;
  // Must come before CellRect, which gives an empty rectangle for a row not wholly in view. It can
  // still be empty in a grid too small for one row, and then no editor opens.
  EnsureVisible(grid, st, st.selected);
  Rect cell = CellRect(grid, st, st.selected);
  if (cell.right <= cell.left) return;
  st.editRow = st.selected;
  st.before = st.rows[st.selected];
  st.editor = CreateWindowEx(0, kEditClass, st.before, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, cell.left,
                             cell.top, cell.right - cell.left, cell.bottom - cell.top, grid, Menu(), nullptr,
                             kEditorId);
  if (!st.editor) return;
  SendMessage(st.editor, WM_SETFONT, st.font.raw(), 0);
  SendMessage(st.editor, EM_LIMITTEXT, kMaxCellText, 0);
  // From 0 to -1 selects the whole text, so that the character GridProc sends next replaces it.
  // From the text's length to -1 selects nothing and leaves the caret at the end.
  SendMessage(st.editor, EM_SETSEL, replace ? 0 : st.before.size(), -1);
  // Done before the focus moves, so that keys and the loss of focus reach EditorProc from the
  // start.
  st.editProc = SetWindowProc(st.editor, EditorProc);
  SetFocus(st.editor);
}

// The editor is an edit control whose keys that move between cells belong to the grid.
LRESULT EditorProc(Window w, uint32_t m, WPARAM wp, LPARAM lp) {
  Window grid = GetParent(w);
  GridState* st = StateOf(grid);
  if (!st || !st->editProc) return DefWindowProc(w, m, wp, lp);
  WindowProc previous = st->editProc;
  if (m == WM_KEYDOWN) {
    int key = static_cast<int>(wp);
    if (key == VK_RETURN || key == VK_ESCAPE) {
      // Destroys w, the window whose message this is, so the message must not go on to the
      // previous procedure. The same holds for Select below, which ends the edit even when the row
      // stays the same.
      EndEdit(grid, *st, key == VK_RETURN);
      return 0;
    }
    if (key == VK_UP || key == VK_DOWN) {
      Select(grid, *st, st->selected + (key == VK_UP ? -1 : 1));
      return 0;
    }
  }
  // The editor's handle goes along because the message arrives later, when this editor may be gone
  // and another one open.
  if (m == WM_KILLFOCUS) PostMessage(grid, kEndEditMessage, w.raw(), 0);
  return CallWindowProc(previous, w, m, wp, lp);
}

void PaintGrid(Window grid, GridState& st) {
  PaintStruct ps;
  DcHandle dc = BeginPaint(grid, &ps);
  if (!dc) return;
  Rect client;
  GetClientRect(grid, &client);
  auto fill = [&](const Rect& r, ColorRef c) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    BrushHandle b = CreateSolidBrush(c);
    FillRect(dc, r, b);
    DeleteObject(b);
  };
  fill(client, GetSysColor(COLOR_WINDOW));
  ColorRef line = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  // The sunken edge.
  fill(Rect{0, 0, client.right, 1}, shadow);
  fill(Rect{0, 0, 1, client.bottom}, shadow);
  fill(Rect{1, 1, client.right - 1, 2}, RgbColor(0, 0, 0));
  fill(Rect{1, 1, 2, client.bottom - 1}, RgbColor(0, 0, 0));
  fill(Rect{0, client.bottom - 1, client.right, client.bottom}, RgbColor(255, 255, 255));
  fill(Rect{client.right - 1, 0, client.right, client.bottom}, RgbColor(255, 255, 255));

  FontHandle font = IsValidObject(st.font) ? st.font : FontHandle::From(GetStockObject(DEFAULT_GUI_FONT));
  FontHandle old = SelectObject(dc, font);
  TextMetrics tm;
  GetTextMetrics(dc, &tm);
  SetBkMode(dc, TRANSPARENT);
  // A last row only partly in view is drawn cut off, as far as the edge.
  int bottom = client.bottom - kBorder;
  // Clipping can only be narrowed, so each clip region is dropped by restoring the saved context:
  // here for the whole list, and inside the loop for each cell.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, kBorder, kBorder, client.right - kBorder, bottom);
  for (int row = st.top; row < static_cast<int>(st.rows.size()); ++row) {
    Rect cell = RowBox(grid, st, row);
    if (cell.top >= bottom) break;
    bool inRange = row >= std::min(st.anchor, st.selected) && row <= std::max(st.anchor, st.selected);
    // The row being edited is left without the highlight even when it lies in the range.
    bool selected = inRange && !(st.editor && row == st.editRow);
    if (selected) fill(cell, GetSysColor(COLOR_HIGHLIGHT));
    // Grid lines: right of the column and below the row.
    fill(Rect{cell.right, cell.top, cell.right + 1, cell.bottom + 1}, line);
    fill(Rect{cell.left, cell.bottom, cell.right, cell.bottom + 1}, line);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    int inCell = SaveDC(dc);
    IntersectClipRect(dc, cell.left, cell.top, cell.right, cell.bottom);
    TextOut(dc, cell.left + 2, cell.top + (kGridRowHeight - tm.height) / 2, st.rows[row]);
    RestoreDC(dc, inCell);
  }
  RestoreDC(dc, saved);
  SelectObject(dc, old);
  if (HasBar(grid, st)) {
    BarParts p = BarOf(grid, st);
    fill(p.bar, GetSysColor(COLOR_SCROLLBAR));
    ColorRef face = GetSysColor(COLOR_BTNFACE), dark = GetSysColor(COLOR_BTNSHADOW), ink = RgbColor(0, 0, 0);
    for (const Rect& box : {p.up, p.down, p.thumb}) {
      fill(box, face);
      fill(Rect{box.left, box.bottom - 1, box.right, box.bottom}, dark);
      fill(Rect{box.right - 1, box.top, box.right, box.bottom}, dark);
      fill(Rect{box.left, box.top, box.right - 1, box.top + 1}, RgbColor(255, 255, 255));
      fill(Rect{box.left, box.top, box.left + 1, box.bottom - 1}, RgbColor(255, 255, 255));
    }
    // The arrows: triangles of rows two pixels shorter each.
    int cx = (p.bar.left + p.bar.right) / 2;
    // Each arrow is four bars 7, 5, 3 and 1 pixels wide, stacked upwards in the top box and
    // downwards in the bottom one.
    for (int i = 0; i < 4; ++i) {
      fill(Rect{cx - 3 + i, p.up.top + 9 - i, cx + 4 - i, p.up.top + 10 - i}, ink);
      fill(Rect{cx - 3 + i, p.down.top + 6 + i, cx + 4 - i, p.down.top + 7 + i}, ink);
    }
  }
  EndPaint(grid, ps);
}

// The grid line counts to the row above it: y = 26 gives the top row, y = 27 the next. The first
// test is needed because a small negative offset divided by the pitch would round to 0 and hit the
// top row. Gives -1 below the last row too.
int RowAt(const GridState& st, int y) {
  if (y < kBorder) return -1;
  int row = st.top + (y - kBorder) / kPitch;
  return row < static_cast<int>(st.rows.size()) ? row : -1;
}

LRESULT GridProc(Window grid, uint32_t m, WPARAM wp, LPARAM lp) {
  bool handled = false;
  LRESULT result = 0;
  GridState* st = ControlState<GridState>(grid, m, kGridProp, &handled, &result);
  if (handled) return result;
  if (!st) return DefWindowProc(grid, m, wp, lp);
  if (HandleFontAndErase(grid, m, wp, lp, &st->font, &result)) return result;
  switch (m) {
    case WM_PAINT:
      PaintGrid(grid, *st);
      return 0;
    case WM_SIZE:
      ScrollTo(grid, *st, st->top);
      InvalidateRect(grid, nullptr, false);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int x = LParamX(lp), y = LParamY(lp);
      // Tested before the rows, since RowAt looks at y alone and would take a press on the bar for
      // a row.
      if (HasBar(grid, *st) && Inside(BarOf(grid, *st).bar, x, y)) {
        EndEdit(grid, *st, true);
        BarParts p = BarOf(grid, *st);
        int page = VisibleRows(grid);
        if (Inside(p.up, x, y)) {
          ScrollTo(grid, *st, st->top - 1);
        } else if (Inside(p.down, x, y)) {
          ScrollTo(grid, *st, st->top + 1);
        } else if (y < p.thumb.top) {
          ScrollTo(grid, *st, st->top - page);
        } else if (y >= p.thumb.bottom) {
          ScrollTo(grid, *st, st->top + page);
        } else {
          // Remembers the point at which the thumb was gripped, so that it does not jump to the
          // pointer on the first move.
          st->dragOffset = y - p.thumb.top;
          SetCapture(grid);
        }
        return 0;
      }
      int row = RowAt(*st, y);
      // Takes the focus from an open editor, whose posted message then ends the edit even when the
      // click hit no row.
      SetFocus(grid);
      if (row < 0) return 0;
      if (wp & MK_SHIFT) {
        Select(grid, *st, row, true);
      } else if (row == st->selected && st->anchor == row && !st->editor) {
        BeginEdit(grid, *st, false);
        return 0;
      } else {
        Select(grid, *st, row);
      }
      st->selecting = true;
      SetCapture(grid);
      return 0;
    }
    case WM_KEYDOWN: {
      bool shift = GetKeyState(VK_SHIFT) < 0;
      switch (static_cast<int>(wp)) {
        case VK_UP: Select(grid, *st, st->selected - 1, shift); return 0;
        case VK_DOWN: Select(grid, *st, st->selected + 1, shift); return 0;
        case VK_PRIOR: Select(grid, *st, st->selected - VisibleRows(grid), shift); return 0;
        case VK_NEXT: Select(grid, *st, st->selected + VisibleRows(grid), shift); return 0;
        case VK_HOME: Select(grid, *st, 0, shift); return 0;
        case VK_END: Select(grid, *st, static_cast<int>(st->rows.size()) - 1, shift); return 0;
        case VK_RETURN:
        case VK_F1 + 1:  // F2
          BeginEdit(grid, *st, false);
          return 0;
      }
      return 0;
    }
    case WM_CHAR:
      // Lets through printable single-byte characters; control codes such as Enter, Escape and
      // Backspace must not replace a cell's text.
      if (wp >= 0x20 && wp != 0x7F && wp <= 0xFF) {
        BeginEdit(grid, *st, true);
        if (st->editor) SendMessage(st->editor, WM_CHAR, wp, lp);
      }
      return 0;
    case WM_MOUSEMOVE:
      if (st->selecting) {
        // Dragging past the edge scrolls on by one row per move.
        Rect r;
        GetClientRect(grid, &r);
        // Limits the pointer to one pixel above the rows or the first one below them. With a
        // client height of 104 the lowest y is 102, and (102 - 2) / 25 = 4 is the first row out of
        // view, so Select scrolls by just one.
        int y = std::clamp(static_cast<int>(LParamY(lp)), kBorder - 1, static_cast<int>(r.bottom) - kBorder);
        int row = y < kBorder ? st->top - 1 : RowAt(*st, y);
        // Below the last row the range runs to that row. Above the first, the -1 is left for
        // Select to clamp to 0.
        if (row < 0 && y >= kBorder) row = static_cast<int>(st->rows.size()) - 1;
        if (row != st->selected) Select(grid, *st, row, true);
      }
      if (st->dragOffset >= 0) {
        BarParts p = BarOf(grid, *st);
        int range = std::max(1, static_cast<int>(st->rows.size()) - VisibleRows(grid));
        int along = LParamY(lp) - st->dragOffset - p.trackTop;
        // Half the track is added to round to the nearest row, because BarOf rounds the thumb's
        // place down. With a track of 41 and a range of 6, row 3 puts the thumb 20 along: (120 +
        // 20) / 41 gives 3 again, where 120 / 41 would slip back to 2.
        ScrollTo(grid, *st, p.track > 0 ? (along * range + p.track / 2) / p.track : 0);
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (st->dragOffset >= 0 || st->selecting) {
        // Both flags are cleared before the capture is released, since releasing it sends
        // WM_CAPTURECHANGED back here, which then finds nothing to end.
        st->dragOffset = -1;
        st->selecting = false;
        if (m == WM_LBUTTONUP) ReleaseCapture();
      }
      return 0;
    case WM_COMMAND:
      // The tests of editor and editRow skip changes reported while the editor is still being
      // created or already being closed.
      if (LowWord(wp) == kEditorId && HighWord(wp) == EN_CHANGE && st->editor &&
          st->editRow >= 0 && st->editRow < static_cast<int>(st->rows.size()))
        st->rows[st->editRow] = GetWindowText(st->editor);
      return 0;
    case kEndEditMessage:
      // Only the editor that lost the focus, and only when the focus did not come back.
      if (st->editor && st->editor.raw() == wp && GetFocus() != st->editor) EndEdit(grid, *st, true);
      return 0;
  }
  return DefWindowProc(grid, m, wp, lp);
}

}  // namespace

bool RegisterStringGrid() {
  return RegisterDialogControls() && RegisterClassOnce(kStringGridClass, GridProc, IDC_ARROW);
}

int GridRowCount(Window grid) {
  GridState* st = StateOf(grid);
  return st ? static_cast<int>(st->rows.size()) : 0;
}

bool SetGridRowCount(Window grid, int rows) {
  GridState* st = StateOf(grid);
  // A count below 1 is refused, because the rest of the code relies on there being a current row.
  if (!st || rows < 1) return false;
  // Editing goes on if its row survives; otherwise it ends before the row is dropped.
  if (st->editor && st->editRow >= rows) EndEdit(grid, *st, true);
  st->rows.resize(static_cast<size_t>(rows));
  st->selected = std::min(st->selected, rows - 1);
  st->anchor = std::min(st->anchor, rows - 1);
  st->top = std::clamp(st->top, 0, std::max(0, rows - VisibleRows(grid)));
  InvalidateRect(grid, nullptr, false);
  return true;
}

std::string GridCell(Window grid, int row) {
  GridState* st = StateOf(grid);
  if (!st || row < 0 || row >= static_cast<int>(st->rows.size())) return std::string();
  return st->rows[static_cast<size_t>(row)];
}

bool SetGridCell(Window grid, int row, std::string_view text) {
  GridState* st = StateOf(grid);
  if (!st || row < 0 || row >= static_cast<int>(st->rows.size())) return false;
  // Ended before the new text is stored, or a later keystroke or Escape in the editor would
  // overwrite it.
  if (st->editor && st->editRow == row) EndEdit(grid, *st, true);
  st->rows[static_cast<size_t>(row)] = std::string(text.substr(0, std::min(text.size(), kMaxCellText)));
  InvalidateRect(grid, nullptr, false);
  return true;
}

// Unlike Select, refuses a row outside the grid instead of clamping it.
bool SelectGridRow(Window grid, int row) {
  GridState* st = StateOf(grid);
  if (!st || row < 0 || row >= static_cast<int>(st->rows.size())) return false;
  Select(grid, *st, row);
  return true;
}

int GridSelectedRow(Window grid) {
  GridState* st = StateOf(grid);
  return st ? st->selected : -1;
}

bool GridSelectedRange(Window grid, int* first, int* last) {
  GridState* st = StateOf(grid);
  // On failure first and last are left as they were.
  if (!st) return false;
  *first = std::min(st->anchor, st->selected);
  *last = std::max(st->anchor, st->selected);
  return true;
}

Rect GridCellRect(Window grid, int row) {
  GridState* st = StateOf(grid);
  return st ? CellRect(grid, *st, row) : Rect{};
}

}  // namespace quilla
