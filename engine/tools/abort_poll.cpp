#include "engine/core/instance_table.h"
#include "engine/tools/tool_services.h"
#include "platform/window/window.h"

namespace krt {

namespace {

// Takes a pending message of that kind from the thread's queue, any window.
bool TakePending(uint32_t message) {
  platform::Message m;
  return platform::PeekMessage(&m, {}, message, message, platform::PM_REMOVE);
}
}  // namespace

int PollAbortInput(int instance) {
  // A right-button press waiting in the queue is the user's request to stop; a mouse move only
  // while the instance asks for it. Either is taken out so that it does not reach the tools.
  if (instance > kDefaultInstance && instance < kInstanceSlots) {
    const InstanceRecord* r = GetInstanceTable()[static_cast<size_t>(instance)].get();
    if (r && r->AbortOnMouseMove == 1 && TakePending(platform::WM_MOUSEMOVE)) return kAbortPollStop;
  }
  if (TakePending(platform::WM_RBUTTONDOWN)) return kAbortPollStop;
  return 0;
}

}  // namespace krt
