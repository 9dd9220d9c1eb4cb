// The first-time preparation of an instance's design for display.
#pragma once

namespace krt {

struct AttachedFileNode;
struct FileBlock;

// Raster display option 9: foreground and background of rasters swapped.
inline constexpr int kOptionSwapRasterColors = 9;

// Package servers before this version sent the background as entry 255 of the master table.
inline constexpr int kServerWithOwnBackground = 24;

// Reads the header when missing, then once per instance loads the file, opens the initial view
// and runs the full load pass. 0; kNoInstance; kCannotOpenDesign when the write file cannot be
// opened (the next call tries again).
int PrepareActiveDesign(int instance);

// The node's file, opened in the node's mode and made current; null when it cannot be opened.
FileBlock* OpenNodeFile(int instance, const AttachedFileNode& node);

}  // namespace krt
