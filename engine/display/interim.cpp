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

// No view records a display list yet, so there is no recorded range.
int GetDisplayListRange(DisplayList*, int, double*) { return kServiceNotBuilt; }
// Nothing makes a line-style manager yet, so there is none to free.
void FreeLineStyleManager(LineStyleManager*) {}

// No shared cell is drawn yet, so nothing is nested.
int GetSharedCellNesting(int, const SharedCellTransform** entries) {
  if (entries) *entries = nullptr;
  return 0;
}
// Keeps the pen steps in order: the recording format comes with the display engine.
void DisplayList::MoveTo(int32_t x, int32_t y) { steps_.push_back({false, x, y}); }
void DisplayList::LineTo(int32_t x, int32_t y) { steps_.push_back({true, x, y}); }
// Kept as pen steps around the outline: the recording format comes with the display engine.
void DisplayList::RecordFilledPolygon(const int32_t* xy, int n) { RecordPolygonOutline(xy, n); }
void DisplayList::RecordPolygonOutline(const int32_t* xy, int n) {
  for (int i = 0; xy && i < n; ++i) steps_.push_back({i > 0, xy[2 * i], xy[2 * i + 1]});
}
// The pen steps are recorded at the window's own scale, so there is no scale to exchange.
void DisplayList::ApplyRecordedScale(ViewRecord*) {}
void DisplayList::ApplyRecordingScale(ViewRecord*) {}

// Pens are not recorded yet: the list keeps its pen steps only.
void DisplayList::RecordPen(uint32_t, int, int) {}
// Nothing is recorded with a projection of its own yet, so the view's is the one in use.
void DisplayList::SetUseRecordedProjection(int) {}
// Only the reference-scale flag: no replay follows a pan yet.
void DisplayList::MarkDirty() { ReferenceScale = 1; }
// Forgets the recorded pen steps: the recording format comes with the display engine.
void DisplayList::Clear() { steps_.clear(); }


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
