// Dialog services the control window runs for the engine's requests.
#pragma once

#include <string>

#include "platform/window/window.h"

namespace krt {

// Draws the line of the weight into the preview window of the line-weight dialog.
void DrawLineWeightPreview(platform::Window window, int weight);
// Lets the user pick or create a redline file (mode 2), starting at the proposal in the
// directory; 0 with the chosen path.
int ChooseRedlineFile(platform::Window owner, int mode, const std::string& proposal,
                      const std::string& directory, std::string* chosen);
// Refills the raster attachment dialog's list from the instance's raster attachments.
void FillRasterFileList(int instance, platform::Window dialog);

}  // namespace krt
