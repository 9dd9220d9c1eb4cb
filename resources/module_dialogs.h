// The dialog templates of the module, found by name as a module's dialog resources are.
#pragma once

#include <vector>

#include "platform/dialogs/dialog_template.h"

namespace krt {

// The template of that name (compared without regard to case); null when the module has none.
const platform::DialogTemplate* FindDialogResource(const char* name);

// A template in the module's dialog font.
platform::DialogTemplate MakeModuleDialogTemplate(const char* name, const char* caption, int cx, int cy,
                                                  std::vector<platform::DialogItem> items);
// The unit, readout, text edit and import font dialogs' templates and the open dialogs' area
// beside the list, which FindDialogResource also finds.
const std::vector<platform::DialogTemplate>& UnitAndTextDialogTemplates();
// The print-size, plot and TIFF export dialogs' templates, found the same way.
const std::vector<platform::DialogTemplate>& PrintAndPlotDialogTemplates();
// The view, grid, locks, precision-input, key-in, area fill, stream digitize and tag text
// dialogs' templates, found the same way.
const std::vector<platform::DialogTemplate>& ViewAndKeyinDialogTemplates();
// The placement settings, search, edit linkage, analyze and dimension settings dialogs' templates.
const std::vector<platform::DialogTemplate>& PlacementAndSearchDialogTemplates();
// The user options and settings dialogs' templates, found the same way.
const std::vector<platform::DialogTemplate>& OptionsAndSettingsDialogTemplates();
// The level, layer, element-type, reference and raster dialogs' templates, found the same way.
const std::vector<platform::DialogTemplate>& LevelAndReferenceDialogTemplates();

}  // namespace krt
