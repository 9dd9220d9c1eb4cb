// How the property grid lays itself out, fits its columns, paints through its back buffer and
// draws its rows, its open choice list and its caret.
#include <algorithm>
#include <cstring>

#include "engine/core/engine_host.h"
#include "engine/core/instance_table.h"
#include "engine/dialogs/grid_pickers.h"
#include "engine/dialogs/property_grid.h"
#include "engine/dialogs/property_grid_paint.h"

namespace krt {

namespace p = platform;

namespace grid_paint {

// Solid fills go through palette-relative colours, as the display's palette would match them.
void Fill(p::DcHandle dc, const p::Rect& r, p::ColorRef color) {
  // An empty or inverted rectangle is dropped before a brush is made; DrawRows relies on this when
  // the selection band's capped right edge falls at or left of the cell's left edge.
  if (r.left >= r.right || r.top >= r.bottom) return;
  // The 2 in the top byte marks the colour as palette-relative, so callers must pass colours with
  // that byte clear; DrawRows masks its sample colours for this reason.
  const p::BrushHandle brush = p::CreateSolidBrush(0x02000000u | color);
  p::FillRect(dc, r, brush);
  p::DeleteObject(brush);
}

void Line(p::DcHandle dc, int x0, int y0, int x1, int y1, p::ColorRef color) {
  // Width 0 gives a one-pixel pen under any mapping mode. The old pen goes back before the delete,
  // because GDI will not delete a pen that is still selected.
  const p::PenHandle pen = p::CreatePen(p::PS_SOLID, 0, color);
  const p::PenHandle old = p::SelectObject(dc, pen);
  p::MoveTo(dc, x0, y0);
  p::LineTo(dc, x1, y1);
  p::SelectObject(dc, old);
  p::DeleteObject(pen);
}

// Draws the whole bitmap into the given box, stretching only when the sizes differ. The bitmap
// stays the caller's: it is only borrowed by a temporary device context, and a null one draws
// nothing.
void Blit(p::DcHandle dc, p::BitmapHandle bitmap, int x, int y, int width, int height) {
  if (!bitmap) return;
  p::BitmapDescription d;
  if (!p::GetBitmapDescription(bitmap, &d)) return;
  const p::DcHandle source = p::CreateCompatibleDC(dc);
  const p::BitmapHandle old = p::SelectObject(source, bitmap);
  if (width == d.width && height == d.height)
    p::BitBlt(dc, x, y, width, height, source, 0, 0, p::SRCCOPY);
  else
    p::StretchBlt(dc, x, y, width, height, source, 0, 0, d.width, d.height, p::SRCCOPY);
  p::SelectObject(source, old);
  p::DeleteDC(source);
}

// Right and bottom edges lie outside, so two touching rectangles never both claim a point.
bool Inside(const p::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace grid_paint

namespace {

using namespace grid_paint;

constexpr int kFrame = 1;
// Draw takes these strips off the right and bottom of the inner area only while the matching bar
// is needed.
constexpr int kVerticalBarMargin = 15, kHorizontalBarMargin = 17;
// The text, the caret and the overflow measurement all use this offset; changing it in one place
// alone would part the caret from its letters.
constexpr int kTextOffset = 5;
constexpr int kFixedPitch = 1;

// Colour values hold blue in the high byte and red in the low one, so 0xFF0000 below is blue.
constexpr p::ColorRef kBackground = 0xC0C0C0;
constexpr p::ColorRef kFrameLight = 0xFFFFFF, kFrameDark = 0x7F7F7F;
constexpr p::ColorRef kSeparator = 0x808080, kSeparatorLight = 0xFFFFFF;
constexpr p::ColorRef kRowLine = 0x808080;
constexpr p::ColorRef kHeaderText = 0xFF0000, kLabelText = 0xFF0000, kDataText = 0x000000;
constexpr p::ColorRef kCurrentBack = 0xFFFFFF, kSelectedBand = 0xFF0000, kSelectedText = 0xFFFFFF;
constexpr p::ColorRef kListBack = 0xFFFFFF, kListFrame = 0x000000;


}  // namespace

// Measures in whatever font the device context holds, so font_ must be selected first. Empty text
// and a failed measurement both count as 0 wide.
int PropWindow::TextWidth(p::DcHandle dc, const std::string& text) const {
  if (text.empty()) return 0;
  p::Size size;
  if (!p::GetTextExtentPoint(dc, text, &size)) return 0;
  return size.cx;
}

// Makes font_ on the first call and keeps it, then derives the row height from it: a font 13 high
// gives rows of 15, whose last pixel line carries the row's underline.
void PropWindow::ReadFontMetrics(p::DcHandle dc) {
  if (!font_) {
    p::LogFont f;
    f.height = 12;
    f.width = 6;
    f.pitchAndFamily = kFixedPitch;
    std::strncpy(f.faceName, "MS Sans Serif", sizeof f.faceName - 1);
    font_ = p::CreateFontIndirect(f);
  }
  const p::FontHandle old = p::SelectObject(dc, font_);
  p::TextMetrics tm;
  if (p::GetTextMetrics(dc, &tm)) metrics_ = tm;
  // A zero height would give rows no room for text and reach the list's layout as a zero line
  // height.
  if (metrics_.height <= 0) metrics_.height = 12;
  row_height_ = metrics_.height + 2;
  p::SelectObject(dc, old);
}

// If loading fails the handle stays null, so the next call tries again.
void PropWindow::LoadDropButton() {
  if (!drop_bitmap_) drop_bitmap_ = LoadModuleBitmap(module_, kPropDropButtonBitmap);
}

// The module handles are refreshed on each call, the rest runs once. The order matters: measuring
// columns needs the font, and Layout needs the row height that ReadFontMetrics sets. A current row
// of -1 means no cell is current.
void PropWindow::Initialize(p::DcHandle dc, const p::Rect& client) {
  LoadDropButton();
  vbar_.module = hbar_.module = list_bar_.module = module_;
  if (initialized_) return;
  initialized_ = true;
  ReadFontMetrics(dc);
  FitColumnWidths(dc, client);
  Layout(dc, client);
  current_row_ = -1;
}

// Each column but the last becomes as wide as its widest text plus padding, and the last one ends
// at rect.right. With left 0 and widest texts of 60 and 40 in a three-column grid, the edges are
// 0, 82, 135 and rect.right.
void PropWindow::FitColumnWidths(p::DcHandle dc, const p::Rect& rect) {
  if (!IsValid()) return;
  const p::FontHandle old = p::SelectObject(dc, font_);
  edges_[0] = rect.left;
  for (int c = 0; c < columns_ - 1; ++c) {
    int w = 0;
    for (int r = 0; r < rows_in_use_; ++r)
      if (const PropCell* cell = Cell(r, c)) w = std::max(w, TextWidth(dc, cell->GetDisplayText()));
    edges_[static_cast<size_t>(c + 1)] = edges_[static_cast<size_t>(c)] + w + (c == 0 ? 22 : 13);
  }
  edges_[static_cast<size_t>(columns_)] = rect.right;
  p::SelectObject(dc, old);
  ComputeScrolledEdges();
}

// edges_ holds positions in the unscrolled content and scrolled_edges_ the same positions on
// screen. Run this after any change to edges_ or to the horizontal bar's first position, or
// drawing and hit tests use stale edges.
void PropWindow::ComputeScrolledEdges() {
  for (int i = 0; i <= columns_; ++i)
    scrolled_edges_[static_cast<size_t>(i)] = edges_[static_cast<size_t>(i)] - hbar_.GetFirst();
}

void PropWindow::Layout(p::DcHandle, const p::Rect& rect) {
  // The list closes without asking for a paint: a layout runs within one, and a hosting
  // control's own paint must find nothing left to paint.
  if (active_bar_) active_bar_->StopRepeat();
  list_open_ = false;
  vbar_.needed = hbar_.needed = 0;
  // For a client 200 high with one header row of 15, this is 200 - 2 - 15 + 1 = 184, which gives
  // 12 visible rows.
  data_height_ = (rect.bottom - rect.top) - 2 * kFrame - header_rows_ * row_height_ + 1;
  visible_rows_ = std::max(data_height_ / std::max(row_height_, 1), 0);
  // The screen-row table holds no more than 80 rows, header rows included.
  visible_rows_ = std::min(visible_rows_, kPropMaxScreenRows - header_rows_);
  data_width_ = (rect.right - rect.left) - 2 * kFrame + 1;
  // The text widths are not known yet; Draw sets the real extent once it has measured the rows in
  // view.
  hbar_.Configure(data_width_ / 3, data_width_ / 3, 0, 0, grid_window_);
  // The vertical bar counts data rows only, so its first position is an offset past the header
  // rows; code that turns it into a grid row adds header_rows_ back.
  vbar_.Configure(visible_rows_, rows_in_use_ - header_rows_, 0, 0, grid_window_);
  vbar_.window = hbar_.window = list_bar_.window = grid_window_;
  vbar_.module = hbar_.module = list_bar_.module = module_;
  active_bar_ = vbar_.needed ? &vbar_ : nullptr;
  layout_dirty_ = false;
}

// Draws the whole grid into an off-screen bitmap and copies only the update rectangle to the
// window, so no half-drawn state shows.
void PropWindow::Paint(p::DcHandle dc, const p::Rect& client, const p::Rect& update) {
  p::Rect c = client, u = update;
  p::Point corners[4] = {{c.left, c.top}, {c.right, c.bottom}, {u.left, u.top}, {u.right, u.bottom}};
  // Both rectangles go to device units because the back buffer is measured in pixels, whatever
  // mapping mode the caller's context has.
  p::LPtoDP(dc, corners, 4);
  c = p::Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  u = p::Rect{corners[2].x, corners[2].y, corners[3].x, corners[3].y};
  const p::FontHandle old_font = p::SelectObject(dc, font_);
  const p::DcHandle memory = p::CreateCompatibleDC(dc);
  const p::Size size{c.right - c.left, c.bottom - c.top};
  // The buffer is kept between paints and remade only when the client size changes. It can be
  // deleted here because each paint selects it out again before it ends.
  if (!back_buffer_ || !(back_buffer_size_ == size)) {
    if (back_buffer_) p::DeleteObject(back_buffer_);
    back_buffer_ = p::CreateCompatibleBitmap(dc, size.cx, size.cy);
    back_buffer_size_ = size;
    ++back_buffer_creations_;
  }
  const p::BitmapHandle old_bitmap = p::SelectObject(memory, back_buffer_);
  ReadFontMetrics(dc);
  if (layout_dirty_) Layout(memory, p::Rect{0, 0, size.cx, size.cy});
  Draw(memory, p::Rect{0, 0, size.cx, size.cy});
  // The update rectangle is already in device units, so the mapping is reset before the copy;
  // otherwise it would be converted a second time. The caller's context keeps this reset mapping.
  p::SetMapMode(dc, p::MM_TEXT);
  p::SetWindowOrg(dc, 0, 0);
  p::SetViewportOrg(dc, 0, 0);
  p::BitBlt(dc, u.left, u.top, u.right - u.left, u.bottom - u.top, memory, u.left - c.left, u.top - c.top, p::SRCCOPY);
  p::SelectObject(memory, old_bitmap);
  p::DeleteDC(memory);
  p::SelectObject(dc, old_font);
}

// Hides the caret first, since drawing beneath a visible caret leaves stray marks, then measures,
// places the bars, draws the rows and lastly shows the caret at its new place. Hit tests use the
// rectangles left by the last run.
void PropWindow::Draw(p::DcHandle dc, const p::Rect& rect) {
  HideCaret();
  if (layout_dirty_) Layout(dc, rect);
  Fill(dc, rect, kBackground);
  const p::FontHandle old_font = p::SelectObject(dc, font_);
  p::SetBkMode(dc, p::TRANSPARENT);
  p::SetTextAlign(dc, p::TA_LEFT | p::TA_TOP);

  // 2. The inner and data areas.
  p::Rect inner{rect.left + kFrame, rect.top + kFrame, rect.right - kFrame, rect.bottom - kFrame};
  data_area_ = inner;
  data_area_.top = rect.top + kFrame + header_rows_ * row_height_;

  // 3. How far the texts on screen reach past the available width.
  available_width_ = (inner.right - inner.left) - (vbar_.needed ? kVerticalBarMargin : 0);
  overflow_ = 0;
  const int shown_rows = vbar_.GetEnd() - vbar_.GetFirst() + header_rows_;
  for (int k = 0; k < shown_rows; ++k) {
    const int row = vbar_.GetFirst() + k;
    for (int c = 0; c < columns_; ++c) {
      const PropCell* cell = Cell(row, c);
      if (!cell) continue;
      const int left = c == 0 ? inner.left : edges_[static_cast<size_t>(c)] + inset_;
      // Uses unscrolled edges, so the result does not change as the grid scrolls sideways. A text
      // 80 wide in a column starting at 100 needs 100 + 5 + 80 = 185; with 150 available the
      // overflow is 35.
      const int need = left + kTextOffset + TextWidth(dc, cell->GetDisplayText());
      overflow_ = std::max(overflow_, need - available_width_);
    }
  }
  if (overflow_ > 0) {
    hbar_.SetExtent(available_width_, available_width_ + overflow_);
  } else {
    hbar_.needed = 0;
    // Without this the grid would stay shifted with no bar left to bring it back.
    hbar_.SetFirst(0);
  }

  // 4. The bars' margins.
  const p::Rect bars_area = inner;
  if (vbar_.needed) {
    inner.right -= kVerticalBarMargin;
    vbar_.DragThumb(data_area_.top + 32, inner.bottom - 34);
  }
  if (hbar_.needed) inner.bottom -= kHorizontalBarMargin;
  data_area_.right = inner.right;
  data_area_.bottom = inner.bottom;
  inner_area_ = inner;
  // The horizontal position may have just gone back to 0, so the edges are worked out again before
  // anything is drawn with them.
  ComputeScrolledEdges();

  // 5. Column separators and the frame.
  for (int i = 1; i < columns_; ++i) {
    const int x = scrolled_edges_[static_cast<size_t>(i)];
    // The line runs to rect.top - 1 because LineTo leaves out its end point. The light line beside
    // it makes the separator look engraved.
    Line(dc, x, inner.bottom, x, rect.top - 1, kSeparator);
    Line(dc, x + 1, inner.bottom, x + 1, rect.top - 1, kSeparatorLight);
  }
  Line(dc, rect.left, rect.bottom - 1, rect.left, rect.top, kFrameLight);
  Line(dc, rect.left, rect.top, rect.right - 1, rect.top, kFrameLight);
  Line(dc, rect.right - 1, rect.top, rect.right - 1, rect.bottom - 1, kFrameDark);
  Line(dc, rect.right - 1, rect.bottom - 1, rect.left, rect.bottom - 1, kFrameDark);

  // 6. Header rows, then the data rows in view.
  for (auto& screen_row : cell_rects_) screen_row.fill(p::Rect{-5000, 0, -5000, 0});
  // The table was just filled with the -5000 marker, so slots that DrawRows does not reach read as
  // not on screen.
  DrawRows(dc, 0, header_rows_, true);
  // Bar positions become grid rows by adding the header rows: with one header row, a first of 4
  // and an end of 14, rows 5 to 14 are drawn.
  DrawRows(dc, vbar_.GetFirst() + header_rows_, vbar_.GetEnd() + header_rows_, false);

  // 7, 8. The open list, or the caret.
  if (list_open_) DrawChoiceList(dc);
  const int k = current_row_ - vbar_.GetFirst();
  if (!list_open_ && current_row_ >= 0 && k >= 0 && k <= visible_rows_ + header_rows_ - 1) ShowCaret();

  // 9. The bars.
  p::Rect vertical = bars_area, horizontal = bars_area;
  if (hbar_.needed) vertical.bottom -= kHorizontalBarMargin;
  if (vbar_.needed) horizontal.right -= kVerticalBarMargin;
  if (vbar_.needed) vbar_.DrawVertical(vertical, dc);
  if (hbar_.needed) hbar_.DrawHorizontal(horizontal, dc);
  p::SelectObject(dc, old_font);
}

p::Rect PropWindow::ScreenCellRect(int screen_row, int column) const {
  if (screen_row < 0 || screen_row >= kPropMaxScreenRows || column < 0 || column >= columns_)
    return p::Rect{-5000, 0, -5000, 0};
  return cell_rects_[static_cast<size_t>(screen_row)][static_cast<size_t>(column)];
}

// Turns a grid row into a screen row; header rows do not scroll. With one header row, 10 visible
// rows and a first of 4, row 5 maps to screen row 1 and row 14 to 10, while rows 4 and 15 give
// false. On false, out is left untouched.
bool PropWindow::CellRectOf(int row, int column, p::Rect* out) const {
  const int k = row < header_rows_ ? row : row - vbar_.GetFirst();
  if (row >= header_rows_ && (k < header_rows_ || k >= header_rows_ + visible_rows_)) return false;
  const p::Rect r = ScreenCellRect(k, column);
  if (r.left == -5000) return false;
  *out = r;
  return true;
}

p::Rect PropWindow::SwatchRect(const p::Rect& cell) const {
  // The 40 pixels on the left stay free for the index number. The click test uses this same
  // rectangle, so what is drawn is what can be clicked.
  return p::Rect{cell.left + 40, cell.top + 3, cell.right - 4, cell.bottom - 3};
}

void PropWindow::DrawCellText(p::DcHandle dc, const p::Rect& cell, int x, int y, const std::string& text,
                              p::ColorRef color) {
  p::Rect clip = cell;
  // A cell scrolled partly off the left is cut at the inset, so its text does not run over the
  // frame.
  clip.left = std::max(clip.left, inset_);
  if (clip.left >= clip.right) return;
  p::SetTextColor(dc, color);
  p::ExtTextOut(dc, x, y, p::ETO_CLIPPED, &clip, text);
}

// Besides drawing, this records each cell's rectangle for hit tests, and for the current cell the
// caret position, the first character shown and the drop button.
void PropWindow::DrawRows(p::DcHandle dc, int first_row, int end_row, bool header) {
  // An out-of-range instance number is pulled to the nearest entry; the table must hold at least
  // one.
  const InstanceRecord* record = GetInstanceTable()[static_cast<size_t>(
      std::clamp(instance_, 0, static_cast<int>(GetInstanceTable().size()) - 1))].get();
  for (int row = first_row; row < end_row; ++row) {
    if (row < 0 || row >= capacity_rows_) continue;
    const int k = header ? row : row - vbar_.GetFirst();
    if (k < 0 || k >= kPropMaxScreenRows) continue;
    // With one header row of 15 and a top of 0, data_area_.top is 16; grid row 5 at a first of 4
    // is screen row 1 and lands exactly there.
    const int y = header ? 1 + row * row_height_ : data_area_.top + (k - header_rows_) * row_height_;
    for (int c = 0; c < columns_; ++c) {
      p::Rect cell;
      cell.left = c == 0 ? inner_area_.left - hbar_.GetFirst() : scrolled_edges_[static_cast<size_t>(c)] + inset_;
      cell.right = c == columns_ - 1 ? inner_area_.right - inset_ : scrolled_edges_[static_cast<size_t>(c + 1)] - inset_;
      if (c == 0 && columns_ > 1) cell.right = scrolled_edges_[1];
      cell.top = y;
      cell.bottom = y + row_height_;
      // Stored even when the grid has no cell here, because the underline below reads the first
      // and last column's rectangles.
      cell_rects_[static_cast<size_t>(k)][static_cast<size_t>(c)] = cell;
      PropCell* pc = Cell(row, c);
      if (!pc) continue;
      const bool current = row == current_row_ && c == current_column_;
      p::ColorRef color = header ? kHeaderText : c < label_columns_ ? kLabelText : kDataText;
      if (pc->flags & kPropCellOwnColor) color = pc->text_color;
      std::string text = pc->GetDisplayText();
      if (current) {
        caret_y_ = y;
        Fill(dc, cell, kCurrentBack);
        const int width = cell.right - cell.left;
        // The text scrolls so that the caret stays inside the cell.
        const int caret = std::clamp(caret_, 0, static_cast<int>(text.size()));
        int f = 0;
        // Drops characters from the left until the text up to the caret fits. At 6 pixels a
        // character, a width of 43 and the caret at 10, the limit is 40, so f stops at 4 with 6
        // characters taking 36. At f = 0 the character after the caret must fit as well.
        for (; f < caret; ++f) {
          const int upto = f == 0 ? std::min(caret + 1, static_cast<int>(text.size())) : caret;
          if (TextWidth(dc, text.substr(static_cast<size_t>(f), static_cast<size_t>(upto - f))) < width - 3) break;
        }
        first_char_ = f;
        caret_x_ = cell.left + kTextOffset + TextWidth(dc, text.substr(static_cast<size_t>(f), static_cast<size_t>(caret - f)));
        const std::string shown = text.substr(static_cast<size_t>(f));
        p::ColorRef text_color = (pc->flags & kPropCellOwnColor) ? pc->text_color : kDataText;
        // The band is left out while the list is open, as the list marks the current choice
        // itself.
        if (pc->selected && !list_open_) {
          const int end = cell.left + kTextOffset + TextWidth(dc, shown) + kTextOffset;
          Fill(dc, p::Rect{cell.left, cell.top, std::min(end, cell.right), cell.bottom}, kSelectedBand);
          text_color = kSelectedText;
        }
        DrawCellText(dc, cell, cell.left + kTextOffset, y, shown, text_color);
      } else {
        DrawCellText(dc, cell, cell.left + kTextOffset, y, text, color);
      }
      if (pc->kind == kPropCellColor) {
        // The cell stores a palette index as text; text that is not a number reads as 0, and so
        // does anything outside 0 to 255. OpenColorPicker follows the same rule.
        int index = std::atoi(pc->GetStoredText().c_str());
        if (index < 0 || index > 255) index = 0;
        const p::Rect swatch = SwatchRect(cell);
        Fill(dc, swatch, SampleColor(index, record) & 0xFFFFFF);
      }
      if (current && pc->kind == kPropCellChoice) {
        drop_button_ = p::Rect{cell.right - 12, cell.top, cell.right + 2, cell.top + 14};
        // While pressed, the button is drawn a pixel smaller and shifted right and down, which
        // makes it look pushed in.
        if (button_down_ && Inside(drop_button_, last_pointer_.x, last_pointer_.y))
          Blit(dc, drop_bitmap_, cell.right - 11, cell.top + 2, 13, 13);
        else
          Blit(dc, drop_bitmap_, cell.right - 12, cell.top, 14, 14);
      }
    }
    // The line under the row, clipped to the inner area.
    const int left = std::max(inner_area_.left, cell_rects_[static_cast<size_t>(k)][0].left);
    const int right = std::min(inner_area_.right, cell_rects_[static_cast<size_t>(k)][static_cast<size_t>(columns_ - 1)].right);
    const int line_y = y + row_height_ - 1;
    if (left < right && line_y >= inner_area_.top && line_y < inner_area_.bottom) Line(dc, left, line_y, right, line_y, kRowLine);
  }
}

// Places the list against the current cell, draws the choices in view and records their
// rectangles. item_rects_ and item_choices_ run in step: entry n of one belongs to entry n of the
// other.
void PropWindow::DrawChoiceList(p::DcHandle dc) {
  const PropCell* c = Cell(current_row_, current_column_);
  p::Rect cell;
  if (!c || !CellRectOf(current_row_, current_column_, &cell)) return;
  const int fh = metrics_.height;
  const int shown = std::min(c->choice_count, list_bar_.GetPage());
  if (list_upward_) {
    list_rect_ = p::Rect{cell.left - 2, cell.top - shown * fh - 2, cell.right + 2, cell.top};
  } else {
    // With the cell's top at 100, lines of 13 and 5 choices, the box runs from 113 to 180; the
    // items start 2 lower, at 115, and the last ends at 180.
    list_rect_ = p::Rect{cell.left - 2, cell.top + fh, cell.right + 2, cell.top + (shown + 1) * fh + 2};
  }
  Fill(dc, list_rect_, kListBack);
  if (list_upward_) {
    Line(dc, list_rect_.left, list_rect_.bottom - 1, list_rect_.left, list_rect_.top, kListFrame);
    Line(dc, list_rect_.left, list_rect_.top, list_rect_.right, list_rect_.top, kListFrame);
  } else {
    Line(dc, list_rect_.right - 1, cell.bottom - 1, list_rect_.left, cell.bottom - 1, kListFrame);
    Line(dc, list_rect_.left, cell.bottom - 1, list_rect_.left, list_rect_.bottom - 1, kListFrame);
    Line(dc, list_rect_.left, list_rect_.bottom - 1, list_rect_.right, list_rect_.bottom - 1, kListFrame);
  }
  item_rects_.clear();
  item_choices_.clear();
  int y = list_upward_ ? list_rect_.top : list_rect_.top + 2;
  for (int i = 0; i < shown; ++i, y += fh) {
    const int choice = list_bar_.GetFirst() + i;
    if (choice < 0 || choice >= c->choice_count) break;
    const p::Rect item{list_rect_.left, y, list_rect_.right, y + fh};
    p::ColorRef color = kDataText;
    if (choice == c->current_choice) {
      Fill(dc, item, kSelectedBand);
      color = kSelectedText;
    }
    p::SetTextColor(dc, color);
    p::ExtTextOut(dc, list_rect_.left + 3, y, p::ETO_CLIPPED, &item, c->GetChoiceText(choice));
    item_rects_.push_back(item);
    item_choices_.push_back(choice);
  }
  list_bar_.DragThumb(list_rect_.top + 32, list_rect_.bottom - 34);
  if (list_bar_.needed) list_bar_.DrawVertical(list_rect_, dc);
}

void PropWindow::ShowCaret() {
  const PropCell* c = Cell(current_row_, current_column_);
  // Choice and read-only cells take no typing, so they get no caret. The caret_shown_ test keeps
  // each show paired with one hide.
  if (!c || c->kind == kPropCellChoice || (c->flags & kPropCellReadOnly) || caret_shown_) return;
  if (vbar_.GetEnd() <= header_rows_ && !CurrentEngineHost().runs_in_plugin) return;
  if (!grid_window_) return;
  if (!caret_created_) {
    p::CreateCaret(grid_window_, p::BitmapHandle(), p::GetSystemMetrics(p::SM_CXBORDER), metrics_.height);
    caret_created_ = true;
  }
  // DrawRows set this position, so the rows must be drawn before the caret is shown.
  p::SetCaretPos(caret_x_, caret_y_);
  p::ShowCaret(grid_window_);
  caret_shown_ = true;
}

void PropWindow::HideCaret() {
  // Windows counts hide calls, and a second one would need a second show to undo it; the flag
  // prevents that.
  if (caret_shown_ && grid_window_) p::HideCaret(grid_window_);
  caret_shown_ = false;
}

void PropWindow::DestroyCaret() {
  HideCaret();
  if (caret_created_) {
    p::CaretState state;
    // A thread's windows share one caret, so it is destroyed only if this grid's window still owns
    // it.
    if (p::GetCaretState(&state) && state.window == grid_window_) p::DestroyCaret();
  }
  caret_created_ = false;
}

}  // namespace krt
