// The engine's open dialogs: the filter of a string-table id with the loaded format plug-ins'
// extensions after it, and the one-file chooser of the attachment and cell dialogs.
#pragma once

#include <optional>
#include <string>

#include "platform/window/window.h"

namespace krt {

inline constexpr int kOpenChosen = 0;
inline constexpr int kOpenCancelled = 1;
inline constexpr int kOpenNoFilter = 2;

// The string's pairs (of its first 1023 characters) and each loaded plug-in's list after them,
// apart by '|'; none when the table has no such string.
std::optional<std::string> AssembleOpenFilter(int filter_id);

// One existing file: kOpenChosen with *out the chosen path, kOpenCancelled, or kOpenNoFilter
// (no dialog shown). The initial directory may be null.
int ChooseFileWithPlugins(platform::Window owner, const char* title, std::string* out, int filter_id,
                          const char* initial_dir);

// What the open dialog shows beside its list for the file under the cursor: its kind ("2D",
// "3D Cell Library", "DGN V8", "TIFF # of images 3", "AutoCad", ...) and " N bytes"; the system's
// text for a file that cannot be read. False when the text is to stay as it was (the file is gone).
bool DescribeFileForOpen(const std::string& path, std::string* text);

}  // namespace krt
