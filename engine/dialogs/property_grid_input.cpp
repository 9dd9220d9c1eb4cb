// How the property grid edits its current cell and answers keys, characters and the mouse:
// the line editor, the current cell, column edges, choice lists and the colour picker.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "engine/dialogs/colour_dialogs.h"
#include "engine/dialogs/dialog_launchers.h"
#include "engine/dialogs/property_grid.h"
#include "platform/window/cursors.h"

namespace krt {

namespace p = platform;

namespace {

constexpr int kBackspace = 8, kTab = 9, kEnter = 13;
// The pointer grabs an edge from less than 5 pixels away, and a dragged edge must stay more than 4
// from its neighbours.
constexpr int kEdgeReach = 5, kEdgeGap = 4;
constexpr int kPageStep = 4;

bool Inside(const p::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// Cells take their edges too.
bool InsideInclusive(const p::Rect& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// The high bit says the key is down; the low bit is only its toggle state.
bool ShiftDown() { return (p::GetKeyState(p::VK_SHIFT) & 0x8000) != 0; }

int Lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

}  // namespace

// ---- The line editor -------------------------------------------------------------------------

int PropCell::ApplyEditKey(const PropWindow& grid, int caret, int maximum, int key) {
  // Cells that cannot be typed into keep their text and send the caret back to 0.
  if (kind == kPropCellChoice || (flags & kPropCellReadOnly)) return 0;
  std::string work = GetStoredText();
  if (kind == kPropCellEmpty) work.clear();
  // The caret may come from a longer text, so it is brought into range before it is used as an
  // index.
  caret = std::clamp(caret, 0, static_cast<int>(work.size()));
  // A selected text is replaced by the next key: with "120" selected, typing 5 leaves "5" and the
  // caret at 1. Left and Right only drop the selection and then move; Enter, End and Tab keep it.
  if (selected && !grid.ChoiceListOpen()) {
    if (key == kPropKeyLeft || key == kPropKeyRight) {
      selected = 0;
    } else if (key != kEnter && key != kPropKeyEnd && key != kTab) {
      work.clear();
      caret = 0;
      selected = 0;
    }
  }
  const int length = static_cast<int>(work.size());
  if (key == kBackspace) {
    if (caret > 0) work.erase(static_cast<size_t>(--caret), 1);
  } else if (key >= 32 && key <= 126) {
    // At the maximum length the character is ignored and the caret stays where it is.
    if (length < maximum) work.insert(static_cast<size_t>(caret++), 1, static_cast<char>(key));
  } else if (key == kPropKeyLeft) {
    if (caret > 0) --caret;
  } else if (key == kPropKeyRight) {
    if (caret < length) ++caret;
  } else if (key == kPropKeyEnd) {
    caret = length;
  } else if (key == kPropKeyDelete) {
    if (caret < length) work.erase(static_cast<size_t>(caret), 1);
  }
  // An empty cell stays empty until something is typed into it.
  if (kind != kPropCellEmpty || !work.empty()) {
    if (kind == kPropCellEmpty) kind = kPropCellText;
    ReplaceText(work);
  }
  return caret;
}

// Searches from the choice after the current one, wraps round and skips the current one, so
// repeating a letter cycles through its matches. In Red, Green, Grey with Green current, g selects
// Grey and the next g selects Green. If nothing else matches, the result is -1 and the choice
// stays.
int PropCell::FindChoiceByInitial(int character, int match_case) {
  const int wanted = match_case ? character : Lower(character);
  auto hit = [&](int i) {
    const std::string t = GetChoiceText(i);
    if (t.empty()) return false;
    // The cast keeps characters above 127 from turning into negative codes.
    const int first = static_cast<unsigned char>(t[0]);
    return (match_case ? first : Lower(first)) == wanted;
  };
  for (int i = current_choice + 1; i < choice_count; ++i)
    if (hit(i)) {
      SelectChoice(i);
      return i;
    }
  for (int i = 0; i < current_choice && i < choice_count; ++i)
    if (hit(i)) {
      SelectChoice(i);
      return i;
    }
  return -1;
}

// Typed characters, pasted text and the editing keys all pass through here. Enter accepts a text
// that differs from saved_text_, the last accepted one, and makes it the new point of comparison.
void PropWindow::ApplyKey(int key) {
  PropCell* c = Cell(current_row_, current_column_);
  if (current_row_ < 0 || !c) return;
  caret_ = c->ApplyEditKey(*this, caret_, max_typed_, key);
  if (key == kEnter && c->kind != kPropCellChoice && c->GetStoredText() != saved_text_) {
    c->selected = 1;
    saved_text_ = c->GetStoredText();
    MoveCaretToEnd();
    Invalidate();
  } else if (key == kEnter && c->kind == kPropCellChoice) {
    c->selected = 1;
    saved_text_ = c->GetStoredText();
    MoveCaretToEnd();
    Invalidate();
    NotifyValue();
  }
  p::Rect cell;
  // Only this cell is repainted; a cell that is not on screen has no rectangle and needs no paint.
  if (CellRectOf(current_row_, current_column_, &cell)) Invalidate(&cell);
}

// ---- Keys and characters ---------------------------------------------------------------------

void PropWindow::HandleKeyDown(p::Window, int key) {
  const bool shift = ShiftDown();
  if (key == p::VK_TAB) {
    if (current_row_ < 0) return;
    // Tab stays within the row and stops at its first and last column.
    if (shift) {
      if (current_column_ > 0) SetCurrentCell(current_row_, current_column_ - 1);
    } else if (current_column_ < columns_ - 1) {
      SetCurrentCell(current_row_, current_column_ + 1);
    }
    return;
  }
  if (key == p::VK_INSERT && shift) {
    std::string text;
    if (!p::IsClipboardFormatAvailable(p::CF_TEXT) || !p::OpenClipboard(grid_window_)) return;
    const bool got = p::GetClipboardText(&text);
    p::CloseClipboard();
    // Pasted characters go through the editor one by one, so the length limit holds, the first one
    // replaces a selected text, and a carriage return acts as Enter.
    if (got)
      for (unsigned char ch : text) ApplyKey(ch);
    return;
  }
  if (key == p::VK_UP || key == p::VK_DOWN) {
    const int step = key == p::VK_UP ? -1 : 1;
    if (list_open_) {
      StepChoice(step);
      // Opening the list again sets its bar up afresh from the new current choice.
      OpenChoiceList();
      return;
    }
    if (step < 0 ? current_row_ <= header_rows_ : current_row_ < 0) return;
    // The text is accepted before the row changes, as ApplyKey works on the current cell. The
    // last-row test comes afterwards, so Down on the last row still accepts.
    ApplyKey(kEnter);
    if (step > 0 && current_row_ >= rows_in_use_ - 1) return;
    current_row_ += step;
    // The bar counts data rows, so the header rows come off. With one header row, a first of 4 and
    // 10 visible rows, moving down to row 15 gives position 14, which is past the view and scrolls
    // by one.
    const int position = current_row_ - header_rows_;
    if (step < 0 && position < vbar_.GetFirst()) vbar_.ScrollBy(-1);
    if (step > 0 && position >= vbar_.GetFirst() + visible_rows_) vbar_.ScrollBy(1);
    const PropCell* c = Cell(current_row_, current_column_);
    saved_text_ = c ? c->GetStoredText() : "";
    MoveCaretToEnd();
    SelectCurrentText();
    Invalidate();
    return;
  }
  if ((key == p::VK_LEFT || key == p::VK_RIGHT || key == p::VK_DELETE) && CurrentRowOnScreen())
    ApplyKey(key == p::VK_LEFT ? kPropKeyLeft : key == p::VK_RIGHT ? kPropKeyRight : kPropKeyDelete);
}

// With the list closed, characters go to the line editor. With it open, Enter accepts the choice
// and any other character looks for a choice by its first letter.
void PropWindow::HandleChar(p::Window, int character) {
  if (!list_open_) {
    if (CurrentRowOnScreen()) ApplyKey(character);
    return;
  }
  if (character == kEnter) {
    ApplyKey(kEnter);
    CloseChoiceList();
    NotifyValue();
    Invalidate();
    return;
  }
  PropCell* c = Cell(current_row_, current_column_);
  if (!c) return;
  const int found = c->FindChoiceByInitial(character, match_case_);
  if (found < 0) return;
  list_bar_.EnsureVisible(found);
  MoveCaretToEnd();
  Invalidate();
}

// Moves the window's own scroll bar rather than vbar_: works out the wanted position, clamps it
// and repaints.
void PropWindow::HandleVScroll(p::Window window, p::WPARAM request) {
  const int code = p::LowWord(request);
  p::ScrollInfo info;
  if (!p::GetScrollInfo(window, p::SB_VERT, &info)) return;
  const int maximum = std::min(info.max, rows_in_use_);
  int pos = info.pos;
  switch (code) {
    case p::SB_LINEUP: pos -= 1; break;
    case p::SB_LINEDOWN: pos += 1; break;
    case p::SB_PAGEUP: pos -= kPageStep; break;
    case p::SB_PAGEDOWN: pos += kPageStep; break;
    case p::SB_THUMBTRACK: pos = p::HighWord(request); break;
    default: return;
  }
  pos = std::clamp(pos, info.min, std::max(info.min, maximum));
  // A position that would leave part of the page empty is refused outright: with 30 rows and 10
  // visible, 20 is accepted and 21 is not.
  if (rows_in_use_ < pos + std::min(visible_rows_, rows_in_use_)) return;
  p::SetScrollPos(window, p::SB_VERT, pos, true);
  p::InvalidateRect(window, nullptr, false);
}

// ---- The mouse -------------------------------------------------------------------------------

void PropWindow::HandleMouseMove(p::Window window, int x, int y) {
  if (active_bar_) active_bar_->TrackPointer(x, y);
  // DrawRows compares this point with the drop button to decide whether to draw it pressed.
  last_pointer_ = p::Point{x, y};
  // The search is skipped during a drag, so resize_column_ stays on the edge that was grabbed even
  // when the pointer passes near another.
  if (!resizing_) {
    over_edge_ = false;
    for (int i = 1; i < columns_; ++i) {
      const int edge = scrolled_edges_[static_cast<size_t>(i)];
      // Edges can be grabbed only in the band above the data rows; an edge at 100 answers to x
      // from 96 to 104.
      if (edge - kEdgeReach < x && x < edge + kEdgeReach && 0 < y && y < data_area_.top) {
        over_edge_ = true;
        resize_column_ = i;
        break;
      }
    }
  }
  if (window) p::SetClassCursor(window, p::LoadCursor(over_edge_ || resizing_ ? p::IDC_SIZEWE : p::IDC_ARROW));
  if (resizing_) {
    const size_t i = static_cast<size_t>(resize_column_);
    const int low = scrolled_edges_[i - 1] + kEdgeGap, high = scrolled_edges_[i + 1] - kEdgeGap;
    if (x > low && x < high) {
      // The pointer is turned into a content position first. With the edge at 80, a scroll of 10
      // and x at 100, moved is 30 and the later edges shift by 30 too; at x 50 it is -20 and they
      // stay.
      const int moved = x + hbar_.GetFirst() - edges_[i];
      edges_[i] += moved;
      // Pushing an edge right pushes the later ones; pulling it left widens only the next column.
      if (moved > 0)
        for (int j = resize_column_ + 1; j <= columns_; ++j) edges_[static_cast<size_t>(j)] += moved;
      ComputeScrolledEdges();
      Invalidate();
    }
  }
}

// Tests in order: a column edge, the drop button of an open list, the list itself, the two bars,
// then the cells. The first to claim the click ends the handling, so an open list with the active
// bar keeps clicks from the cells beneath it.
void PropWindow::HandleButtonDown(p::Window, int x, int y) {
  button_down_ = true;
  last_pointer_ = p::Point{x, y};
  if (over_edge_ || resizing_) {
    resizing_ = true;
    edges_[static_cast<size_t>(resize_column_)] = x + hbar_.GetFirst();
    ComputeScrolledEdges();
    CloseChoiceList();
    return;
  }
  if (list_open_ && Inside(drop_button_, x, y)) {
    CloseChoiceList();
    return;
  }
  if (list_open_ && active_bar_ == &list_bar_) {
    // A result of 0 closes the list, 2 only repaints, and 3 accepts the choice as Enter would
    // before closing it.
    const int result = list_bar_.ButtonDown(*this, x, y);
    if (result == 2) {
      Invalidate();
    } else if (result == 3) {
      ApplyKey(kEnter);
      CloseChoiceList();
      MoveCaretToEnd();
    } else if (result == 0) {
      CloseChoiceList();
    }
    return;
  }
  for (PropScrollBar* bar : {&hbar_, &vbar_}) {
    if (bar->ButtonDown(*this, x, y) != 0) {
      // The bar that took the press becomes active, so later pointer moves and the release go to
      // it.
      active_bar_ = bar;
      Invalidate();
      return;
    }
  }
  for (int k = header_rows_; k < header_rows_ + visible_rows_ && k < kPropMaxScreenRows; ++k) {
    const int row = vbar_.GetFirst() + k;
    if (row >= rows_in_use_ || row >= vbar_.GetEnd() + header_rows_) break;
    // Label columns are skipped, so a click cannot make a label the current cell.
    for (int c = label_columns_; c < columns_; ++c) {
      const p::Rect cell = ScreenCellRect(k, c);
      if (!InsideInclusive(cell, x, y)) continue;
      PropCell* pc = Cell(row, c);
      if (!pc) return;
      // The first click on a cell only makes it current; its drop button or colour swatch answers
      // from the next click on.
      if (row != current_row_ || c != current_column_) {
        current_row_ = row;
        current_column_ = c;
        MoveCaretToEnd();
        if (!(pc->flags & kPropCellReadOnly)) pc->selected = 1;
        CloseChoiceList();
        NotifyCurrentCell();
      } else if (pc->kind == kPropCellChoice) {
        if (Inside(drop_button_, x, y)) {
          if (list_open_) {
            CloseChoiceList();
          } else {
            OpenChoiceList();
            // OpenChoiceList does not set the active bar. Without this line the next click would
            // not be routed to the list.
            active_bar_ = &list_bar_;
          }
        }
      } else if (pc->kind == kPropCellColor && !list_open_ && Inside(SwatchRect(cell), x, y)) {
        OpenColorPicker();
      }
      saved_text_ = pc->GetDisplayText();
      Invalidate();
      return;
    }
  }
}

void PropWindow::HandleButtonUp(p::Window, int x, int y) {
  button_down_ = false;
  if (list_open_ && Inside(drop_button_, x, y)) Invalidate();
  if (active_bar_ && active_bar_->ButtonUp(x, y)) return;
  resizing_ = false;
}

void PropWindow::HandleDoubleClick(p::Window, int x, int y) {
  // The second press of a quick double click arrives here, so it is passed to the bar as an
  // ordinary press.
  if (active_bar_ && active_bar_->ButtonDown(*this, x, y) != 0) return;
  for (int k = header_rows_; k < header_rows_ + visible_rows_ && k < kPropMaxScreenRows; ++k) {
    const int row = vbar_.GetFirst() + k;
    if (row >= rows_in_use_ || row >= vbar_.GetEnd() + header_rows_) break;
    // Only the current column is tested, so a double click can change the row but not the column.
    if (!InsideInclusive(ScreenCellRect(k, current_column_), x, y)) continue;
    PropCell* pc = Cell(row, current_column_);
    if (!pc) return;
    if (row == current_row_) {
      for (PropCell& c : cells_) c.selected = 0;
    } else {
      current_row_ = row;
      saved_text_ = pc->GetDisplayText();
      MoveCaretToEnd();
      SelectCurrentText();
    }
    if (pc->kind == kPropCellChoice) {
      p::Rect cell;
      const bool shown = CellRectOf(current_row_, current_column_, &cell);
      // A cell with two choices flips between them on a double click, without opening the list.
      if (pc->choice_count == 2) {
        pc->SelectChoice(pc->current_choice == 0 ? 1 : 0);
        MoveCaretToEnd();
        if (shown) Invalidate(&cell);
        NotifyValue();
      }
      MoveCaretToEnd();
      SelectCurrentText();
      if (shown) Invalidate(&cell);
      NotifyValue();
    }
    Invalidate();
    return;
  }
}

// ---- The choice list -------------------------------------------------------------------------

void PropWindow::OpenChoiceList() {
  const PropCell* c = Cell(current_row_, current_column_);
  p::Rect cell;
  if (!c || !CellRectOf(current_row_, current_column_, &cell)) return;
  list_open_ = true;
  const int fh = std::max(metrics_.height, 1);
  const int below = data_height_ + 1 - cell.bottom, above = cell.top - 1;
  // The list opens upward only when fewer than two lines fit below and there is more room above.
  // With lines of 13, a data height of 184 and a cell from 160 to 175, 10 pixels remain below, so
  // it opens upward with room for 159 / 13 = 12 lines.
  const int rows_below = below / fh;
  if (rows_below < 2 && above > below) {
    list_upward_ = true;
    list_bar_.Configure(above / fh, c->choice_count, c->current_choice, 0, grid_window_);
  } else {
    list_upward_ = false;
    list_bar_.Configure(rows_below, c->choice_count, c->current_choice, 15 - fh, grid_window_);
  }
  list_bar_.window = grid_window_;
  Invalidate();
}

void PropWindow::CloseChoiceList() {
  // The repeat is stopped before active_bar_ changes, while the pointer still leads to the bar
  // that may be repeating.
  if (active_bar_) active_bar_->StopRepeat();
  list_open_ = false;
  active_bar_ = vbar_.needed ? &vbar_ : nullptr;
  Invalidate();
}

void PropWindow::StepChoice(int step) {
  PropCell* c = Cell(current_row_, current_column_);
  if (!c || c->choice_count <= 0) return;
  // Stepping stops at the first and last choice and does not wrap.
  c->SelectChoice(std::clamp(c->current_choice + step, 0, c->choice_count - 1));
  MoveCaretToEnd();
  Invalidate();
}

// ---- The colour picker -----------------------------------------------------------------------

void PropWindow::OpenColorPicker() {
  const PropCell* c = Cell(current_row_, current_column_);
  p::Rect cell;
  if (!c || !CellRectOf(current_row_, current_column_, &cell)) return;
  int index = std::atoi(c->GetStoredText().c_str());
  if (index < 0 || index > 255) index = 0;
  // The starting index and the window to notify are stored per instance before the picker opens,
  // so both are in place when it starts.
  PickedColor(instance_) = index;
  ColorPickerNotifyWindow(instance_) = grid_window_;
  p::Window picker;
  ShowColorPicker2DlgBox(instance_, &picker, grid_window_);
  if (!picker) return;
  p::Point corner{cell.left, cell.top};
  // The cell's corner is in client coordinates, while the picker is placed in screen coordinates.
  // The zero sizes below are ignored because of SWP_NOSIZE.
  p::ClientToScreen(grid_window_, &corner);
  p::SetWindowPos(picker, p::Window(), corner.x, corner.y, 0, 0, p::SWP_NOSIZE | p::SWP_NOZORDER | p::SWP_NOACTIVATE);
  // With the capture set, the picker also receives mouse messages from outside its own area.
  p::SetCapture(picker);
}

}  // namespace krt
