// Mouse and keyboard routing, capture, the cursor, and window scroll bars.
#include <algorithm>
#include <cstdlib>

#include "platform/window/window_internal.h"

namespace platform {
namespace window_detail {

namespace {

// Turns pointer, wheel, key and character input into posted window messages, and keeps the
// capture, cursor and scroll bar state beside them. The Inject functions take the state lock and
// call a Deliver function, which expects that lock held, records the input in the shared State
// where it changes it, picks a window and ends in PostLocked. Functions that must tell a window
// procedure something copy what they need under the lock, leave its scope and then call
// SendMessage, which takes the same lock itself. Scroll bar changes go through ChangeBar, which
// also announces a changed client size.
WPARAM KeyStateFlags(const State& s) {
  WPARAM f = 0;
  if (s.keysDown[VK_LBUTTON]) f |= MK_LBUTTON;
  if (s.keysDown[VK_RBUTTON]) f |= MK_RBUTTON;
  if (s.keysDown[VK_MBUTTON]) f |= MK_MBUTTON;
  if (s.keysDown[VK_SHIFT]) f |= MK_SHIFT;
  if (s.keysDown[VK_CONTROL]) f |= MK_CONTROL;
  return f;
}

Window KeyTarget(State& s, Window target) {
  if (s.focus) return s.focus;
  if (target) return target;
  return s.active;
}

}  // namespace

// Action 0 is a move, 1 a press and 2 a release. Pointer position and key table change before a
// window is looked up, so they follow the input even when nothing is hit and the result is false.
bool DeliverMouseLocked(State& s, int button, int action, Point screen, Window target) {
  s.cursorPos = screen;
  static constexpr int kVk[4] = {0, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  // Done before KeyStateFlags is read below, so a left press carries MK_LBUTTON in its own message
  // and its release does not.
  if (button >= 1 && button <= 3 && action != 0) s.keysDown[kVk[button]] = action == 1;
  // Capture outranks the caller's target and the hit test, so a drag keeps its window after the
  // pointer leaves it.
  Window to = s.capture ? s.capture : (target ? target : WindowFromPointLocked(s, screen));
  WindowRecord* r = Find(s, to);
  if (!r) return false;
  Point origin = ClientOriginOnScreen(s, *r);
  Point client{screen.x - origin.x, screen.y - origin.y};
  // With the client origin at (100, 80), a point at (130, 75) becomes (30, -5) and is outside;
  // under capture it is still posted with those coordinates.
  bool inClient = client.x >= 0 && client.y >= 0 && client.x < r->surfaceSize.cx && client.y < r->surfaceSize.cy;
  // A left press in the menu row is the bar's; nothing else in the frame has messages here.
  if (!s.capture && !inClient && button == 1 && action == 1 && MenuRowHeight(*r) && client.y < 0 &&
      client.y >= -MenuRowHeight(*r) && client.x >= 0 && client.x < r->surfaceSize.cx)
    return PostLocked(s, to, WM_NCLBUTTONDOWN, HTMENU, MakeLParam(screen.x, screen.y));
  if (!s.capture && !inClient) return false;
  uint32_t message;
  if (action == 0) {
    message = WM_MOUSEMOVE;
    if (r->cls && r->cls->info.cursor && !s.capture) {
      s.cursor = r->cls->info.cursor;
      if (s.native) s.native->SetCursorShape(r, s.cursor);
    }
  } else {
    if (button < 1 || button > 3) return false;
    static constexpr uint32_t kDown[4] = {0, WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    // Down, up and double-click are consecutive values for each button: adding 1 gives the up
    // message and adding 2, further on, the double click.
    message = kDown[button] + (action == 1 ? 0 : 1);
    if (action == 1) {
      uint64_t now = NowLocked(s);
      // A double click needs CS_DBLCLKS and a match in window, button, time and distance with the
      // stored press. The metrics are full widths around that press, hence the halves: with a
      // width of 4, an offset of 2 counts and 3 does not.
      bool dbl = (r->cls->info.style & CS_DBLCLKS) && s.lastClickWindow == to && s.lastClickButton == button &&
                 now - s.lastClickTime <= GetDoubleClickTime() &&
                 std::abs(screen.x - s.lastClickPoint.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                 std::abs(screen.y - s.lastClickPoint.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      if (dbl) {
        message = kDown[button] + 2;
        s.lastClickWindow = Window();  // a third press starts over
      } else {
        s.lastClickWindow = to;
        s.lastClickButton = button;
        s.lastClickTime = now;
        s.lastClickPoint = screen;
      }
    }
  }
  return PostLocked(s, to, message, KeyStateFlags(s), MakeLParam(client.x, client.y));
}

// Capture plays no part for the wheel, and the position is posted in screen pixels, not client
// ones, as WM_MOUSEWHEEL carries it.
bool DeliverWheelLocked(State& s, int delta, Point screen, Window target) {
  s.cursorPos = screen;
  Window to = target ? target : WindowFromPointLocked(s, screen);
  if (!Find(s, to)) return false;
  // The cast through uint16_t stops a negative delta from sign-extending past the high word: -120
  // becomes 0xFF88, giving 0xFF880000 with no keys held.
  const WPARAM w = (KeyStateFlags(s) & 0xFFFF) | (static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16);
  return PostLocked(s, to, WM_MOUSEWHEEL, w, MakeLParam(screen.x, screen.y));
}

bool DeliverKeyLocked(State& s, int virtualKey, bool down, Window target) {
  if (virtualKey <= 0 || virtualKey > 255) return false;
  // Read before the table is overwritten. A first press then yields lParam 1, a press without a
  // release between 0x40000001, and a release 0xC0000001 in the low 32 bits.
  bool repeat = s.keysDown[virtualKey] && down;
  s.keysDown[virtualKey] = down;
  Window to = KeyTarget(s, target);
  // PostLocked takes an empty window to mean the calling thread's queue, so a key without a target
  // has to stop here.
  if (!Find(s, to)) return false;
  // lParam: repeat count 1, bit 30 the previous state, bit 31 the transition (set on release).
  LPARAM l = 1 | (repeat || !down ? (1 << 30) : 0) | (down ? 0 : static_cast<LPARAM>(0x80000000u));
  return PostLocked(s, to, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey), l);
}

bool DeliverCharLocked(State& s, uint32_t character, Window target) {
  Window to = KeyTarget(s, target);
  if (!Find(s, to)) return false;
  return PostLocked(s, to, WM_CHAR, character, 1);
}

// Computes the new window rectangle under the caller's lock and returns the rest as a function to
// run after the lock is released, as it locks the state and sends WM_SIZE. An empty function means
// the client size already matches.
std::function<void()> NativeResizedLocked(State& s, WindowRecord& w, int clientWidth, int clientHeight) {
  Rect c = ClientAreaInWindow(s, w);
  int dw = clientWidth - (c.right - c.left), dh = clientHeight - (c.bottom - c.top);
  if (dw == 0 && dh == 0) return nullptr;
  Window self = w.self;
  Rect r = w.rect;
  // The frame keeps its thickness: a client of 300 by 200 reported as 320 by 190 moves the right
  // edge by 20 and the bottom edge by -10.
  r.right += dw;
  r.bottom += dh;
  return [self, r] {
    State& st = S();
    Size size;
    {
      std::lock_guard<std::mutex> guard(st.lock);
      WindowRecord* rec = Find(st, self);
      if (!rec) return;
      rec->rect = r;
      if (!SyncSurfaceLocked(st, *rec)) return;
      InvalidateLocked(st, *rec, nullptr, true);
      size = rec->surfaceSize;
    }
    SendMessage(self, WM_SIZE, SIZE_RESTORED, MakeLParam(size.cx, size.cy));
  };
}

}  // namespace window_detail

using namespace window_detail;

// ---- Capture, pointer and keys -------------------------------------------------------------

Window SetCapture(Window window) {
  Window previous;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!Find(s, window)) return Window();
    previous = s.capture;
    s.capture = window;
  }
  // Sent after the new capture is stored, so a handler calling GetCapture already sees the new
  // window. Capturing the same window again sends nothing.
  if (previous && previous != window) SendMessage(previous, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(window.raw()));
  return previous;
}

bool ReleaseCapture() {
  Window previous;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    previous = s.capture;
    s.capture = Window();
  }
  if (previous) SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

Window GetCapture() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.capture;
}

bool GetCursorPos(Point* out) {
  if (!out) return false;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.native) s.native->QueryPointer(&s.cursorPos);
  *out = s.cursorPos;
  return true;
}

bool SetCursorPos(int x, int y) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.cursorPos = Point{x, y};
  if (s.native) s.native->WarpPointer(s.cursorPos);
  return true;
}

// The high bit marks a key as down, so the int16_t is negative then. The state is that of the
// latest delivery, even if its message is still queued.
int16_t GetKeyState(int virtualKey) {
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.keysDown[virtualKey] ? static_cast<int16_t>(0x8000) : 0;
}

bool InjectMouseMove(Point screen) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return DeliverMouseLocked(s, 0, 0, screen, Window());
}

bool InjectMouseButton(int button, bool down, Point screen) {
  if (button < 1 || button > 3) return false;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return DeliverMouseLocked(s, button, down ? 1 : 2, screen, Window());
}

bool InjectMouseWheel(int delta, Point screen) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return DeliverWheelLocked(s, delta, screen, Window());
}

bool InjectKey(int virtualKey, bool down) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return DeliverKeyLocked(s, virtualKey, down, Window());
}

bool InjectChar(uint32_t character) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return DeliverCharLocked(s, character, Window());
}

// ---- Cursors --------------------------------------------------------------------------------

Cursor LoadCursor(uint32_t id) { return Cursor(id); }

Cursor CreateCursor(int hotX, int hotY, int width, int height, const void* andPlane, const void* xorPlane) {
  if (width < 1 || width > 256 || height < 1 || height > 256 || !andPlane || !xorPlane) return Cursor();
  if (hotX < 0 || hotX >= width || hotY < 0 || hotY >= height) return Cursor();
  // One bit per pixel, rows padded to 16 bits: 33 pixels take 3 words, or 6 bytes, so a 33 by 10
  // cursor reads 60 bytes from each plane. Both buffers must hold that many.
  size_t bytes = static_cast<size_t>((width + 15) / 16 * 2) * static_cast<size_t>(height);
  CursorImage image;
  image.hotX = hotX;
  image.hotY = hotY;
  image.width = width;
  image.height = height;
  const auto* a = static_cast<const uint8_t*>(andPlane);
  const auto* x = static_cast<const uint8_t*>(xorPlane);
  image.andPlane.assign(a, a + bytes);
  image.xorPlane.assign(x, x + bytes);
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.nextCursorId == 0) return Cursor();  // every id was handed out
  // DestroyCursor gives no id back, so an old handle does not come to name a newer cursor.
  uint32_t id = s.nextCursorId++;
  s.createdCursors.emplace(id, std::move(image));
  return Cursor(id);
}

bool DestroyCursor(Cursor cursor) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.createdCursors.erase(cursor.id())) return false;
  if (s.native) s.native->ForgetCursor(cursor);
  return true;
}

bool GetCursorImage(Cursor cursor, CursorImage* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.createdCursors.find(cursor.id());
  if (it == s.createdCursors.end() || !out) return false;
  *out = it->second;
  return true;
}

int CreatedCursorCount() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<int>(s.createdCursors.size());
}

Cursor SetCursor(Cursor cursor) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  Cursor previous = s.cursor;
  s.cursor = cursor;
  if (s.native) {
    Window under = s.capture ? s.capture : WindowFromPointLocked(s, s.cursorPos);
    s.native->SetCursorShape(Find(s, under), cursor);
  }
  return previous;
}

Cursor GetCursor() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.cursor;
}

Cursor SetClassCursor(Window window, Cursor cursor) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !r->cls) return Cursor();
  Cursor previous = r->cls->info.cursor;
  r->cls->info.cursor = cursor;
  if (s.native) s.native->SetCursorShape(r, cursor);
  return previous;
}

Cursor GetClassCursor(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  return r && r->cls ? r->cls->info.cursor : Cursor();
}

// ---- Scroll bars -------------------------------------------------------------------------------

namespace {

// The last page ends at max: a range of 0 to 99 with a page of 10 stops at position 90. A page of
// 0 or 1 allows max itself, and a page larger than the range leaves min.
int ClampPos(const ScrollBarState& b, int pos) {
  int top = b.max - std::max(static_cast<int>(b.page) - 1, 0);
  // std::clamp requires a low bound no greater than the high one.
  top = std::max(top, b.min);
  return std::clamp(pos, b.min, top);
}

// Applies a change to one bar and, when that shows or hides it, the new client size.
template <typename Change>
bool ChangeBar(Window window, int bar, Change change) {
  if (bar != SB_HORZ && bar != SB_VERT) return false;
  Size size;
  bool resized;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, window);
    if (!r) return false;
    // Runs with the lock held, so the callback must not call anything that locks the state.
    change(r->bars[bar]);
    resized = SyncSurfaceLocked(s, *r);
    if (resized) {
      InvalidateLocked(s, *r, nullptr, true);
      if (s.native) s.native->Place(*r);
    }
    size = r->surfaceSize;
  }
  if (resized) SendMessage(window, WM_SIZE, SIZE_RESTORED, MakeLParam(size.cx, size.cy));
  return true;
}

}  // namespace

int SetScrollInfo(Window window, int bar, const ScrollInfo& info, bool redraw) {
  (void)redraw;
  int pos = 0;
  ChangeBar(window, bar, [&](ScrollBarState& b) {
    if (info.mask & SIF_RANGE) {
      b.forced = false;  // a range decides again whether the bar shows
      b.min = info.min;
      b.max = std::max(info.max, info.min);
    }
    if (info.mask & SIF_PAGE) b.page = info.page;
    if (info.mask & SIF_POS) b.pos = info.pos;
    if (info.mask & SIF_TRACKPOS) b.trackPos = info.trackPos;
    // Comes after range and page, which set the limit, and pulls back an old position too: 95
    // becomes 80 when the range is 0 to 99 and the page grows to 20.
    b.pos = ClampPos(b, b.pos);
    pos = b.pos;
  });
  return pos;
}

bool GetScrollInfo(Window window, int bar, ScrollInfo* out) {
  if (bar != SB_HORZ && bar != SB_VERT) return false;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !out) return false;
  const ScrollBarState& b = r->bars[bar];
  uint32_t mask = out->mask;
  *out = ScrollInfo{mask, b.min, b.max, b.page, b.pos, b.trackPos};
  return true;
}

bool SetScrollRange(Window window, int bar, int min, int max, bool redraw) {
  (void)redraw;
  return ChangeBar(window, bar, [&](ScrollBarState& b) {
    b.forced = false;
    b.min = min;
    b.max = std::max(max, min);
    b.pos = ClampPos(b, b.pos);
  });
}

bool GetScrollRange(Window window, int bar, int* min, int* max) {
  ScrollInfo info;
  if (!GetScrollInfo(window, bar, &info)) return false;
  if (min) *min = info.min;
  if (max) *max = info.max;
  return true;
}

int SetScrollPos(Window window, int bar, int pos, bool redraw) {
  (void)redraw;
  int previous = 0;
  ChangeBar(window, bar, [&](ScrollBarState& b) {
    previous = b.pos;
    b.pos = ClampPos(b, pos);
  });
  return previous;
}

int GetScrollPos(Window window, int bar) {
  ScrollInfo info;
  return GetScrollInfo(window, bar, &info) ? info.pos : 0;
}

bool ShowScrollBar(Window window, int bar, bool show) {
  if (bar == SB_BOTH) return ShowScrollBar(window, SB_HORZ, show) && ShowScrollBar(window, SB_VERT, show);
  return ChangeBar(window, bar, [&](ScrollBarState& b) {
    // Overrides the range-based choice until SetScrollInfo or SetScrollRange sets a range again.
    b.forced = true;
    b.forcedShow = show;
  });
}

bool IsScrollBarVisible(Window window, int bar) {
  if (bar != SB_HORZ && bar != SB_VERT) return false;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  return r && r->bars[bar].Visible();
}

}  // namespace platform
