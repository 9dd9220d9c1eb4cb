// Services of the dialogs that later work fills in.
#include "engine/core/not_built.h"
#include "engine/dialogs/dialog_services.h"

namespace krt {

// The line-weight dialog is not built yet: marks its road.
void DrawLineWeightPreview(platform::Window, int) { ReportNotBuilt("DrawLineWeightPreview"); }

}  // namespace krt
