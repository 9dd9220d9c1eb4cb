// Services of the display for the element scan that later work fills in.

#include "engine/display/scan_registrations.h"

namespace krt {

// No shared-cell drawing yet: the definition is not kept.
void RegisterSharedCellDefinition(SharedCellTable*, int32_t, const uint16_t*, FileBlock*) {}
// No line-style drawing yet: no manager is made and the definition is not kept.
void RegisterLineStyleDefinition(AttachedFileNode*, FileBlock*, int32_t, const uint16_t*) {}

}  // namespace krt
