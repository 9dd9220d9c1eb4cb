// One message queue per thread: posting, sending within and across threads, peeking by window
// and range, synthesized paint and timer messages, and the message clock.
#include <algorithm>
#include <chrono>

#include "platform/window/window_internal.h"

namespace platform {
namespace window_detail {

namespace {

// Keeps posted messages, sends from other threads and timers in a queue per thread, and picks the
// next message from it. TakeMessage is the centre: it runs native events, answers incoming sends,
// then tries posted messages, quit, paint and timers in that order, with a range of 0 to 0 letting
// everything through. SendMessage calls the procedure directly on the window's own thread; for
// another thread it queues the message there and waits. One lock guards the state and is released
// while a window procedure runs, so a record found earlier may not be used afterwards.
bool InRange(uint32_t message, uint32_t first, uint32_t last) {
  if (first == 0 && last == 0) return true;
  return message >= first && message <= last;
}

// A window filter matches the window itself and, as the system does, its descendants.
bool MatchesWindow(State& s, Window filter, Window w) {
  if (!filter) return true;
  // Parents are followed from child windows alone, so a top-level window does not match the window
  // named as its parent.
  for (WindowRecord* r = Find(s, w); r; r = (r->style & WS_CHILD) ? Find(s, r->parent) : nullptr)
    if (r->self == filter) return true;
  return false;
}

// Handles one message sent from another thread; the lock is released around the procedure.
bool HandleOneIncoming(std::unique_lock<std::mutex>& guard, State& s, Queue& q) {
  if (q.incoming.empty()) return false;
  std::shared_ptr<SentMessage> sent = q.incoming.front();
  // Removed before the lock is released, so a nested pump inside the procedure cannot run it a
  // second time.
  q.incoming.pop_front();
  WindowRecord* r = Find(s, sent->window);
  // A window destroyed meanwhile has no procedure; the message is still marked done with result 0,
  // or the sender would wait without end.
  WindowProc proc = r ? r->proc : nullptr;
  LRESULT result = 0;
  if (proc) {
    guard.unlock();
    result = proc(sent->window, sent->message, sent->wParam, sent->lParam);
    guard.lock();
  }
  sent->result = result;
  sent->done = true;
  if (sent->sender) sent->sender->wake.notify_all();
  return true;
}

void RunAfter(std::vector<std::function<void()>>& after) {
  for (auto& f : after) f();
  after.clear();
}

void PumpNative(State& s, std::unique_lock<std::mutex>& guard) {
  if (!s.native) return;
  std::vector<std::function<void()>> after;
  // Pump collects its follow-up work, which runs with the lock released because such functions may
  // take it themselves.
  s.native->Pump(&after);
  if (after.empty()) return;
  guard.unlock();
  RunAfter(after);
  guard.lock();
}

// The next message for the filter, or false. Incoming sends are handled on the way.
bool TakeMessage(std::unique_lock<std::mutex>& guard, State& s, Message* out, Window filter, uint32_t first,
                 uint32_t last, bool remove) {
  std::shared_ptr<Queue> q = QueueOfCurrentThread(s);
  PumpNative(s, guard);
  while (HandleOneIncoming(guard, s, *q)) {
  }
  for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
    if (!InRange(it->message, first, last)) continue;
    if (filter && !MatchesWindow(s, filter, it->window)) continue;
    *out = *it;
    if (remove) q->posted.erase(it);
    return true;
  }
  // Quit waits behind matching posted messages. It belongs to the thread, so a window filter hides
  // it.
  if (q->quit && (!filter) && InRange(WM_QUIT, first, last)) {
    *out = Message{Window(), WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, NowLocked(s), s.cursorPos};
    if (remove) q->quit = false;
    return true;
  }
  if (InRange(WM_PAINT, first, last)) {
    for (uint32_t id : s.windows.Ids()) {
      WindowRecord* r = s.windows.Get(id);
      if (r->queue != q || !MatchesWindow(s, filter, r->self)) continue;
      bool shown = true;
      for (WindowRecord* a = r; a; a = (a->style & WS_CHILD) ? Find(s, a->parent) : nullptr)
        shown = shown && a->visible;
      Rect box;
      // A paint is made afresh from the invalid region and not queued, so remove changes nothing
      // and it comes back until the region is validated. A hidden parent holds it back as well.
      if (shown && GetRgnBox(r->invalid, &box) > NULLREGION) {
        *out = Message{r->self, WM_PAINT, 0, 0, NowLocked(s), s.cursorPos};
        return true;
      }
    }
  }
  if (InRange(WM_TIMER, first, last)) {
    uint64_t now = NowLocked(s);
    for (TimerRecord& t : q->timers) {
      if (t.due > now || !MatchesWindow(s, filter, t.window)) continue;
      *out = Message{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, s.cursorPos};
      // Counted from now, so a late timer does not catch up: due at 100 with interval 10 and taken
      // at 135, it is next due at 145.
      if (remove) t.due = now + t.interval;
      return true;
    }
  }
  return false;
}

}  // namespace

bool PostLocked(State& s, Window w, uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> q;
  if (!w) {
    q = QueueOfCurrentThread(s);
  } else {
    WindowRecord* r = Find(s, w);
    if (!r) return false;
    q = r->queue;
  }
  if (!q || q->dead) return false;
  // Time and pointer position are taken at posting and not at reading, which is why the mouse and
  // wheel deliveries store cursorPos first.
  q->posted.push_back(Message{w, message, wParam, lParam, NowLocked(s), s.cursorPos});
  q->wake.notify_all();
  return true;
}

}  // namespace window_detail

using namespace window_detail;

bool PostMessage(Window window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return PostLocked(s, window, message, wParam, lParam);
}

LRESULT SendMessage(Window window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  std::unique_lock<std::mutex> guard(s.lock);
  WindowRecord* r = Find(s, window);
  if (!r) return 0;
  std::shared_ptr<Queue> target = r->queue;
  if (target->threadId == CurrentThreadId()) {
    // Copied because the record may go away once the lock is released.
    WindowProc proc = r->proc;
    guard.unlock();
    return proc(window, message, wParam, lParam);
  }
  if (target->dead) return 0;
  std::shared_ptr<Queue> own = QueueOfCurrentThread(s);
  auto sent = std::make_shared<SentMessage>();
  *sent = SentMessage{window, message, wParam, lParam, 0, false, own};
  target->incoming.push_back(sent);
  target->wake.notify_all();
  // While waiting, serve what others send to this thread, so that two threads sending to each
  // other do not deadlock.
  while (!sent->done) {
    if (HandleOneIncoming(guard, s, *own)) continue;
    // Both causes wake this thread's own queue: HandleOneIncoming when the send is finished,
    // SendMessage when a new one comes in.
    own->wake.wait(guard, [&] { return sent->done || !own->incoming.empty(); });
  }
  return sent->result;
}

void WaitServingSentMessages(const std::function<bool()>& done) {
  State& s = S();
  std::unique_lock<std::mutex> guard(s.lock);
  std::shared_ptr<Queue> own = QueueOfCurrentThread(s);
  for (;;) {
    while (HandleOneIncoming(guard, s, *own)) {
    }
    // done is called without the lock, so it may use functions that take it.
    guard.unlock();
    if (done()) return;
    guard.lock();
    // The other thread's end wakes nobody here: look again shortly.
    own->wake.wait_for(guard, std::chrono::milliseconds(1), [&] { return !own->incoming.empty(); });
  }
}

void PostQuitMessage(int exitCode) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Queue> q = QueueOfCurrentThread(s);
  // A flag and not a posted message: two calls before it is read give one WM_QUIT, with the later
  // code.
  q->quit = true;
  q->quitCode = exitCode;
  q->wake.notify_all();
}

bool PeekMessage(Message* out, Window window, uint32_t first, uint32_t last, uint32_t remove) {
  if (!out) return false;
  State& s = S();
  std::unique_lock<std::mutex> guard(s.lock);
  return TakeMessage(guard, s, out, window, first, last, (remove & PM_REMOVE) != 0);
}

bool GetMessage(Message* out, Window window, uint32_t first, uint32_t last) {
  if (!out) return false;
  State& s = S();
  std::unique_lock<std::mutex> guard(s.lock);
  std::shared_ptr<Queue> q = QueueOfCurrentThread(s);
  while (!TakeMessage(guard, s, out, window, first, last, true)) {
    // Timers and native events have no wake-up of their own: look again shortly.
    uint64_t now = NowLocked(s), wait = 50;
    // A timer 20 ms away cuts the wait from 50 to 20; an overdue one that the filter keeps out
    // gives 0, raised to 1 below so the loop does not spin.
    for (const TimerRecord& t : q->timers) wait = std::min<uint64_t>(wait, t.due > now ? t.due - now : 0);
    if (s.native || s.clock) wait = std::min<uint64_t>(wait, 5);
    q->wake.wait_for(guard, std::chrono::milliseconds(std::max<uint64_t>(wait, 1)));
  }
  return out->message != WM_QUIT;
}

LRESULT DispatchMessage(const Message& message) {
  if (message.message == WM_TIMER && message.lParam) {
    // A timer with a callback (a thread timer has no window): the callback is the handler.
    bool live = !message.window;
    {
      State& s = S();
      std::lock_guard<std::mutex> guard(s.lock);
      if (message.window) live = Find(s, message.window) != nullptr;
    }
    if (live)
      reinterpret_cast<TimerProc>(message.lParam)(message.window, WM_TIMER, message.wParam,
                                                  static_cast<uint32_t>(message.time));
    return 0;
  }
  WindowProc proc;
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRecord* r = Find(s, message.window);
    if (!r) return 0;
    proc = r->proc;
  }
  LRESULT result = proc(message.window, message.message, message.wParam, message.lParam);
  if (message.message == WM_PAINT) {
    // A procedure that did not paint must not get the same paint forever.
    ValidateRect(message.window, nullptr);
  }
  return result;
}

// Handles what is ready without waiting. DispatchMessage validates a paint and a taken timer moves
// forward, so neither keeps the loop going by itself; WM_QUIT is not counted.
int PumpMessages() {
  int count = 0;
  Message m;
  while (PeekMessage(&m, Window(), 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));  // left for the host's own loop
      break;
    }
    DispatchMessage(m);
    ++count;
  }
  return count;
}

void SetMessageClock(MessageClock clock) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.clock = std::move(clock);
}

uint64_t MessageClockNow() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return NowLocked(s);
}

bool MessageClockIsSet() {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  return static_cast<bool>(s.clock);
}

uintptr_t SetTimer(Window window, uintptr_t id, uint32_t intervalMs) { return SetTimer(window, id, intervalMs, nullptr); }

uintptr_t SetTimer(Window window, uintptr_t id, uint32_t intervalMs, TimerProc proc) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Queue> q;
  if (window) {
    WindowRecord* r = Find(s, window);
    if (!r || id == 0) return 0;
    q = r->queue;
  } else {
    // Without a window there is no procedure to receive WM_TIMER, so a callback is required.
    if (!proc) return 0;
    q = QueueOfCurrentThread(s);
    // The caller's id is ignored for a thread timer. Zero is skipped when the counter wraps, since
    // it reports failure.
    do {
      id = ++s.nextThreadTimer;
    } while (id == 0);
  }
  uint32_t interval = std::max<uint32_t>(intervalMs, 10);
  uint64_t due = NowLocked(s) + interval;
  for (TimerRecord& t : q->timers) {
    // Window and id together name a timer, so setting it again restarts it in place with the new
    // interval and callback.
    if (t.window == window && t.id == id) {
      t.interval = interval;
      t.due = due;
      t.proc = proc;
      return id;
    }
  }
  q->timers.push_back(TimerRecord{window, id, interval, due, proc});
  q->wake.notify_all();
  return id;
}

bool KillTimer(Window window, uintptr_t id) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  std::shared_ptr<Queue> q;
  if (window) {
    WindowRecord* r = Find(s, window);
    if (!r) return false;
    q = r->queue;
  } else {
    // A thread timer is looked up on the calling thread alone, so the thread that set it has to
    // end it.
    q = QueueOfCurrentThread(s);
  }
  auto& t = q->timers;
  auto it = std::find_if(t.begin(), t.end(), [&](const TimerRecord& x) { return x.window == window && x.id == id; });
  if (it == t.end()) return false;
  t.erase(it);
  return true;
}

}  // namespace platform
