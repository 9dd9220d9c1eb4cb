// The scroll bars the property grid draws itself: rows, pixels and the open list's choices.
#include <algorithm>

#include "engine/core/engine_host.h"
#include "engine/core/engine_state.h"
#include "engine/dialogs/dialogs_state.h"
#include "engine/dialogs/property_grid.h"
#include "engine/dialogs/property_grid_paint.h"

namespace krt {

namespace p = platform;

namespace {

using namespace grid_paint;

constexpr uint32_t kRepeatMs = 100;
constexpr p::ColorRef kFace = 0xC0C0C0;
// These values index both kBitmapIds and bitmaps, so the enumerators and the id table must keep
// the same order.
enum BarBitmap { kDown, kUp, kVThumb, kHThumb, kLeft, kRight, kTrack };
constexpr int kBitmapIds[] = {kPropDownArrowBitmap, kPropUpArrowBitmap, kPropVerticalThumbBitmap,
                              kPropHorizontalThumbBitmap, kPropLeftArrowBitmap, kPropRightArrowBitmap,
                              kPropTrackBitmap};

DialogsState& Dialogs() { return Engine().dialogs; }

}  // namespace

// The bar frees its own timer and bitmaps. The repeat pointers are cleared only while they name
// this bar, so a late AutoRepeat cannot step a bar that is gone and another bar's repeat is left
// alone.
PropScrollBar::~PropScrollBar() {
  if (timer) p::KillTimer(p::Window(), timer);
  for (p::BitmapHandle& b : bitmaps)
    if (b) p::DeleteObject(b);
  if (EngineStateExists() && Dialogs().repeat_bar == this) {
    Dialogs().repeat_bar = nullptr;
    Dialogs().repeat_grid = nullptr;
  }
}

void PropScrollBar::LoadBitmaps() {
  for (size_t i = 0; i < bitmaps.size(); ++i)
    if (!bitmaps[i]) bitmaps[i] = LoadModuleBitmap(module, kBitmapIds[i]);
}

// Moves the visible range just far enough to hold keep: with page 10, first 0, keep 12 and total
// 20, first becomes 3 and end 13, one past the last row shown. The test against first comes
// second, so keep also wins with a page of 0.
void PropScrollBar::Configure(int page_size, int total_size, int keep, int offset, p::Window capture_window) {
  LoadBitmaps();
  page = page_size;
  total = total_size;
  top_offset = offset;
  capture = capture_window;
  if (keep >= first + page) first = keep - page + 1;
  if (keep < first) first = keep;
  needed = page < total;
  end = std::min(first + page, total);
}

// The inner max makes the upper bound 0 when everything fits, since std::clamp needs bounds that
// do not cross.
void PropScrollBar::KeepFirstInRange() { first = std::clamp(first, 0, std::max(0, total - page)); }

void PropScrollBar::SetExtent(int page_size, int total_size) {
  page = page_size;
  total = total_size;
  needed = page < total;
  KeepFirstInRange();
  end = std::min(first + page, total);
}

// A step past either end is clamped, and a bar that did not move asks for no repaint.
void PropScrollBar::ScrollBy(int step) {
  const int before = first;
  first += step;
  KeepFirstInRange();
  end = std::min(first + page, total);
  if (first != before && window) p::InvalidateRect(window, nullptr, false);
}

void PropScrollBar::EnsureVisible(int index) {
  const int before = first;
  if (index >= first + page) first = index - page + 1;
  if (index < first) first = index;
  if (total < page) return;
  first = std::min(first, total - page);
  end = std::min(first + page, total);
  if (first != before && window) p::InvalidateRect(window, nullptr, false);
}

void PropScrollBar::FillTrack(p::DcHandle dc) {
  Fill(dc, bar, kFace);
  if (!bitmaps[kTrack]) return;
  const p::BrushHandle pattern = p::CreatePatternBrush(bitmaps[kTrack]);
  p::FillRect(dc, bar, pattern);
  p::DeleteObject(pattern);
}

// An arrow held down looks pressed: its picture a pixel in, under a dark edge.
void PropScrollBar::DrawPart(p::DcHandle dc, const p::Rect& part, p::BitmapHandle bitmap) {
  // The thumb is told apart by its address, so callers have to pass the member itself and not a
  // copy.
  const bool pressed = button_down && !dragging && Inside(part, last_x, last_y) && &part != &thumb;
  if (!pressed) {
    Blit(dc, bitmap, part.left, part.top, 16, 16);
    return;
  }
  Blit(dc, bitmap, part.left + 1, part.top + 1, 15, 15);
  Line(dc, part.left + 2, part.bottom - 1, part.left + 2, part.top + 2, kFace);
  Line(dc, part.left + 2, part.top + 2, part.right, part.top + 2, kFace);
  Line(dc, part.left, part.bottom, part.left, part.top, 0x000000);
  Line(dc, part.left, part.top, part.right, part.top, 0x000000);
}

// Sets the rectangles that ButtonDown and TrackPointer test later, so the bar must be drawn before
// it can be hit. During a drag only the thumb follows the pointer here; DragThumb works out first.
void PropScrollBar::DrawVertical(const p::Rect& r, p::DcHandle dc) {
  vertical = 1;
  drawn = 1;
  bar = p::Rect{r.right - 16, r.top + top_offset, r.right, r.bottom};
  FillTrack(dc);
  back_arrow = p::Rect{r.right - 16, r.top + top_offset, r.right, r.top + top_offset + 16};
  forward_arrow = p::Rect{r.right - 16, r.bottom - 16, r.right, r.bottom};
  DrawPart(dc, back_arrow, bitmaps[kUp]);
  DrawPart(dc, forward_arrow, bitmaps[kDown]);
  const int v = r.top + top_offset + 16, u = r.bottom - 31;
  int y = v;
  if (dragging) {
    y = last_y - 8;
  } else if (total > page) {
    // With v 16, u 100, total 30, page 10 and first 10, the thumb sits at 16 + 0.5 * 84 = 58.
    y = v + static_cast<int>(static_cast<double>(first) / (total - page) * (u - v));
  }
  // The max is applied last, so in a bar too short for the thumb, where u is less than v, the
  // thumb stays at v.
  y = std::max(v, std::min(y, u));
  thumb = p::Rect{r.right - 16, y, r.right, y + 16};
  DrawPart(dc, thumb, bitmaps[kVThumb]);
}

void PropScrollBar::DrawHorizontal(const p::Rect& r, p::DcHandle dc) {
  vertical = 0;
  drawn = 1;
  bar = p::Rect{r.left, r.bottom - 16, r.right - 16, r.bottom};
  FillTrack(dc);
  back_arrow = p::Rect{r.left, r.bottom - 16, r.left + 16, r.bottom};
  forward_arrow = p::Rect{r.right - 16, r.bottom - 16, r.right, r.bottom};
  DrawPart(dc, back_arrow, bitmaps[kLeft]);
  DrawPart(dc, forward_arrow, bitmaps[kRight]);
  const int span = r.right - r.left - 47;
  int q;
  // Unlike DrawVertical, a drag sets first while painting. With span 100 and 20 positions, a thumb
  // offset of 35 gives 20 * (0.35 + 0.01) = 7.2, so first is 7; the 0.01 keeps the truncating cast
  // from falling one short.
  if (dragging) {
    q = std::clamp(last_x, r.left + 16, r.right - 32);
    if (span > 0)
      first = static_cast<int>((total - page) * (static_cast<double>(q - (r.left + 16)) / span + 0.01));
    KeepFirstInRange();
    end = std::min(first + page, total);
  } else {
    q = r.left + 16 + (total > page ? static_cast<int>(static_cast<double>(span) * first / (total - page)) : 0);
  }
  q = std::max(r.left + 16, std::min(q, r.right - 32));
  thumb = p::Rect{q, r.bottom - 16, q + 16, r.bottom};
  DrawPart(dc, thumb, bitmaps[kHThumb]);
}

// With low 16, high 100 and 20 positions, last_y 66 puts the thumb's top at 58 and first at 20 *
// 42 / 84 = 10. Requiring high > low also keeps the divisor from being 0.
void PropScrollBar::DragThumb(int low, int high) {
  if (dragging && high > low) {
    const int y = std::min(std::max(last_y - 8, low), high);
    first = static_cast<int>(static_cast<double>(total - page) * (y - low) / (high - low));
    KeepFirstInRange();
  }
  end = std::min(first + page, total);
}

void PropScrollBar::StopRepeat() {
  if (timer) {
    p::KillTimer(p::Window(), timer);
    timer = 0;
  }
  if (capture && p::GetCapture() == capture) p::ReleaseCapture();
}

// Returns 2 for an arrow or the track, 1 for the thumb, 3 for a choice picked from the open list
// and 0 otherwise. The bar registers itself first because AutoRepeat is a plain timer callback
// that finds its bar through Dialogs().
int PropScrollBar::ButtonDown(PropWindow& grid, int x, int y) {
  Dialogs().repeat_grid = &grid;
  Dialogs().repeat_bar = this;
  button_down = 1;
  // The press is where the repeat steps until the pointer moves.
  last_x = x;
  last_y = y;
  const bool forward = Inside(forward_arrow, x, y), back = Inside(back_arrow, x, y);
  if (forward || back) {
    ScrollBy(forward ? 1 : -1);
    if (!timer) {
      timer = p::SetTimer(p::Window(), 0, kRepeatMs, AutoRepeat);
      if (capture) p::SetCapture(capture);
    }
    return 2;
  }
  // Has to come before the drag takes the capture, since StopRepeat releases it.
  StopRepeat();
  if (Inside(thumb, x, y)) {
    dragging = 1;
    if (capture) p::SetCapture(capture);
    return 1;
  }
  if (drawn && vertical && x >= back_arrow.left && x < back_arrow.right && y >= back_arrow.bottom &&
      y < forward_arrow.top) {
    ScrollBy(y > thumb.top ? 2 : -2);
    return 2;
  }
  if (grid.GetCurrentRow() >= 0 && grid.ChoiceListOpen() && Inside(grid.ChoiceListRect(), x, y) &&
      !Inside(grid.DropButtonRect(), x, y)) {
    const std::vector<p::Rect>& items = grid.ChoiceItemRects();
    for (size_t i = 0; i < items.size(); ++i) {
      if (!Inside(items[i], x, y)) continue;
      // Item rectangles count from the first choice shown: with the list scrolled to 5, item 2 is
      // choice 7.
      if (PropCell* c = grid.Cell(grid.GetCurrentRow(), grid.GetCurrentColumn()))
        c->SelectChoice(grid.ListBar().GetFirst() + static_cast<int>(i));
      if (window) p::InvalidateRect(window, nullptr, false);
      return 3;
    }
    if (window) p::InvalidateRect(window, nullptr, false);
  }
  return 0;
}

void PropScrollBar::AutoRepeat(p::Window, uint32_t, uintptr_t, uint32_t) {
  if (!EngineStateExists()) return;
  PropScrollBar* b = Dialogs().repeat_bar;
  if (!b || !b->button_down) return;
  // Uses the last pointer position, so stepping pauses while the pointer is off the arrow and
  // resumes when it returns; the timer itself runs until StopRepeat.
  if (Inside(b->forward_arrow, b->last_x, b->last_y)) b->ScrollBy(1);
  else if (Inside(b->back_arrow, b->last_x, b->last_y)) b->ScrollBy(-1);
}

int PropScrollBar::ButtonUp(int x, int y) {
  button_down = 0;
  dragging = 0;
  StopRepeat();
  if (!drawn) return 0;
  if (window) p::InvalidateRect(window, nullptr, false);
  return Inside(bar, x, y) ? 1 : 0;
}

void PropScrollBar::TrackPointer(int x, int y) {
  // Recorded even for a bar not drawn, because AutoRepeat, DragThumb and the drawing read these
  // two.
  last_x = x;
  last_y = y;
  if (!drawn) return;
  bool over = vertical ? (y >= bar.top && y < bar.bottom) : (x >= bar.left && x < bar.right);
  if (CurrentEngineHost().runs_in_plugin) over = Inside(bar, x, y);
  if (over && window) p::InvalidateRect(window, nullptr, false);
}

}  // namespace krt
