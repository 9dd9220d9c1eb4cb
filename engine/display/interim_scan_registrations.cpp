// Services of the display for the element scan that later work fills in.

#include "engine/display/scan_registrations.h"

namespace krt {

// No shared-cell drawing yet: the definition is not kept.
void RegisterSharedCellDefinition(SharedCellTable*, int32_t, const uint16_t*, FileBlock*) {}

}  // namespace krt
