// Services of the dialogs that later work fills in.
#include "engine/dialogs/dialog_services.h"

namespace krt {

// The raster dialog is not built yet, so no list of it is open to refill: nothing to do.
void FillRasterFileList(int, platform::Window) {}

}  // namespace krt
