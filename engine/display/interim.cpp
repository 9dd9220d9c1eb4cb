// Services of the display that later work fills in.
#include "engine/display/display_services.h"
#include "engine/display/view_record.h"

namespace krt {

// Holds the view's numbers only: nothing draws into a view yet.
ViewRecord::ViewRecord(int instance, int number) : Instance(instance), Number(number) {}
// Remembers its instance only: there is no element drawing yet.
ElementRenderer::ElementRenderer(int instance) : instance_(instance) {}
// Starts empty: nothing registers shared-cell definitions yet.
SharedCellTable::SharedCellTable() = default;
// Starts empty: no TrueType face is mapped yet.
TrueTypeFontMap::TrueTypeFontMap() = default;

// No view records a display list yet, so there is nothing to clear.
void InvalidateFileViews(int) {}
// No resource-file reader yet: nothing is loaded.
void LoadResourceFiles(const std::string&, const char*) {}
// Nothing was loaded, so there is nothing to free.
void FreeResourceFiles() {}
// No vector font is loaded yet, so no slot holds anything.
void FreeFontSlots() {}
// No palette is built before the display exists: nothing to free.
void FreePalette(platform::Palette*) {}

}  // namespace krt
