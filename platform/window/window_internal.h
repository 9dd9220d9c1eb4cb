// The window layer's tables and the seam to its native backend. One mutex guards everything
// here; window procedures are always called with it released.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/window.h"

namespace platform::window_detail {

// Handles carry a generation in the top 12 bits so that a slot's reuse never revives an old id.
template <typename T>
class HandleTable {
 public:
  uint32_t Add(std::unique_ptr<T> item) {
    uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      if (items_.size() >= (1u << 20) - 1) return 0;
      items_.emplace_back();
      generations_.push_back(0);
      slot = static_cast<uint32_t>(items_.size());  // slots count from 1
    }
    uint16_t& gen = generations_[slot - 1];
    gen = static_cast<uint16_t>(gen % 0xFFF + 1);
    items_[slot - 1] = std::move(item);
    return (static_cast<uint32_t>(gen) << 20) | slot;
  }
  T* Get(uint32_t raw) const {
    uint32_t slot = raw & 0xFFFFF, gen = raw >> 20;
    if (slot == 0 || slot > items_.size() || gen == 0 || generations_[slot - 1] != gen) return nullptr;
    return items_[slot - 1].get();
  }
  std::unique_ptr<T> Remove(uint32_t raw) {
    if (!Get(raw)) return nullptr;
    uint32_t slot = raw & 0xFFFFF;
    std::unique_ptr<T> out = std::move(items_[slot - 1]);
    free_.push_back(slot);
    return out;
  }
  size_t Count() const { return items_.size() - free_.size(); }
  // Raw ids of every live item.
  std::vector<uint32_t> Ids() const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i]) out.push_back((static_cast<uint32_t>(generations_[i]) << 20) | static_cast<uint32_t>(i + 1));
    return out;
  }

 private:
  std::vector<std::unique_ptr<T>> items_;
  std::vector<uint16_t> generations_;
  std::vector<uint32_t> free_;
};

struct Queue;

struct SentMessage {
  Window window;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<Queue> sender;  // woken when done
};

struct TimerRecord {
  Window window;  // none: a thread timer
  uintptr_t id = 0;
  uint32_t interval = 0;
  uint64_t due = 0;
  TimerProc proc = nullptr;
};

struct Queue {
  uint64_t threadId = 0;
  bool dead = false;
  std::deque<Message> posted;
  std::deque<std::shared_ptr<SentMessage>> incoming;  // sent from other threads
  std::vector<TimerRecord> timers;
  std::condition_variable wake;
  bool quit = false;
  int quitCode = 0;
};

struct ClassRecord {
  WindowClass info;
  uint16_t atom = 0;
  int windows = 0;
};

struct ScrollBarState {
  int min = 0, max = 0;
  uint32_t page = 0;
  int pos = 0, trackPos = 0;
  bool forced = false;  // ShowScrollBar decided
  bool forcedShow = false;
  bool Visible() const { return forced ? forcedShow : max > min; }
};

struct WindowRecord {
  Window self;
  ClassRecord* cls = nullptr;
  WindowProc proc = nullptr;
  uint32_t style = 0, exStyle = 0;
  int childId = 0;
  Window parent;  // WS_CHILD: parent; else owner
  std::vector<Window> children;  // z-order, topmost first
  Rect rect;                     // window rectangle: parent's client coordinates or screen
  std::string title;
  std::vector<LPARAM> extra;
  std::map<std::string, void*> props;
  Menu menuBar;
  std::shared_ptr<Queue> queue;
  bool visible = false;
  bool destroying = false;
  bool created = false;  // WM_CREATE done
  BitmapHandle surface;
  Size surfaceSize;
  RegionHandle invalid;
  bool erasePending = false;
  std::array<ScrollBarState, 2> bars{};
  uint64_t native = 0;  // the backend's window
};

struct MenuItem {
  uint32_t flags = 0;
  uint32_t id = 0;
  std::string text;
  Menu sub;
};

struct MenuRecord {
  bool popup = false;
  std::vector<MenuItem> items;
  Menu parent;
  Window barOf;
};

// What a native backend does; every call is made with the state's mutex held.
class NativeBackend {
 public:
  virtual ~NativeBackend() = default;
  virtual Backend kind() const = 0;
  virtual void Create(WindowRecord& w) = 0;
  virtual void Destroy(WindowRecord& w) = 0;
  virtual void Show(WindowRecord& w, bool show) = 0;
  virtual void Place(WindowRecord& w) = 0;  // after the rectangle or the client area changed
  virtual void SetTitle(WindowRecord& w) = 0;
  // Puts the back buffer's part on the screen, with the caret inverted over it where it shows.
  virtual void Present(WindowRecord& w, const Rect& client) = 0;
  virtual void SetCursorShape(WindowRecord* w, Cursor cursor) = 0;
  virtual void ForgetCursor(Cursor) {}  // a created cursor was destroyed
  virtual bool QueryPointer(Point* screen) = 0;
  virtual void WarpPointer(Point screen) = 0;
  // Reads pending native events and turns them into messages; work that calls window
  // procedures is returned to run after the mutex is released.
  virtual void Pump(std::vector<std::function<void()>>* after) = 0;
  virtual bool WantsPolling() const = 0;
};

std::unique_ptr<NativeBackend> CreateX11Backend(std::string* error);

struct ClipboardState {
  bool open = false;
  Window owner;
  uint64_t ownerThread = 0;
  BitmapHandle bitmap;
  bool hasText = false;
  std::string text;
};

// Created cursors take ids no module or system cursor uses.
inline constexpr uint32_t kFirstCreatedCursor = 0x40000000;

struct State {
  std::mutex lock;
  HandleTable<WindowRecord> windows;
  HandleTable<MenuRecord> menus;
  std::map<std::string, std::unique_ptr<ClassRecord>> classes;  // lower-case names
  uint16_t nextAtom = 0xC000;
  std::vector<Window> topLevels;  // z-order, topmost first
  std::map<uint64_t, std::shared_ptr<Queue>> queues;
  Window focus, active, capture;
  Point cursorPos;
  Cursor cursor{IDC_ARROW};
  std::map<uint32_t, CursorImage> createdCursors;
  uint32_t nextCursorId = kFirstCreatedCursor;
  std::array<bool, 256> keysDown{};
  // The last button press, for double clicks.
  Window lastClickWindow;
  int lastClickButton = 0;
  uint64_t lastClickTime = 0;
  Point lastClickPoint;
  ClipboardState clipboard;
  // The caret: its window (none: no caret), its rectangle in that window's client area.
  Window caretWindow;
  Rect caretRect;
  bool caretShown = false;
  uintptr_t nextThreadTimer = 0x7FFF0000;
  MenuResponder menuResponder;
  MenuShownObserver menuShownObserver;
  MessageBoxResponder messageBoxResponder;
  MessageClock clock;
  std::unique_ptr<NativeBackend> native;  // none = headless
  bool started = false;
};

// The process-wide state (never destroyed, so threads ending late still find it).
State& S();
uint64_t CurrentThreadId();
uint64_t NowLocked(State& s);

// With the lock held.
WindowRecord* Find(State& s, Window w);
MenuRecord* FindMenu(State& s, Menu m);
std::shared_ptr<Queue> QueueOfCurrentThread(State& s);
bool PostLocked(State& s, Window w, uint32_t message, WPARAM wParam, LPARAM lParam);
void InvalidateLocked(State& s, WindowRecord& w, const Rect* rect, bool erase);
// The client area's offset inside the window rectangle, and its size.
Rect ClientAreaInWindow(const State& s, const WindowRecord& w);
Point ClientOriginOnScreen(const State& s, const WindowRecord& w);
Window WindowFromPointLocked(State& s, Point screen);
// Brings the back buffer to the client size; true when the size changed.
bool SyncSurfaceLocked(State& s, WindowRecord& w);
// The record for a window the native backend reports, or null.
WindowRecord* FindByNative(State& s, uint64_t native);
// Routes a pointer event: to the capture window, else to `target` (or the window under the
// point when none). Returns whether a window received it.
bool DeliverMouseLocked(State& s, int button, int action, Point screen, Window target);
// WM_MOUSEWHEEL to the target, or the window under the point without one.
bool DeliverWheelLocked(State& s, int delta, Point screen, Window target);
bool DeliverKeyLocked(State& s, int virtualKey, bool down, Window target);
bool DeliverCharLocked(State& s, uint32_t character, Window target);
// Takes a native size change: returns the work (messages) to run after unlocking.
std::function<void()> NativeResizedLocked(State& s, WindowRecord& w, int clientWidth, int clientHeight);
void DestroyMenuLocked(State& s, Menu m);
// The height of the menu row a window has above its client area (0 for none).
int MenuRowHeight(const WindowRecord& w);
// The window's menu row painted: a bitmap of the row's size, null without a bar. The caller
// deletes it.
BitmapHandle PaintMenuBarLocked(State& s, const WindowRecord& w);
// The bar's items when the window is shown and has one, for the observer; called with the lock.
bool ShownMenuBarLocked(State& s, const WindowRecord& w, ShownMenu* out);

}  // namespace platform::window_detail
