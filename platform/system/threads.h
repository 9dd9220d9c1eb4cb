// Threads besides the UI thread, and the signal that asks one of them to stop.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

// A flag one thread raises for another; it stays raised. The waits of this layer (a serial
// port's wait for input) return as soon as it is raised.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // From any thread.
  void Raise();
  bool IsRaised() const { return raised_.load(); }
  // What those waits poll beside their own input: readable once raised; -1 when the system
  // could not make one (the waits then look at the flag between short sleeps).
  int poll_descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  std::atomic<bool> raised_{false};
};

// One body run on a thread of its own; the owner waits for its end with Join.
class Thread {
 public:
  Thread() = default;
  // Joins a thread still held, so that no body outlives what it was given.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the system cannot make the thread (or a test's fault hook refuses
  // FaultKind::kThread); nothing runs then. Also false while a thread is held.
  bool Start(std::function<void()> body);
  bool held() const { return thread_.joinable(); }
  // The body has returned (the thread may still be winding down until Join).
  bool finished() const { return finished_ && finished_->load(); }
  void Join();

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> finished_;
};

}  // namespace platform
