// Services of the dialogs that later work fills in.
#include "engine/core/not_built.h"
#include "engine/dialogs/dialog_services.h"

namespace krt {

// The line-weight dialog is not built yet: marks its road.
void DrawLineWeightPreview(platform::Window, int) { ReportNotBuilt("DrawLineWeightPreview"); }
// The raster dialog is not built yet, so no list of it is open to refill: nothing to do.
void FillRasterFileList(int, platform::Window) {}

}  // namespace krt
