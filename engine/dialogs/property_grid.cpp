// The property grid's cells, its record and setters, its own window and its message contract.
#include "engine/dialogs/property_grid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/tools/analyze_state.h"
#include "platform/dialogs/dialogs.h"
#include "resources/module_resources.h"

namespace krt {

namespace p = platform;

namespace {

// Asked anew at each use. It decides whether a read-only cell may be selected and whether value
// notices are sent.
bool InPlugin() { return CurrentEngineHost().runs_in_plugin; }

// Sixteen bytes hold the longest 32-bit number, "-2147483648", with its terminator.
std::string NumberText(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", number);
  return text;
}

// The length stops at the array's size, so a field filled to its last byte without a terminator is
// still read within bounds.
std::string FieldText(const std::array<char, kReviewTextChars>& field) {
  return std::string(field.data(), strnlen(field.data(), field.size()));
}

}  // namespace

// The module is compared with kNoResourceModule and nothing more; the lookup goes by id alone. The
// caller owns the returned bitmap, as the grid's destructor shows for its drop button.
p::BitmapHandle LoadModuleBitmap(uintptr_t module, int id) {
  if (module == kNoResourceModule) return p::BitmapHandle();
  const BitmapResource* picture = FindBitmapResource(static_cast<uint32_t>(id));
  if (!picture) return p::BitmapHandle();
  std::vector<uint8_t> rows(static_cast<size_t>(picture->width * picture->height * 4));
  // Source pixels are three bytes, device pixels four. Pixel 2 reads bytes 6 to 8 and writes bytes
  // 8 to 10 in reverse order; byte 11 keeps the zero the vector was filled with.
  for (int i = 0; i < picture->width * picture->height; ++i) {
    // 32-bit device rows hold blue, green, red.
    rows[static_cast<size_t>(i * 4)] = picture->pixels[i * 3 + 2];
    rows[static_cast<size_t>(i * 4 + 1)] = picture->pixels[i * 3 + 1];
    rows[static_cast<size_t>(i * 4 + 2)] = picture->pixels[i * 3];
  }
  return p::CreateBitmap(picture->width, picture->height, 1, 32, rows.data());
}

// ---- Cells -----------------------------------------------------------------------------------

void PropCell::Store(const std::string& value) {
  // Longer text is cut to 511 characters. The capacity counts the terminator and does not shrink:
  // "abc" makes it 4, and a later "a" leaves it at 4. The kind is left alone, so a cell still
  // marked empty goes on reading as "".
  text = value.substr(0, kPropCellTextChars);
  has_text = true;
  capacity = std::max<int32_t>(capacity, static_cast<int32_t>(text.size()) + 1);
}

void PropCell::SetText(const std::string& value) {
  // Only an empty cell changes kind here. A choice or colour cell keeps its kind and takes the
  // text.
  if (kind == kPropCellEmpty) kind = kPropCellText;
  Store(value);
}

void PropCell::SetNumber(int number) {
  // The kind is forced whatever the cell held before, and the index is kept as decimal text, which
  // the editor and the colour picker's answer can then replace.
  kind = kPropCellColor;
  Store(NumberText(number));
}

// Splits the list at the bars and drops empty pieces, so "Red||Blue|" gives two choices. The
// cell's own text becomes the first of them.
void PropCell::SetChoices(const std::string& list) {
  kind = kPropCellChoice;
  choices.clear();
  size_t start = 0;
  // The start may equal the length after a trailing bar. For "A|" the second pass begins at 2,
  // finds no bar, gets an empty piece and leaves by the break.
  while (start <= list.size()) {
    const size_t bar = list.find('|', start);
    const std::string piece = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (!piece.empty()) {
      PropCell choice;
      choice.SetText(piece);
      choices.push_back(std::move(choice));
    }
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  // The bounds checks on choices use this count, so it must change together with the vector.
  choice_count = static_cast<int32_t>(choices.size());
  // With has_text false the cell reads as " " and not as "", since its kind is still choice.
  if (choices.empty()) {
    text.clear();
    has_text = false;
  } else {
    Store(choices.front().text);
  }
}

int PropCell::SelectChoice(int index) {
  if (index < 0 || index >= choice_count) return -1;
  const int previous = current_choice;
  current_choice = index;
  // The choice's text is copied into the cell because GetStoredText, and through it GetCellText,
  // reads the cell's own text and not the list.
  Store(choices[static_cast<size_t>(index)].text);
  return previous;
}

std::string PropCell::GetStoredText() const {
  if (kind == kPropCellEmpty) return "";
  return has_text ? text : " ";
}

std::string PropCell::GetDisplayText() const {
  if (kind == kPropCellEmpty) return "";
  if (kind == kPropCellChoice && current_choice >= 0 && current_choice < choice_count)
    return choices[static_cast<size_t>(current_choice)].GetStoredText();
  return GetStoredText();
}

std::string PropCell::GetChoiceText(int index) const {
  if (index < 0 || index >= choice_count) return "";
  return choices[static_cast<size_t>(index)].GetStoredText();
}

void PropCell::SetShownText(const std::string& value) {
  // The edited text goes into the selected choice as well as the cell. GetDisplayText reads the
  // choice, so changing the cell alone would leave the old text on display.
  if (kind == kPropCellChoice) {
    if (current_choice >= 0 && current_choice < choice_count)
      choices[static_cast<size_t>(current_choice)].ReplaceText(value);
    Store(value);
    return;
  }
  Store(value);
}

void PropCell::ReplaceText(const std::string& value) { Store(value); }

// ---- The grid --------------------------------------------------------------------------------

PropWindow::PropWindow(int instance, int rows, int columns) : instance_(instance) {
  columns = std::min(columns, kPropMaxColumns);
  // An early return leaves capacity_rows_ and columns_ at zero, so CheckCell refuses every
  // position and the setters do nothing.
  if (rows <= 0 || columns <= 0) return;
  capacity_rows_ = rows;
  columns_ = columns;
  // Both factors are widened before the multiplication, so the product is not formed in int.
  cells_.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
  edges_.fill(-1);
  scrolled_edges_.fill(-1);
  cell_rects_.resize(kPropMaxScreenRows);
}

PropWindow::~PropWindow() {
  // The engine's own state may be the one going, this grid with it.
  if (EngineStateExists() && Engine().dialogs.repeat_grid == this) {
    // These shared pointers refer to this grid and its bar; they are cleared before the members
    // go, so nobody follows them afterwards.
    Engine().dialogs.repeat_grid = nullptr;
    Engine().dialogs.repeat_bar = nullptr;
  }
  if (caret_created_) DestroyCaret();
  if (drop_bitmap_) p::DeleteObject(drop_bitmap_);
  if (font_) p::DeleteObject(font_);
  if (back_buffer_) p::DeleteObject(back_buffer_);
  // The window may outlive its grid: it must not reach this one afterwards.
  if (owner_window_ && p::IsWindow(grid_window_) && p::GetWindowLong(grid_window_, 0) == reinterpret_cast<p::LPARAM>(this))
    p::SetWindowLong(grid_window_, 0, 0);
  // The cell source's functions capture this grid, so they are replaced by an empty source before
  // it is gone.
  if (grid_window_) p::SetGridCellSource(grid_window_, p::GridCellSource{});
}

const PropCell* PropWindow::Cell(int row, int column) const {
  if (CheckCell(row, column) != 0) return nullptr;
  // Cells lie row after row: with 3 columns, row 2 column 1 is element 7.
  return &cells_[static_cast<size_t>(row) * static_cast<size_t>(columns_) + static_cast<size_t>(column)];
}
PropCell* PropWindow::Cell(int row, int column) {
  // Casting the const away is sound because this overload is called on a grid that is itself not
  // const.
  return const_cast<PropCell*>(static_cast<const PropWindow*>(this)->Cell(row, column));
}

// The row limit is the grid's capacity, not the rows in use, so a setter can write below the last
// used row and let Touch extend the count.
int PropWindow::CheckCell(int row, int column) const {
  if (row < 0 || row >= capacity_rows_) return 1;
  if (column < 0 || column >= columns_) return 2;
  return 0;
}

// The message carries the row in wParam and the column in lParam. An empty window turns the notice
// off.
void PropWindow::SetCurrentCellNotify(p::Window window, uint32_t message) {
  current_notify_window_ = window;
  current_notify_message_ = message;
}
void PropWindow::SetValueNotify(p::Window window, uint32_t message) {
  value_notify_window_ = window;
  value_notify_message_ = message;
}

void PropWindow::SetFixedArea(int header_rows, int label_columns) {
  // The screen-row table holds the header rows with the visible ones.
  header_rows_ = std::clamp(header_rows, 0, kPropMaxScreenRows);
  label_columns_ = std::max(label_columns, 0);
  // The new areas count from the next layout; no repaint is requested here.
  layout_dirty_ = true;
}

// Grows the row count to take in a written row: writing row 5 with 3 in use makes it 6, and rows 3
// and 4 show as they stand. It does not lower the count.
void PropWindow::Touch(int row) {
  if (row >= rows_in_use_) {
    rows_in_use_ = row + 1;
    layout_dirty_ = true;
  }
  Invalidate();
}

void PropWindow::Invalidate(const p::Rect* rect) {
  // A null rectangle means the whole client area. No erase is requested.
  if (grid_window_) p::InvalidateRect(grid_window_, rect, false);
}

void PropWindow::SetTextCell(int row, int column, const std::string& text) {
  PropCell* c = Cell(row, column);
  if (!c) return;
  c->SetText(text);
  Touch(row);
}

void PropWindow::SetReadOnlyCell(int row, int column, const std::string& text, int use_color, p::ColorRef color) {
  PropCell* c = Cell(row, column);
  if (!c) return;
  c->SetText(text);
  // Flags are added and not removed, so a later SetTextCell on this cell leaves it read-only and
  // in its own colour.
  c->flags |= kPropCellReadOnly;
  if (use_color) {
    c->flags |= kPropCellOwnColor;
    c->text_color = color;
  }
  Touch(row);
}

void PropWindow::SetChoiceCell(int row, int column, const std::string& choices, int index) {
  PropCell* c = Cell(row, column);
  if (!c) return;
  // The list must be set before the index, which is checked against the new count. With "Yes|No",
  // index 1 gives "No", while index 5 is refused and leaves "Yes".
  c->SetChoices(choices);
  c->SelectChoice(index);
  Touch(row);
}

void PropWindow::SetColorCell(int row, int column, int color_index) {
  PropCell* c = Cell(row, column);
  if (!c) return;
  c->SetNumber(color_index);
  Touch(row);
}

void PropWindow::FillFromReviewSettings(const InstanceRecord* record) {
  header_rows_ = 0;
  label_columns_ = 1;
  layout_dirty_ = true;
  if (!IsValid()) return;
  const ReviewTable* table = record ? record->Review.get() : nullptr;
  // The record's count is held to both the review slots and this grid's capacity, and a negative
  // count becomes zero.
  const int count = table ? std::clamp(table->RowCount, 0, std::min(kReviewRowSlots, capacity_rows_)) : 0;
  // Set before the cells are written, so the count can also fall; Touch could only raise it. Rows
  // beyond it keep their old text but are no longer in use.
  rows_in_use_ = count;
  if (!table) return;
  const ReviewTable& t = *table;
  for (int i = 0; i < count; ++i) {
    SetTextCell(i, 0, FieldText(t.Names[static_cast<size_t>(i)]));
    SetTextCell(i, 1, FieldText(t.Values[static_cast<size_t>(i)]));
  }
  Invalidate();
}

void PropWindow::GetCellText(int row, int column, char* buffer, size_t size) const {
  const PropCell* c = Cell(row, column);
  if (!c || row >= rows_in_use_ || !buffer || size == 0) return;
  const std::string text = c->GetStoredText();
  // One byte is kept for the terminator: "abcdef" into a buffer of 4 gives "abc".
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// Only the counts are reset; the cells keep their contents. The current row, 1, lies just past the
// single row left in use, and writing to it brings the count to 2.
void PropWindow::ResetRows() {
  rows_in_use_ = 1;
  current_row_ = 1;
  current_column_ = 0;
  vbar_.SetEnd(1);
  layout_dirty_ = true;
  Invalidate();
}

void PropWindow::SelectCurrentText() {
  PropCell* c = Cell(current_row_, current_column_);
  // A read-only cell can be selected in the plug-in but not elsewhere.
  if (c && (InPlugin() || !(c->flags & kPropCellReadOnly))) c->selected = 1;
}

// The position is set first because the selection and the caret steps work on the current cell.
// The text is saved before any editing. No notice is sent from here; that is left to
// NotifyCurrentCell.
void PropWindow::SetCurrentCell(int row, int column) {
  current_row_ = row;
  current_column_ = column;
  vbar_.EnsureVisible(row);
  const PropCell* c = Cell(row, column);
  saved_text_ = c ? c->GetStoredText() : "";
  SelectCurrentText();
  MoveCaretToEnd();
  Invalidate();
}

void PropWindow::NotifyCurrentCell() {
  if (current_notify_window_)
    p::SendMessage(current_notify_window_, current_notify_message_, static_cast<p::WPARAM>(current_row_),
                   current_column_);
}

// The plug-in's grid tells only of a new current cell.
void PropWindow::NotifyValue() {
  if (value_notify_window_ && !InPlugin())
    p::SendMessage(value_notify_window_, value_notify_message_, static_cast<p::WPARAM>(current_row_),
                   current_column_);
}

bool PropWindow::CurrentRowOnScreen() const {
  // The distance from the first scrolled row. With first row 10, 5 visible rows and 1 header row,
  // rows 10 to 15 count as on screen.
  const int k = current_row_ - vbar_.GetFirst();
  return current_row_ >= 0 && k >= 0 && k <= visible_rows_ + header_rows_ - 1;
}

// ---- Windows ---------------------------------------------------------------------------------

namespace {

constexpr uint32_t kOwnWindowStyle = p::WS_OVERLAPPEDWINDOW | p::WS_VISIBLE;

}  // namespace

p::Window PropWindow::CreateOwnWindow(uintptr_t module, const std::string& title, const PropPlacement& placement,
                                      p::Window owner) {
  module_ = module;
  p::WindowClass existing;
  // The class is registered by the first grid that needs it; later ones find it and skip this.
  if (!p::GetWindowClassInfo(kPropWindowClass, &existing)) {
    p::WindowClass c;
    c.className = kPropWindowClass;
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, which HandleMessage handles.
    c.style = p::CS_GLOBALCLASS | p::CS_DBLCLKS;
    c.proc = PropWindowProc;
    c.windowExtraBytes = 4;
    if (p::RegisterWindowClass(c) == 0) return p::Window();
  }
  owner_window_ = owner;
  // The grid passes itself as the creation parameter. WM_CREATE arrives during this call, so the
  // grid is already attached and initialized when the handle comes back.
  const p::Window w = p::CreateWindowEx(0, kPropWindowClass, title, kOwnWindowStyle, placement.x, placement.y,
                                        placement.width, placement.height, owner, p::Menu(), this);
  if (!w) return p::Window();
  SetHostWindow(w);
  // These functions hold a bare pointer to the grid, so they must be withdrawn when either the
  // window or the grid goes; WM_DESTROY and the destructor do so.
  p::GridCellSource source;
  source.rows = [this] { return rows_in_use_; };
  source.columns = [this] { return columns_; };
  source.text = [this](int row, int column) {
    const PropCell* c = Cell(row, column);
    return c ? c->GetStoredText() : std::string();
  };
  p::SetGridCellSource(w, std::move(source));
  return w;
}

void PropWindow::SetHostWindow(p::Window control) {
  grid_window_ = control;
  // The three bars share the grid's window, so they must be changed with it.
  vbar_.window = hbar_.window = list_bar_.window = control;
}

p::LRESULT PropWindowProc(p::Window window, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  if (message == p::WM_CREATE) {
    const auto* create = reinterpret_cast<const p::CreateStruct*>(lParam);
    if (create && create->param) p::SetWindowLong(window, 0, reinterpret_cast<p::LPARAM>(create->param));
  }
  // Read after the WM_CREATE step, so that message already reaches the grid. Messages sent earlier
  // in creation find none and take the default path.
  auto* grid = reinterpret_cast<PropWindow*>(p::GetWindowLong(window, 0));
  if (message == p::WM_DESTROY) p::SetGridCellSource(window, p::GridCellSource{});
  // WM_CLOSE goes to the default procedure even with a grid; that destroys the window.
  if (message == p::WM_CLOSE || !grid) return p::DefWindowProc(window, message, wParam, lParam);
  const p::LRESULT result = grid->HandleMessage(window, message, wParam, lParam);
  // The value 3 is reserved as this signal, so a handler cannot return it as a real result.
  return result == kPropRunDefault ? p::DefWindowProc(window, message, wParam, lParam) : result;
}

p::LRESULT PropWindow::HandleMessage(p::Window window, uint32_t message, p::WPARAM wParam, p::LPARAM lParam) {
  switch (message) {
    case p::WM_CREATE: {
      // During CreateOwnWindow the handle has not been returned yet, and the grid and bars need
      // their window before Initialize.
      if (!grid_window_) SetHostWindow(window);
      p::Rect client;
      p::GetClientRect(window, &client);
      const p::DcHandle dc = p::GetDC(window);
      Initialize(dc, client);
      p::ReleaseDC(window, dc);
      return 0;
    }
    case p::WM_DESTROY: return 0;
    case p::WM_SIZE: Invalidate(); return 0;
    case p::WM_KILLFOCUS: DestroyCaret(); return kPropRunDefault;
    case p::WM_PAINT: {
      p::PaintStruct ps;
      const p::DcHandle dc = p::BeginPaint(window, &ps);
      if (dc) {
        p::Rect client;
        p::GetClientRect(window, &client);
        Paint(dc, client, ps.paint);
        p::EndPaint(window, ps);
      }
      // BeginPaint has already cleared the update region, so the default procedure finds nothing
      // left to paint.
      return kPropRunDefault;
    }
    // Reports the background as erased, so it is not wiped before the grid is painted.
    case p::WM_ERASEBKGND: return 1;
    case p::WM_GETMINMAXINFO:
      if (auto* info = reinterpret_cast<p::MinMaxInfo*>(lParam)) info->minTrackSize = p::Point{75, 100};
      return 0;
    // A press on the frame closes the open list; the default must still run for the window to be
    // moved or sized.
    case p::WM_NCLBUTTONDOWN: CloseChoiceList(); Invalidate(); return kPropRunDefault;
    case p::WM_KEYDOWN: HandleKeyDown(window, static_cast<int>(wParam)); return 0;
    case p::WM_CHAR: HandleChar(window, static_cast<int>(wParam)); return 0;
    case p::WM_VSCROLL: HandleVScroll(window, wParam); return 0;
    case p::WM_MOUSEMOVE: HandleMouseMove(window, p::LParamX(lParam), p::LParamY(lParam)); return 1;
    case p::WM_LBUTTONDOWN: HandleButtonDown(window, p::LParamX(lParam), p::LParamY(lParam)); return 1;
    case p::WM_LBUTTONUP: HandleButtonUp(window, p::LParamX(lParam), p::LParamY(lParam)); return 1;
    case p::WM_LBUTTONDBLCLK: HandleDoubleClick(window, p::LParamX(lParam), p::LParamY(lParam)); return 0;
    case kMsgPropColorPicked:
      // The colour goes to the cell current when the answer arrives. SetShownText changes the text
      // and leaves the cell's kind as it is.
      if (PropCell* c = Cell(current_row_, current_column_)) {
        c->SetShownText(NumberText(static_cast<int>(lParam)));
        MoveCaretToEnd();
        Invalidate();
      }
      return 0;
    default: return kPropRunDefault;
  }
}

PropWindow* PropertyWindowGrid() {
  const p::Window w = ModelessSlotWindow(kSlotPropertyWindow);
  if (!w || !p::IsWindow(w)) return nullptr;
  PropWindow* grid = Engine().dialogs.property_grid.get();
  // The window in the slot must be the one this grid is attached to; otherwise null is returned.
  return grid && grid->GetWindow() == w ? grid : nullptr;
}

}  // namespace krt
