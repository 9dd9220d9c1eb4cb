// Services of the tools that later work fills in.
#include "engine/core/not_built.h"
#include "engine/tools/dialog_requests.h"

namespace krt {}  // namespace krt
