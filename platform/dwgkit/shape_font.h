// Compiled shape files: shape and font files, unicode fonts and big fonts, each recognised by
// the end of its signature line, and the strokes a shape's bytes draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::dwgkit {

struct ShapeFile {
  enum Kind { kShapes, kUnifont, kBigfont } kind = kShapes;
  // Each definition's name and bytes (after the name), by its number (or two-byte code).
  std::map<uint32_t, std::pair<std::string, std::string>> shapes;
  // A font's height above and below the baseline (its shape 0, or its font data).
  int above = 0, below = 0;
  bool vertical = false;
  // A big font's escape ranges: lead bytes that start a two-byte code.
  std::vector<std::pair<uint16_t, uint16_t>> ranges;

  // The number of the shape named (case not regarded); 0 when none is.
  uint32_t Find(std::string_view name) const;
  bool IsLeadByte(uint8_t b) const;
};

// Reads a compiled shape file; false for a file damaged anywhere (a count, a length or an index
// past its end), which is refused whole.
bool ReadShapeFile(const uint8_t* data, size_t size, ShapeFile* out);

// The strokes of a shape in its own units (a vector of length 1 is one unit), each a polyline;
// `advance` is where the pen ends. Subshapes come from the same file (or `extra`, a font's big
// font); depth, the position stack and the work are bounded.
struct ShapeStrokes {
  std::vector<std::vector<std::pair<double, double>>> lines;
  double advance_x = 0, advance_y = 0;
};
ShapeStrokes StrokeShape(const ShapeFile& file, uint32_t number, const ShapeFile* extra = nullptr);

}  // namespace platform::dwgkit
