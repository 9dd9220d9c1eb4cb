// What the regenerator draws with compiled shape files: the files by the path the host's lookup
// gave (each read once per process and kept), and texts set in a shape font.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dwgkit/shape_font.h"

namespace platform::dwgkit::kittext {

// The file at the path, read on first use; null when it does not read (missing or damaged).
const ShapeFile* ShapeFileAt(const std::string& path);
// How many files have been read from disk so far, and the bytes of the definitions kept.
size_t ShapeFileReads();
size_t ShapeFileMemory();

using StrokeOut = std::function<void(const std::vector<std::pair<double, double>>&)>;

// The shape a text code is drawn with in a shape font (the drawing signs at 127..129).
uint32_t ShapeCode(int code);

}  // namespace platform::dwgkit::kittext
