// Services of the display that later work fills in.
#include "engine/display/display_services.h"

namespace krt {

// No palette is built before the display exists: nothing to free.
void FreePalette(platform::Palette*) {}

}  // namespace krt
