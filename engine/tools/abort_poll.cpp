#include "engine/tools/tool_services.h"

#include "platform/window/window.h"

namespace krt {

namespace {
constexpr int kAbortRequested = 99;
}  // namespace

int PollAbortInput(int) {
  // A right-button press waiting in the thread's queue is the user's request to stop; it is
  // taken out so that it does not also reach the tools.
  platform::Message message;
  if (platform::PeekMessage(&message, {}, platform::WM_RBUTTONDOWN, platform::WM_RBUTTONDOWN,
                            platform::PM_REMOVE))
    return kAbortRequested;
  return 0;
}

}  // namespace krt
