// Services of the display for the element scan that later work fills in.
#include <cmath>

#include "engine/display/scan_registrations.h"
#include "engine/geometry/field_codecs.h"

namespace krt {

// No shared-cell drawing yet: the definition is not kept.
void RegisterSharedCellDefinition(SharedCellTable*, int32_t, const uint16_t*, FileBlock*) {}
// No line-style drawing yet: no manager is made and the definition is not kept.
void RegisterLineStyleDefinition(AttachedFileNode*, FileBlock*, int32_t, const uint16_t*) {}

void EncodeViewOriginDelta(const double range[6], uint16_t* words) {
  for (int i = 0; i < 3; ++i) {
    SetElementLong(words, 2 * i, static_cast<int32_t>(range[i]));
    SetElementLong(words, 6 + 2 * i, static_cast<int32_t>(range[i + 3] - range[i]));
  }
}

}  // namespace krt
