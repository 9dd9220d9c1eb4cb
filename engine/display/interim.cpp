// Services of the display that later work fills in.
#include "engine/display/display_list.h"
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"

namespace krt {

// Starts empty: nothing registers shared-cell definitions yet.
SharedCellTable::SharedCellTable() = default;
// Starts empty: no TrueType face is mapped yet.
TrueTypeFontMap::TrueTypeFontMap() = default;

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

// Nothing makes a line-style manager yet, so there is none to free.
void FreeLineStyleManager(LineStyleManager*) {}

// No replay yet: a recorded picture is never drawn from its list, so the update draws directly.
int DisplayList::Replay(int, int32_t, int32_t) { return kServiceNotBuilt; }

// No shared cell is drawn yet, so nothing is nested.
int GetSharedCellNesting(int, const SharedCellTransform** entries) {
  if (entries) *entries = nullptr;
  return 0;
}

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
