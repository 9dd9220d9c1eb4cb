// Services of the tools that later work fills in.
#include "engine/core/not_built.h"
#include "engine/tools/dialog_requests.h"

namespace krt {

// None of the dialogs that send these is built yet: each marks its road.
int PerformDialogFenceOperation(int, int) { return NotBuiltResult("PerformDialogFenceOperation"); }

}  // namespace krt
