// Window classes, windows, their geometry, properties, procedures, focus and the backend switch.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>

#include "platform/window/window_internal.h"

namespace platform {
namespace window_detail {

// Holds the window system's core in one shared State: classes, windows, menus, message queues,
// focus and the native backend. Records are read and changed under s.lock, which is dropped before
// a window procedure runs, because procedures call back into these functions and the mutex is not
// recursive. A window starts in CreateWindowEx, which links a record into its parent or the
// top-level list and then sends the creation messages. It ends in DestroyWindow, which sends the
// closing messages before FreeRecordLocked removes all traces. After a procedure has run, the code
// looks the record up again, since the handler may have destroyed it.
State& S() {
  static State* state = new State();  // outlives every thread that may still touch it
  return *state;
}

// Each thread draws its number on its first call and keeps it. Counting starts at 1, which leaves
// 0 free for GetWindowThreadId to mean that there is no such window.
uint64_t CurrentThreadId() {
  static std::atomic<uint64_t> next{1};
  thread_local uint64_t id = next++;
  return id;
}

// An installed clock replaces real time until ShutdownWindowing clears it. Otherwise the time is
// milliseconds of the steady clock, which does not jump when the system time is changed.
uint64_t NowLocked(State& s) {
  if (s.clock) return s.clock();
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The returned pointer is good only while the caller holds s.lock, because FreeRecordLocked may
// remove the record as soon as the lock is released. Keep the handle across an unlock and look it
// up again.
WindowRecord* Find(State& s, Window w) { return w ? s.windows.Get(w.raw()) : nullptr; }
MenuRecord* FindMenu(State& s, Menu m) { return m ? s.menus.Get(m.raw()) : nullptr; }

WindowRecord* FindByNative(State& s, uint64_t native) {
  // Zero is refused before the search, so a record whose native field is 0 cannot match by
  // accident.
  if (!native) return nullptr;
  for (uint32_t id : s.windows.Ids()) {
    WindowRecord* w = s.windows.Get(id);
    if (w->native == native) return w;
  }
  return nullptr;
}

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, so a char above 127 has to pass through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

constexpr int kCaption = 20, kMenuRow = 20, kScrollBar = 16;

// The widest frame is tested first, so combined styles do not add up: WS_THICKFRAME together with
// WS_BORDER gives 4, not 5.
int FrameWidth(uint32_t style) {
  if (style & WS_THICKFRAME) return 4;
  if (style & WS_DLGFRAME) return 3;
  if (style & WS_BORDER) return 1;
  return 0;
}

// Thread exit: the queue stops taking messages and whoever waits on it is released.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // Once this is set, QueueOfCurrentThread will not hand the queue out again. The object itself
    // can outlive the thread, since window records hold their own shared_ptr to it.
    queue->dead = true;
    for (auto& sent : queue->incoming) {
      // The flag is set before the wake-up, so a sender that checks it on waking finds its message
      // finished and does not wait for a thread that is gone.
      sent->done = true;
      if (sent->sender) sent->sender->wake.notify_all();
    }
    queue->incoming.clear();
    queue->posted.clear();
    s.queues.erase(queue->threadId);
  }
};
thread_local QueueHolder t_queue;

// Copies the procedure under the lock and calls it after the lock is released, on the calling
// thread and without using a queue. A window that no longer exists yields 0, which CreateWindowEx
// reads as a refusal when the message is WM_NCCREATE.
LRESULT CallProcOf(Window w, uint32_t message, WPARAM wParam, LPARAM lParam) {
  WindowProc proc;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, w);
    if (!r) return 0;
    proc = r->proc;
  }
  return proc(w, message, wParam, lParam);
}

void EnsureStartedLocked(State& s) { s.started = true; }

// Every window of the subtree rooted at w, children before their parent.
void CollectSubtree(State& s, Window w, std::vector<Window>* out) {
  WindowRecord* r = Find(s, w);
  if (!r) return;
  // For a window A with the children list C, B the result is C, B, A. Freeing in that order means
  // a child can still find its parent's record and take itself off the list there.
  for (Window c : r->children) CollectSubtree(s, c, out);
  out->push_back(w);
}

// WM_DESTROY goes to the parent first and then down the tree. The children are read only after the
// parent's handler has run, so those it destroyed are left out. The copy is needed because the
// handlers may change the list during the loop.
void SendDestroyTree(Window w) {
  CallProcOf(w, WM_DESTROY, 0, 0);
  std::vector<Window> children;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (WindowRecord* r = Find(s, w)) children = r->children;
  }
  for (Window c : children) SendDestroyTree(c);
}

// The reverse of SendDestroyTree: the children get WM_NCDESTROY before their parent, so it is the
// last message of this pair for each window and a parent outlasts its children.
void SendNcDestroyTree(Window w) {
  std::vector<Window> children;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (WindowRecord* r = Find(s, w)) children = r->children;
  }
  for (Window c : children) SendNcDestroyTree(c);
  CallProcOf(w, WM_NCDESTROY, 0, 0);
}

// Removes one window from every place in State that refers to it, and sends it no messages. The
// caller holds s.lock and frees children before parents, since this does not descend into the
// children.
void FreeRecordLocked(State& s, Window w) {
  WindowRecord* r = Find(s, w);
  if (!r) return;
  // The backend is told first, while the record is still complete.
  if (s.native) s.native->Destroy(*r);
  if (r->queue) {
    auto& t = r->queue->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const TimerRecord& x) { return x.window == w; }), t.end());
    auto& p = r->queue->posted;
    p.erase(std::remove_if(p.begin(), p.end(), [&](const Message& m) { return m.window == w; }), p.end());
    auto& in = r->queue->incoming;
    for (auto it = in.begin(); it != in.end();) {
      if ((*it)->window == w) {
        (*it)->done = true;
        // A sender may be blocked on a message to this window. It is released here, because once
        // the entry leaves the queue nobody would answer it.
        if ((*it)->sender) (*it)->sender->wake.notify_all();
        it = in.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Only a WS_CHILD window stands in its parent's children list. An owned top-level window also
  // has a parent, but is listed in s.topLevels.
  if (WindowRecord* parent = (r->style & WS_CHILD) ? Find(s, r->parent) : nullptr) {
    auto& c = parent->children;
    c.erase(std::remove(c.begin(), c.end(), w), c.end());
  }
  s.topLevels.erase(std::remove(s.topLevels.begin(), s.topLevels.end(), w), s.topLevels.end());
  // No shared handle may go on naming a freed window. ShowWindow, for one, uses the record of
  // s.focus without testing it for null.
  if (s.capture == w) s.capture = Window();
  if (s.focus == w) s.focus = Window();
  if (s.active == w) s.active = Window();
  if (s.lastClickWindow == w) s.lastClickWindow = Window();
  if (s.caretWindow == w) {
    s.caretWindow = Window();
    s.caretShown = false;
  }
  if (s.clipboard.open && s.clipboard.owner == w) s.clipboard.owner = Window();
  // The menu bar belongs to its window and is destroyed along with it.
  if (r->menuBar) DestroyMenuLocked(s, r->menuBar);
  if (r->surface) DeleteObject(r->surface);
  if (r->invalid) DeleteObject(r->invalid);
  // UnregisterWindowClass refuses a class until this count is back to 0.
  if (r->cls) --r->cls->windows;
  // This must stay last: removing the record ends its life, and r is used up to the line above.
  s.windows.Remove(w.raw());
}

}  // namespace

// Creates the calling thread's queue on first use, and a new one if the old is marked dead. The
// caller holds s.lock, as s.queues is shared by the threads.
std::shared_ptr<Queue> QueueOfCurrentThread(State& s) {
  if (!t_queue.queue || t_queue.queue->dead) {
    t_queue.queue = std::make_shared<Queue>();
    t_queue.queue->threadId = CurrentThreadId();
  }
  s.queues[t_queue.queue->threadId] = t_queue.queue;
  return t_queue.queue;
}

// The client area relative to the window's own top left corner. A 400 by 300 top-level window with
// a thick frame, caption and menu has top 4 + 20 + 20 = 44 and the area {4, 44, 396, 296}, so its
// client is 392 by 252. A visible vertical scroll bar moves the right edge to 380.
Rect ClientAreaInWindow(const State& s, const WindowRecord& w) {
  (void)s;
  int frame = FrameWidth(w.style);
  // The whole mask is compared because WS_CAPTION is made of more than one bit, and a plain border
  // sharing one of them must not count as a title bar.
  int top = frame + ((w.style & WS_CAPTION) == WS_CAPTION ? kCaption : 0);
  if (!(w.style & WS_CHILD) && w.menuBar) top += kMenuRow;
  int width = w.rect.right - w.rect.left, height = w.rect.bottom - w.rect.top;
  Rect c{frame, top, width - frame, height - frame};
  if (w.bars[SB_VERT].Visible()) c.right -= kScrollBar;
  if (w.bars[SB_HORZ].Visible()) c.bottom -= kScrollBar;
  // A window smaller than its frame gets an empty area instead of a negative one: with width 0 and
  // frame 4, right would be -4 and is lifted to 4.
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  return c;
}

// A child's rect is relative to its parent's client area, so the offsets are added up to the
// top-level window, whose rect is in screen coordinates. A frameless child at (10, 5) in a window
// at (40, 40) with frame 4 and caption 20 starts at (54, 69).
Point ClientOriginOnScreen(const State& s, const WindowRecord& w) {
  Rect c = ClientAreaInWindow(s, w);
  Point p{w.rect.left + c.left, w.rect.top + c.top};
  const WindowRecord* r = &w;
  while (r->style & WS_CHILD) {
    const WindowRecord* parent = const_cast<State&>(s).windows.Get(r->parent.raw());
    if (!parent) break;
    Rect pc = ClientAreaInWindow(s, *parent);
    p.x += parent->rect.left + pc.left;
    p.y += parent->rect.top + pc.top;
    r = parent;
  }
  return p;
}

}  // namespace window_detail

using namespace window_detail;

// ---- Classes ----------------------------------------------------------------------------------

uint16_t RegisterWindowClass(const WindowClass& windowClass) {
  // A class without a procedure is refused here, which lets CallProcOf call a window's procedure
  // without testing it.
  if (windowClass.className.empty() || !windowClass.proc || windowClass.windowExtraBytes < 0 ||
      windowClass.windowExtraBytes > 4096)
    return 0;
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  EnsureStartedLocked(s);
  // Names are compared without regard to case, so registering "Button" and then "BUTTON" fails the
  // second time with 0. The stored info keeps the spelling it was registered with.
  std::string key = Lower(windowClass.className);
  if (s.classes.count(key)) return 0;
  auto record = std::make_unique<ClassRecord>();
  record->info = windowClass;
  record->atom = s.nextAtom++;
  uint16_t atom = record->atom;
  s.classes[key] = std::move(record);
  return atom;
}

bool UnregisterWindowClass(std::string_view className) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.classes.find(Lower(className));
  // Window records hold a plain pointer to their class record, so a class must stay as long as it
  // has windows.
  if (it == s.classes.end() || it->second->windows > 0) return false;
  s.classes.erase(it);
  return true;
}

bool GetWindowClassInfo(std::string_view className, WindowClass* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.classes.find(Lower(className));
  if (it == s.classes.end()) return false;
  // With a null out the call simply tells whether the class exists.
  if (out) *out = it->second->info;
  return true;
}

// ---- Windows ----------------------------------------------------------------------------------

Window CreateWindowEx(uint32_t exStyle, std::string_view className, std::string_view title, uint32_t style,
                      int x, int y, int width, int height, Window parent, Menu menu, void* param,
                      int childId) {
  CreateStruct cs;
  Window self;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureStartedLocked(s);
    auto it = s.classes.find(Lower(className));
    if (it == s.classes.end()) return Window();
    if (parent && !Find(s, parent)) return Window();
    if ((style & WS_CHILD) && !parent) return Window();
    // A menu bar must be an existing menu and goes only to a window that is not a child.
    if (menu && (!FindMenu(s, menu) || (style & WS_CHILD))) return Window();
    // The default is chosen by x alone and then sets y as well. Width and height follow the same
    // pattern, so a y or height passed along with it is ignored.
    if (x == CW_USEDEFAULT) x = 40, y = 40;
    if (width == CW_USEDEFAULT) width = 400, height = 300;
    width = std::max(width, 0);
    height = std::max(height, 0);
    auto rec = std::make_unique<WindowRecord>();
    WindowRecord* r = rec.get();
    r->cls = it->second.get();
    r->proc = r->cls->info.proc;
    // Visibility is kept apart in r->visible, which ShowWindow maintains. GetWindowLong puts the
    // bit back when asked for the style.
    r->style = style & ~WS_VISIBLE;
    r->exStyle = exStyle;
    r->childId = childId;
    r->parent = parent;
    r->rect = Rect{x, y, x + width, y + height};
    r->title = std::string(title);
    // The byte count is rounded up to whole LPARAM slots: with 8-byte slots, 12 bytes give (12 +
    // 7) / 8 = 2 slots, all starting at 0.
    r->extra.assign((r->cls->info.windowExtraBytes + sizeof(LPARAM) - 1) / sizeof(LPARAM), 0);
    // The creating thread becomes the owner, and DestroyWindow accepts calls from that thread
    // only.
    r->queue = QueueOfCurrentThread(s);
    r->invalid = CreateRectRgn(0, 0, 0, 0);
    uint32_t raw = s.windows.Add(std::move(rec));
    if (!raw) return Window();
    self = Window(raw);
    r->self = self;
    ++r->cls->windows;
    if (menu) {
      r->menuBar = menu;
      FindMenu(s, menu)->barOf = self;
    }
    if (style & WS_CHILD)
      Find(s, parent)->children.insert(Find(s, parent)->children.begin(), self);
    else
      s.topLevels.insert(s.topLevels.begin(), self);
    SyncSurfaceLocked(s, *r);
    if (s.native) s.native->Create(*r);
    cs = CreateStruct{param, parent, menu, style, exStyle, x, y, width, height, std::string(title),
                      std::string(className)};
  }
  // A 0 from WM_NCCREATE or a -1 from WM_CREATE cancels the creation. After a refused WM_NCCREATE
  // the second message is not sent, but DestroyWindow still sends the closing messages. The lParam
  // points to a local struct, so a handler must not keep it.
  if (!CallProcOf(self, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      CallProcOf(self, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(self);
    return Window();
  }
  Rect client;
  if (!GetClientRect(self, &client)) return Window();  // destroyed while being created
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (WindowRecord* r = Find(s, self)) r->created = true;
  }
  CallProcOf(self, WM_SIZE, SIZE_RESTORED, MakeLParam(client.right, client.bottom));
  CallProcOf(self, WM_MOVE, 0, MakeLParam(x, y));
  // WS_VISIBLE takes effect only now, after the size and position messages, so the first showing
  // finds a window that knows its size.
  if (style & WS_VISIBLE) ShowWindow(self, SW_SHOW);
  return IsWindow(self) ? self : Window();
}

bool DestroyWindow(Window window) {
  std::vector<Window> owned;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, window);
    // The destroying flag ends recursion: a handler that calls DestroyWindow again for this window
    // gets false. Calls from a thread other than the owner are refused too.
    if (!r || r->destroying || r->queue->threadId != CurrentThreadId()) return false;
    std::vector<Window> subtree;
    CollectSubtree(s, window, &subtree);
    // The whole subtree is marked before any message goes out, so a handler cannot start a second
    // destruction of a child halfway through.
    for (Window w : subtree) Find(s, w)->destroying = true;
    for (Window t : s.topLevels)
      if (WindowRecord* o = Find(s, t); o && o->parent == window && !o->destroying) owned.push_back(t);
  }
  // Windows owned by this one go first, while their owner still exists. They are collected under
  // the lock and destroyed outside it, as DestroyWindow locks for itself.
  for (Window o : owned) DestroyWindow(o);
  // Hiding first takes the focus, activation and capture away while the procedure can still
  // receive the messages this causes.
  ShowWindow(window, SW_HIDE);
  SendDestroyTree(window);
  SendNcDestroyTree(window);
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<Window> subtree;
  // The tree is collected afresh because the handlers may have added or removed windows since the
  // first pass.
  CollectSubtree(s, window, &subtree);
  for (Window w : subtree) FreeRecordLocked(s, w);
  return true;
}

bool IsWindow(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return Find(s, window) != nullptr;
}

// A child counts as visible only if it and its ancestors up to the top-level window are all shown.
// If a parent's record is missing, the answer is false.
bool IsWindowVisible(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  while (r) {
    if (!r->visible) return false;
    if (!(r->style & WS_CHILD)) return true;
    r = Find(s, r->parent);
  }
  return false;
}

// For a top-level window this is the owner passed at creation, or a null handle if there was none.
Window GetParent(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  return r ? r->parent : Window();
}

// Searches direct children only. If several share an id, the first in the children list wins,
// which is the one nearest the top.
Window GetDlgItem(Window dialog, int childId) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, dialog);
  if (!r) return Window();
  for (Window child : r->children)
    if (WindowRecord* c = Find(s, child); c && c->childId == childId) return child;
  return Window();
}

std::string GetClassName(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  return r && r->cls ? r->cls->info.className : std::string();
}

// Returns whether the window was disabled before the call, so false means either that it was
// enabled or that it does not exist.
bool EnableWindow(Window window, bool enable) {
  bool wasDisabled = false;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, window);
    if (!r) return false;
    wasDisabled = (r->style & WS_DISABLED) != 0;
    if (enable)
      r->style &= ~WS_DISABLED;
    else
      r->style |= WS_DISABLED;
  }
  // The focus leaves a control that is disabled: its dialog moves it on to the next tab stop,
  // and where nothing takes it, nobody keeps it.
  if (!enable && GetFocus() == window) {
    constexpr uint32_t kNextDialogControl = 0x0028;  // the dialog layer's WM_NEXTDLGCTL
    if (const Window parent = GetParent(window)) SendMessage(parent, kNextDialogControl, 0, 0);
    // The parent may have moved the focus already, so it is checked again before being dropped.
    // SetFocus refuses a disabled window, so the dialog cannot have given it back to this one.
    if (GetFocus() == window) SetFocus(Window());
  }
  InvalidateRect(window, nullptr, false);
  return wasDisabled;
}

bool IsWindowEnabled(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  // Only the window's own flag counts here; a disabled parent does not change the answer.
  return r && !(r->style & WS_DISABLED);
}

namespace {
// Creation order, each child before its own children.
void CollectDescendantsLocked(State& s, const WindowRecord& r, std::vector<Window>* out, int depth) {
  if (depth > 64) return;
  // New children are put at the front of the list, so walking it backwards gives the oldest first.
  for (auto it = r.children.rbegin(); it != r.children.rend(); ++it) {
    const WindowRecord* c = Find(s, *it);
    if (!c || c->destroying) continue;
    out->push_back(*it);
    CollectDescendantsLocked(s, *c, out, depth + 1);
  }
}
}  // namespace

// Takes a snapshot of the descendants and calls visit without the lock, so the visitor may create
// or destroy windows. Those gone by their turn are skipped. The result is true even when visit
// stops early, and false only if the parent does not exist.
bool EnumChildWindows(Window parent, const std::function<bool(Window child)>& visit) {
  std::vector<Window> all;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, parent);
    if (!r) return false;
    CollectDescendantsLocked(s, *r, &all, 0);
  }
  for (Window w : all)
    if (IsWindow(w) && !visit(w)) break;
  return true;
}

uint64_t GetWindowThreadId(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  return r ? r->queue->threadId : 0;
}

namespace {

// Climbs the child links to the first window without WS_CHILD. If a parent's record is missing,
// the highest window reached is returned; a null handle gives a null handle.
Window TopLevelOf(State& s, Window w) {
  WindowRecord* r = Find(s, w);
  while (r && (r->style & WS_CHILD)) {
    WindowRecord* p = Find(s, r->parent);
    if (!p) break;
    r = p;
  }
  return r ? r->self : Window();
}

void RaiseLocked(State& s, Window w) {
  auto& z = s.topLevels;
  auto it = std::find(z.begin(), z.end(), w);
  if (it != z.end()) {
    z.erase(it);
    z.insert(z.begin(), w);
  }
}

// Sends the activation and focus messages of making `top` the active window.
void Activate(Window top) {
  Window previous;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.active == top) return;
    previous = s.active;
    // The new state is stored before the messages go out, so handlers already see it, and a nested
    // Activate of the same window returns at once.
    s.active = top;
  }
  if (previous) CallProcOf(previous, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(top.raw()));
  CallProcOf(top, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(previous.raw()));
  SetFocus(top);
}

}  // namespace

// Shows or hides a window and returns whether it was visible before. The work is split over two
// locked parts with WM_SHOWWINDOW between them, so its handler still sees the old visibility.
bool ShowWindow(Window window, int command) {
  bool show = command != SW_HIDE, wasVisible, activate = false;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, window);
    if (!r) return false;
    wasVisible = r->visible;
    if (wasVisible == show) {
      // A window that is already visible has nothing to do unless it should become active. That
      // applies only to SW_SHOW and SW_SHOWNORMAL, for top-level windows without WS_EX_NOACTIVATE.
      if (show && (command == SW_SHOW || command == SW_SHOWNORMAL) && !(r->style & WS_CHILD) &&
          !(r->exStyle & WS_EX_NOACTIVATE))
        activate = s.active != window;
      if (!activate) return wasVisible;
    }
  }
  if (wasVisible != show) CallProcOf(window, WM_SHOWWINDOW, show ? 1 : 0, 0);
  Window lostFocus;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, window);
    if (!r) return wasVisible;
    if (wasVisible != show) {
      r->visible = show;
      if (s.native) s.native->Show(*r, show);
    }
    if (show) {
      if (!(r->style & WS_CHILD)) RaiseLocked(s, window);
      if (!wasVisible) InvalidateLocked(s, *r, nullptr, true);
      activate = (command == SW_SHOW || command == SW_SHOWNORMAL) && !(r->style & WS_CHILD) &&
                 !(r->exStyle & WS_EX_NOACTIVATE);
    } else {
      // Climbs from the focused window through its parents. Meeting the hidden window on the way
      // means the focus lies in it or below it and has to be given up.
      for (Window f = s.focus; f; f = (Find(s, f)->style & WS_CHILD) ? Find(s, f)->parent : Window()) {
        if (f == window) {
          lostFocus = s.focus;
          break;
        }
        // The parent is checked before the loop steps to it, because the step reads the record
        // without a test for null.
        if (!Find(s, Find(s, f)->parent)) break;
      }
      if (s.active == window) s.active = Window();
      if (s.capture == window) s.capture = Window();
    }
  }
  // This waits until the lock is released, since SetFocus takes the same mutex and would otherwise
  // block forever.
  if (lostFocus) SetFocus(Window());
  if (activate) Activate(window);
  return wasVisible;
}

namespace {

// Applies a new window rectangle (and z-order) and sends WM_SIZE / WM_MOVE as they changed.
bool Reposition(Window window, const Rect* newRect, Window insertAfter, bool zorder, bool repaint) {
  bool sized = false, moved = false;
  Rect client;
  Point origin;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, window);
    if (!r) return false;
    if (newRect) {
      moved = newRect->left != r->rect.left || newRect->top != r->rect.top;
      // The rect must be stored before SyncSurfaceLocked runs below, which works from the record.
      r->rect = *newRect;
    }
    if (zorder && !(r->style & WS_CHILD)) {
      auto& z = s.topLevels;
      // Taking the window out before putting it in keeps it in the list once. With the order A, B,
      // C, placing A after B first leaves B, C and then gives B, A, C.
      z.erase(std::remove(z.begin(), z.end(), window), z.end());
      if (insertAfter == HWND_BOTTOM) {
        z.push_back(window);
      } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        if (insertAfter == HWND_TOPMOST) r->exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) r->exStyle &= ~WS_EX_TOPMOST;
        z.insert(z.begin(), window);
      } else {
        auto at = std::find(z.begin(), z.end(), insertAfter);
        // If the window to follow is not in the list, this one goes to the top.
        z.insert(at == z.end() ? z.begin() : at + 1, window);
      }
    }
    sized = SyncSurfaceLocked(s, *r);
    // The back buffer keeps its pixels across a resize, but the picture is drawn for a size,
    // so the whole client is painted again whatever the class's redraw styles say.
    if (sized && repaint) InvalidateLocked(s, *r, nullptr, true);
    if (s.native && (sized || moved)) s.native->Place(*r);
    // Size and origin are copied while the lock is held, because the record may be gone by the
    // time the messages are sent.
    client = Rect{0, 0, r->surfaceSize.cx, r->surfaceSize.cy};
    origin = Point{r->rect.left, r->rect.top};
  }
  if (sized) CallProcOf(window, WM_SIZE, SIZE_RESTORED, MakeLParam(client.right, client.bottom));
  if (moved) CallProcOf(window, WM_MOVE, 0, MakeLParam(origin.x, origin.y));
  return true;
}

}  // namespace

bool MoveWindow(Window window, int x, int y, int width, int height, bool repaint) {
  // Negative sizes are treated as 0, so right and bottom do not fall before left and top.
  Rect r{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  return Reposition(window, &r, Window(), false, repaint);
}

bool SetWindowPos(Window window, Window insertAfter, int x, int y, int width, int height, uint32_t flags) {
  Rect current;
  if (!GetWindowRect(window, &current)) return false;
  Rect next;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, window);
    if (!r) return false;
    // The stored rect is the starting point, not the one from GetWindowRect: for a child that one
    // is in screen coordinates, while Reposition expects them relative to the parent.
    next = r->rect;
  }
  if (!(flags & SWP_NOMOVE)) {
    // The far edges shift before left and top are overwritten, as they need the old values. A
    // window from 10 to 110 moved to x 30 gets right = 110 + 20 = 130 and keeps its width of 100.
    next.right += x - next.left;
    next.bottom += y - next.top;
    next.left = x;
    next.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    // This follows the move, so the new size is measured from the new corner.
    next.right = next.left + std::max(width, 0);
    next.bottom = next.top + std::max(height, 0);
  }
  if (!Reposition(window, &next, insertAfter, !(flags & SWP_NOZORDER), true)) return false;
  // SWP_NOACTIVATE selects SW_SHOWNA, a command for which ShowWindow does not activate.
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  return true;
}

// The origin is (0, 0), so right and bottom are the client's width and height.
bool GetClientRect(Window window, Rect* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !out) return false;
  Rect c = ClientAreaInWindow(s, *r);
  *out = Rect{0, 0, c.right - c.left, c.bottom - c.top};
  return true;
}

bool GetWindowRect(Window window, Rect* out) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !out) return false;
  Point origin{r->rect.left, r->rect.top};
  // A child's stored rect is relative to its parent's client area, so that area's screen origin is
  // added. Other windows are already in screen coordinates.
  if (r->style & WS_CHILD) {
    WindowRecord* parent = Find(s, r->parent);
    if (parent) {
      Point po = ClientOriginOnScreen(s, *parent);
      origin.x += po.x;
      origin.y += po.y;
    }
  }
  *out = Rect{origin.x, origin.y, origin.x + r->rect.right - r->rect.left, origin.y + r->rect.bottom - r->rect.top};
  return true;
}

bool ClientToScreen(Window window, Point* point) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !point) return false;
  Point o = ClientOriginOnScreen(s, *r);
  point->x += o.x;
  point->y += o.y;
  return true;
}

bool ScreenToClient(Window window, Point* point) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !point) return false;
  Point o = ClientOriginOnScreen(s, *r);
  point->x -= o.x;
  point->y -= o.y;
  return true;
}

namespace window_detail {

Window WindowFromPointLocked(State& s, Point screen) {
  auto inside = [](const Rect& r, Point p) {
    // Right and bottom are exclusive: a window from 0 to 100 covers x 0 to 99, so two windows side
    // by side do not both claim the shared edge.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
  };
  for (Window t : s.topLevels) {
    WindowRecord* r = Find(s, t);
    if (!r || !r->visible || !inside(r->rect, screen)) continue;
    // Descend into the children under the point, topmost first.
    Window found = t;
    for (bool deeper = true; deeper;) {
      deeper = false;
      WindowRecord* cur = Find(s, found);
      // Child rects are relative to the client area of the current window, so the screen point is
      // converted anew at each level.
      Point origin = ClientOriginOnScreen(s, *cur);
      Point local{screen.x - origin.x, screen.y - origin.y};
      for (Window c : cur->children) {
        WindowRecord* cr = Find(s, c);
        if (cr && cr->visible && inside(cr->rect, local)) {
          found = c;
          deeper = true;
          break;
        }
      }
    }
    // The first top-level window under the point decides. If none of its children match, the
    // window itself is returned and those behind it are not tried.
    return found;
  }
  return Window();
}

}  // namespace window_detail

Window WindowFromPoint(Point screen) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return WindowFromPointLocked(s, screen);
}

bool SetWindowText(Window window, std::string_view text) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return false;
  r->title = std::string(text);
  if (s.native) s.native->SetTitle(*r);
  return true;
}

std::string GetWindowText(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  return r ? r->title : std::string();
}

namespace {
// The index is a byte offset that must fall on a slot boundary: with 8-byte slots, 8 is slot 1,
// while 4 gives null. An offset past the extra bytes gives null as well, so callers read 0 or
// store nothing.
LPARAM* WindowLongSlot(WindowRecord& r, int index) {
  if (index < 0 || index % static_cast<int>(sizeof(LPARAM)) != 0) return nullptr;
  size_t slot = static_cast<size_t>(index) / sizeof(LPARAM);
  return slot < r.extra.size() ? &r.extra[slot] : nullptr;
}
}  // namespace

LPARAM GetWindowLong(Window window, int index) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return 0;
  if (index == GWL_STYLE) return static_cast<LPARAM>(r->style | (r->visible ? WS_VISIBLE : 0));
  if (index == GWL_EXSTYLE) return static_cast<LPARAM>(r->exStyle);
  if (index == GWL_ID) return r->childId;
  LPARAM* slot = WindowLongSlot(*r, index);
  return slot ? *slot : 0;
}

LPARAM SetWindowLong(Window window, int index, LPARAM value) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return 0;
  LPARAM old = 0;
  if (index == GWL_ID) {
    old = r->childId;
    r->childId = static_cast<int>(value);
  } else if (index == GWL_EXSTYLE) {
    old = static_cast<LPARAM>(r->exStyle);
    r->exStyle = static_cast<uint32_t>(value);
  } else if (index == GWL_STYLE) {
    // Only the class's own low word: the window kinds and visibility keep their calls.
    old = static_cast<LPARAM>(r->style);
    // A style of 0x40000005 set to 0x10000002 becomes 0x40000002: the high half stays and only the
    // low half is taken over.
    r->style = (r->style & 0xFFFF0000u) | (static_cast<uint32_t>(value) & 0xFFFFu);
  } else if (LPARAM* slot = WindowLongSlot(*r, index)) {
    old = *slot;
    *slot = value;
  }
  return old;
}

bool SetProp(Window window, std::string_view name, void* value) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || name.empty()) return false;
  // Only the pointer is stored. Replacing the property or destroying the window does not free what
  // it points to, so that remains the caller's job.
  r->props[std::string(name)] = value;
  return true;
}

void* GetProp(Window window, std::string_view name) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return nullptr;
  auto it = r->props.find(std::string(name));
  // Null can mean that the property is missing or that null was stored under that name.
  return it == r->props.end() ? nullptr : it->second;
}

void* RemoveProp(Window window, std::string_view name) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return nullptr;
  auto it = r->props.find(std::string(name));
  if (it == r->props.end()) return nullptr;
  void* value = it->second;
  r->props.erase(it);
  return value;
}

// Replaces the procedure from the next message on; a call already running finishes with its own
// copy. The old one is returned so that the new one can pass messages on through CallWindowProc.
// An empty procedure is refused, because CallProcOf does not test for it.
WindowProc SetWindowProc(Window window, WindowProc proc) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r || !proc) return nullptr;
  WindowProc old = r->proc;
  r->proc = proc;
  return old;
}

WindowProc GetWindowProc(Window window) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  return r ? r->proc : nullptr;
}

LRESULT CallWindowProc(WindowProc proc, Window window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

// Moves the focus and returns the window that had it. A null handle clears the focus. For a
// missing or disabled window nothing changes and a null handle is returned.
Window SetFocus(Window window) {
  Window previous;
  Window top;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    if (window && !Find(s, window)) return Window();
    // A disabled window takes no focus.
    if (window && (Find(s, window)->style & WS_DISABLED)) return Window();
    previous = s.focus;
    // Stopping here when the focus is already in place sends no messages and lets Activate and
    // focus handlers call this again without looping.
    if (previous == window) return previous;
    // The change is recorded before the messages, so GetFocus inside WM_KILLFOCUS already returns
    // the new window.
    s.focus = window;
    top = TopLevelOf(s, window);
    if (top && s.active != top && !(Find(s, top)->exStyle & WS_EX_NOACTIVATE)) s.active = top;
  }
  if (previous) CallProcOf(previous, WM_KILLFOCUS, window.raw(), 0);
  if (window) CallProcOf(window, WM_SETFOCUS, previous.raw(), 0);
  return previous;
}

Window GetFocus() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.focus;
}

Window GetActiveWindow() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.active;
}

size_t LiveWindowCount() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.windows.Count();
}

// ---- Backends ---------------------------------------------------------------------------------

bool InitializeWindowing(Backend backend, std::string* error) {
  std::unique_ptr<NativeBackend> native;
  if (backend == Backend::kX11) {
    // The new backend is created before the old state is torn down, so if that fails the running
    // windows stay untouched.
    native = CreateX11Backend(error);
    if (!native) return false;
  }
  // This has to come before the lock below, as ShutdownWindowing takes the same lock.
  ShutdownWindowing();
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.native = std::move(native);
  s.started = true;
  if (s.native) s.native->QueryPointer(&s.cursorPos);
  return true;
}

void ShutdownWindowing() {
  // Windows of other threads cannot be destroyed from here with their messages; they are
  // freed without them.
  for (;;) {
    Window next;
    bool own = false;
    {
      State& s = S();
      std::lock_guard<std::mutex> guard(s.lock);
      // The list is read again on each round because destroying one window can take the windows it
      // owns along.
      if (s.topLevels.empty()) break;
      next = s.topLevels.front();
      own = Find(s, next)->queue->threadId == CurrentThreadId();
      if (!own) {
        std::vector<Window> subtree;
        CollectSubtree(s, next, &subtree);
        for (Window w : subtree) FreeRecordLocked(s, w);
      }
    }
    // DestroyWindow refuses a window that is already being destroyed, as when a handler calls for
    // the shutdown. It is then freed directly, or the loop would meet it at the front forever.
    if (own && !DestroyWindow(next)) {
      State& s = S();
      std::lock_guard<std::mutex> guard(s.lock);
      std::vector<Window> subtree;
      CollectSubtree(s, next, &subtree);
      for (Window w : subtree) FreeRecordLocked(s, w);
    }
  }
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  for (uint32_t id : s.menus.Ids()) DestroyMenuLocked(s, Menu(id));
  if (s.clipboard.bitmap) DeleteObject(s.clipboard.bitmap);
  s.clipboard = ClipboardState();
  // The classes may go only now that the windows are freed, since window records point into them.
  s.classes.clear();
  s.menuResponder = nullptr;
  s.messageBoxResponder = nullptr;
  s.clock = nullptr;
  s.focus = s.active = s.capture = s.lastClickWindow = Window();
  s.caretWindow = Window();
  s.caretShown = false;
  s.keysDown.fill(false);
  s.cursor = Cursor(IDC_ARROW);
  s.cursorPos = Point();
  // The queues stay registered for their threads and are only emptied, so nothing from before the
  // shutdown reaches windows made later.
  for (auto& [id, q] : s.queues) {
    q->posted.clear();
    q->timers.clear();
    q->quit = false;
  }
  // The backend goes last because FreeRecordLocked calls it for each window it frees.
  s.native.reset();
}

Backend CurrentBackend() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Running headless simply means that there is no native backend object.
  return s.native ? s.native->kind() : Backend::kHeadless;
}

}  // namespace platform
