// The caret and the search of top-level windows by class and title.
#include <algorithm>
#include <cctype>

#include "platform/window/window_internal.h"

namespace platform {

using namespace window_detail;

namespace {

// Compares byte by byte, so ignoring case works on single bytes in the current C locale. The
// unsigned casts matter because tolower is undefined for negative values other than EOF.
bool SameText(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (ignore_case ? std::tolower(x) != std::tolower(y) : x != y) return false;
  }
  return true;
}

// The screen shows the caret's old place again from the back buffer, and then its new one.
void ShowCaretChange(State& s, Window window, const Rect& old_rect) {
  if (!s.native) return;
  if (WindowRecord* r = Find(s, window)) {
    s.native->Present(*r, old_rect);
    if (s.caretWindow == window) s.native->Present(*r, s.caretRect);
  }
}

}  // namespace

// Gives the first match in the order of topLevels, or an empty Window. An empty class or title
// matches anything; a class is compared without regard to case, a title exactly.
Window FindWindow(std::string_view className, std::string_view title) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  for (Window w : s.topLevels) {
    WindowRecord* r = Find(s, w);
    if (!r || r->destroying) continue;
    if (!className.empty() && !(r->cls && SameText(r->cls->info.className, className, true))) continue;
    if (!title.empty() && !SameText(r->title, title, false)) continue;
    return w;
  }
  return Window();
}

bool CreateCaret(Window window, BitmapHandle, int width, int height) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!Find(s, window)) return false;
  // The old caret is kept aside because the screen must be restored where it stood, perhaps in
  // another window. The new one starts hidden at 0,0 until ShowCaret.
  const Window old_window = s.caretWindow;
  const Rect old_rect = s.caretRect;
  const bool was_shown = s.caretShown;
  if (width <= 0) width = 1;
  if (height <= 0) height = 1;
  s.caretWindow = window;
  s.caretRect = Rect{0, 0, width, height};
  s.caretShown = false;
  if (was_shown) ShowCaretChange(s, old_window, old_rect);
  return true;
}

bool DestroyCaret() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.caretWindow) return false;
  const Window window = s.caretWindow;
  const bool was_shown = s.caretShown;
  // Cleared before the redraw, so ShowCaretChange presents only the old place and no new one.
  s.caretWindow = Window();
  s.caretShown = false;
  if (was_shown) ShowCaretChange(s, window, s.caretRect);
  return true;
}

bool ShowCaret(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // An empty window means whichever window has the caret; any other must be its owner. HideCaret
  // follows the same rule.
  if (!s.caretWindow || (window && window != s.caretWindow)) return false;
  // Showing is a flag, not a count: a repeated call succeeds without a redraw, and one HideCaret
  // undoes several ShowCaret calls.
  if (!s.caretShown) {
    s.caretShown = true;
    ShowCaretChange(s, s.caretWindow, s.caretRect);
  }
  return true;
}

bool HideCaret(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.caretWindow || (window && window != s.caretWindow)) return false;
  if (s.caretShown) {
    s.caretShown = false;
    ShowCaretChange(s, s.caretWindow, s.caretRect);
  }
  return true;
}

bool SetCaretPos(int x, int y) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.caretWindow) return false;
  const Rect old_rect = s.caretRect;
  // Moves the corner and keeps the size: 0,0,2,16 moved to 10,20 becomes 10,20,12,36.
  s.caretRect = Rect{x, y, x + (old_rect.right - old_rect.left), y + (old_rect.bottom - old_rect.top)};
  if (s.caretShown) ShowCaretChange(s, s.caretWindow, old_rect);
  return true;
}

bool GetCaretPos(Point* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.caretWindow || !out) return false;
  *out = Point{s.caretRect.left, s.caretRect.top};
  return true;
}

bool GetCaretState(CaretState* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.caretWindow || !out) return false;
  *out = CaretState{s.caretWindow, s.caretRect, s.caretShown};
  return true;
}

}  // namespace platform
