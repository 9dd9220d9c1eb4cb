// Services of the display that later work fills in.
#include <string>

#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/text_drawing.h"
#include "engine/display/view_record.h"

namespace krt {

// Starts empty: no TrueType face is mapped yet.
TrueTypeFontMap::TrueTypeFontMap() = default;

// Nothing can be mapped yet, so every number is drawn with the vector fonts.
int TrueTypeFontMap::IsUnmapped(int) const { return -1; }

// No face is ever mapped yet, so no text comes here; drawing nothing is all it can do.
void DrawTrueTypeText(int, int, const char*, int, const TextParams&) {}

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

#include "engine/core/result_codes.h"
#include "engine/display/cell_font.h"

namespace krt {

// The cell-font compiler is not built yet: nothing is compiled, so a cell font counts as failed.
int CompileCellFont(int, const char*, const char*, const char*, int, int, std::string* message,
                    int, FontSlot*) {
  if (message) *message = "CompileCellFont is not built yet";
  return kServiceNotBuilt;
}

}  // namespace krt
