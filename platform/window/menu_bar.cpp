// The menu bar of a top-level window: its row laid out and painted, a press in it turned into
// the label's popup or command, and the observer told where a bar or a drawn column stands.
#include <algorithm>

#include "platform/window/window_internal.h"

namespace platform {
namespace window_detail {

namespace {

// Blank space either side of a label, as wide as a short word's letters.
constexpr int kLabelPadding = 6;

// One laid-out label: item is what outside callers get, with its rectangle in screen pixels, while
// sub and grayed steer the press and the painting.
struct BarLabel {
  ShownMenuItem item;
  Menu sub;
  bool grayed = false;
};

FontHandle BarFont() { return FontHandle::From(GetStockObject(DEFAULT_GUI_FONT)); }

// The row above the client area, in screen pixels, as wide as the client.
Rect MenuRowOnScreen(const State& s, const WindowRecord& w) {
  // With the client origin at (100, 80), a surface 300 wide and a row of 20, the result spans x
  // 100 to 400 and y 60 to 80.
  const Point origin = ClientOriginOnScreen(s, w);
  return Rect{origin.x, origin.y - MenuRowHeight(w), origin.x + w.surfaceSize.cx, origin.y};
}

// Painting, hit testing and reporting share this layout, so a press lands on the label that was
// drawn. The list is empty when there is no row, no live menu or no device context.
std::vector<BarLabel> LayoutLocked(State& s, const WindowRecord& w) {
  std::vector<BarLabel> labels;
  MenuRecord* m = MenuRowHeight(w) ? FindMenu(s, w.menuBar) : nullptr;
  if (!m) return labels;
  const Rect row = MenuRowOnScreen(s, w);
  DcHandle dc = CreateCompatibleDC(DcHandle());
  if (!dc) return labels;
  FontHandle old = SelectObject(dc, BarFont());
  int x = row.left;
  for (const MenuItem& i : m->items) {
    // Separators take no room, so a label's index can differ from its menu position.
    if (i.flags & MF_SEPARATOR) continue;
    BarLabel label;
    label.item.label = i.text;
    auto& text = label.item.label;
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    Size extent;
    GetTextExtentPoint(dc, text, &extent);
    // A text 24 pixels wide gets a label of 36, and the next one starts where it ends.
    const int width = extent.cx + 2 * kLabelPadding;
    label.item.id = (i.flags & MF_POPUP) ? 0 : i.id;
    label.item.screen = Rect{x, row.top, x + width, row.bottom};
    label.sub = i.sub;
    label.grayed = (i.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    labels.push_back(std::move(label));
    x += width;
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return labels;
}

}  // namespace

int MenuRowHeight(const WindowRecord& w) {
  return !(w.style & WS_CHILD) && w.menuBar ? GetSystemMetrics(SM_CYMENU) : 0;
}

BitmapHandle PaintMenuBarLocked(State& s, const WindowRecord& w) {
  const int height = MenuRowHeight(w);
  if (!height || !FindMenu(s, w.menuBar)) return BitmapHandle();
  const Rect row = MenuRowOnScreen(s, w);
  BitmapInfoHeader header;
  header.width = std::max(row.right - row.left, 1);
  // A negative height asks for a top-down bitmap, so its first line is the top of the row.
  header.height = -height;
  header.bitCount = 32;
  void* bits = nullptr;
  BitmapHandle picture = CreateDIBSection(DcHandle(), &header, DIB_RGB_COLORS, &bits);
  if (!picture) return picture;
  DcHandle dc = CreateDeviceContext(picture, DisplayCapabilities());
  BrushHandle face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(dc, Rect{0, 0, header.width, height}, face);
  DeleteObject(face);
  FontHandle old = SelectObject(dc, BarFont());
  SetBkMode(dc, TRANSPARENT);
  Size letter;
  GetTextExtentPoint(dc, "Ag", &letter);
  for (const BarLabel& label : LayoutLocked(s, w)) {
    SetTextColor(dc, GetSysColor(label.grayed ? COLOR_BTNSHADOW : COLOR_BTNTEXT));
    // Labels are laid out in screen pixels, but the picture begins at the row's left edge. A 14
    // pixel letter height in a row of 20 puts the text at 3.
    TextOut(dc, label.item.screen.left - row.left + kLabelPadding, (height - letter.cy) / 2, label.item.label);
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  return picture;
}

bool ShownMenuBarLocked(State& s, const WindowRecord& w, ShownMenu* out) {
  // Without an observer the layout is skipped. The caller hands the result to ReportMenuShown
  // after releasing the lock, since that locks again.
  if (!w.visible || !MenuRowHeight(w) || !s.menuShownObserver) return false;
  out->window = w.self;
  out->bar = true;
  out->items.clear();
  for (BarLabel& label : LayoutLocked(s, w)) out->items.push_back(std::move(label.item));
  return true;
}

}  // namespace window_detail

using namespace window_detail;

bool GetMenuBarItems(Window window, std::vector<ShownMenuItem>* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* w = Find(s, window);
  if (!w || !MenuRowHeight(*w) || !out) return false;
  out->clear();
  for (BarLabel& label : LayoutLocked(s, *w)) out->push_back(std::move(label.item));
  return true;
}

void TrackMenuBar(Window window, Point screen) {
  BarLabel hit;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* w = Find(s, window);
    if (!w) return;
    const std::vector<BarLabel> labels = LayoutLocked(s, *w);
    auto at = std::find_if(labels.begin(), labels.end(), [&](const BarLabel& l) {
      const Rect& r = l.item.screen;
      return screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom;
    });
    if (at == labels.end() || at->grayed) return;
    // Copied because the labels end with this scope, and both calls below lock the state
    // themselves, so they must run outside it.
    hit = *at;
  }
  if (hit.sub) {
    TrackPopupMenu(hit.sub, TPM_LEFTALIGN, hit.item.screen.left, hit.item.screen.bottom, window);
  } else {
    ChooseMenuBarItem(window, hit.item.id);
  }
}

void SetMenuShownObserver(MenuShownObserver observer) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.menuShownObserver = std::move(observer);
}

void ReportMenuShown(const ShownMenu& menu) {
  MenuShownObserver observer;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    observer = s.menuShownObserver;
  }
  // Called on a copy without the lock, so the observer may call functions that take it or install
  // another observer.
  if (observer) observer(menu);
}

}  // namespace platform
