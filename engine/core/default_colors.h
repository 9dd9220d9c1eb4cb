// The engine's default 256-colour table.
#pragma once

#include "engine/core/file_settings.h"

namespace krt {

const ColorTable& DefaultColorTable();
// Copies the default table into out; a DWG instance sets up its drawing's palette instead and
// leaves out unwritten.
void GetDefaultColorTable(int instance, ColorTable& out);

}  // namespace krt
