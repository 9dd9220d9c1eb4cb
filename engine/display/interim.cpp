// Services of the display that later work fills in.
#include <string>

#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/text_drawing.h"
#include "engine/display/view_record.h"

namespace krt {

// No palette is built before the display exists: nothing to free.
void FreePalette(platform::Palette*) {}

}  // namespace krt

#include <memory>

#include "engine/core/engine_state.h"
#include "engine/core/instance_table.h"
#include "engine/core/result_codes.h"
#include "engine/display/element_display.h"
#include "engine/display/view_frame.h"

namespace krt {


}  // namespace krt

#include "engine/core/linkages.h"

namespace krt {

// The whole linkage already: the fill-colour linkage has one fixed form.
void BuildFillLinkage(uint16_t* words, int* count, int colour) {
  const uint16_t fill[8] = {kFillColourHeader, kFillColourUserId, 0x0802, 1,
                            static_cast<uint16_t>(colour), 0, 0, 0};
  for (int i = 0; i < 8; ++i) words[i] = fill[i];
  *count = 8;
}
}  // namespace krt
