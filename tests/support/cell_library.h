// A cell library file of 2D library cells, each one line from (0, 0) to (100, 0), built through
// the engine's own cell header and line builders for the instance.
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs/dialog_template.h"
#include "platform/window/window.h"

namespace krt::test {

// The library's path in the test's temporary directory, as DesignBuilder::WriteTo gives it.
std::string WriteCellLibrary(int instance, const std::string& file_name,
                             const std::vector<std::string>& cell_names);

// A modeless dialog laid out as the cell dialog: the list of cells (102), the library's name
// (2381) and the preview control (12345). The caller destroys it.
platform::Window MakeCellDialog();

// A visible child control of a dialog template (dialog units).
platform::DialogItem DialogControl(const char* class_name, uint32_t style, int id, int x, int y, int cx, int cy);
// A modeless 200 x 120 dialog of the given controls that answers only its WM_INITDIALOG. The
// caller destroys it.
platform::Window MakeTestDialog(const char* name, const char* caption, std::vector<platform::DialogItem> items);

}  // namespace krt::test
