/*
 * Implements a stop flag that can also be polled, and a thread that reports when its body has
 * returned. The first Raise sets the flag and then makes the descriptor readable; nothing here
 * reads it back, so it stays readable.
 */
#include "platform/system/threads.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/system/files.h"

namespace platform {

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::Raise() {
  if (raised_.exchange(true)) return;
  if (fd_ < 0) return;
  const uint64_t one = 1;
  ssize_t n;
  do {
    n = ::write(fd_, &one, sizeof one);
  } while (n < 0 && errno == EINTR);
}

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body) {
  if (thread_.joinable() || !body) return false;
  if (InjectedFault(FaultKind::kThread)) return false;
  // Shared with the running thread, which sets it after the body.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  try {
    thread_ = std::thread([finished, body = std::move(body)] {
      body();
      finished->store(true);
    });
  } catch (const std::system_error&) {
    return false;
  }
  finished_ = std::move(finished);
  return true;
}

void Thread::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace platform
