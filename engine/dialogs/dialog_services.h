// Dialog services the control window runs for the engine's requests.
#pragma once

#include <string>

#include "platform/window/window.h"

namespace krt {

// Draws the line of the weight into the preview window of the line-weight dialog.
void DrawLineWeightPreview(platform::Window window, int weight);
// Lets the user pick or create a redline file, proposing the last component of the proposal in
// the directory (the temporary folder when none). 0 with the chosen path; 2 when the filter
// string is missing, 3 when cancelled, the path then untouched. The mode is not used.
int ChooseRedlineFile(platform::Window owner, int mode, const std::string& proposal,
                      const std::string& directory, std::string* chosen);
// The same for a new file of that kind, with the kind's filter; the path is the proposal and
// receives the choice.
int ChooseNewFileName(platform::Window owner, int kind, std::string* path, const std::string& directory);
// Refills the raster attachment dialog's list from the instance's raster attachments.
void FillRasterFileList(int instance, platform::Window dialog);

}  // namespace krt
