// Services of the display that the engine core calls.
#pragma once

#include <string>

#include "engine/display/view_record.h"

namespace krt {

// Makes the views showing the instance's file draw from scratch at their next update.
void InvalidateFileViews(int instance);
// Loads every file of the directory matching the pattern as a resource file.
void LoadResourceFiles(const std::string& directory, const char* pattern);
void FreeResourceFiles();
// Releases the vector-font slots.
void FreeFontSlots();
void FreePalette(platform::Palette* palette);

}  // namespace krt
