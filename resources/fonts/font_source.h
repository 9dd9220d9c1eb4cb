// The glyphs the font image generator reads, from the readable source of the built-in font or
// from a Hershey face, before they become a resource-file image.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace font_image {

using Stroke = std::vector<std::pair<int, int>>;

struct Glyph {
  int advance = 0;
  int last = 0;
  std::vector<Stroke> strokes;
};

struct Font {
  int number = 0;
  std::string name;
  int units = 0;
  std::map<int, Glyph> glyphs;
};

// Says what is wrong (line 0: no line) and ends the generator.
[[noreturn]] void Fail(const std::string& what, int line);

// A Hershey face (.jhf: the glyphs of ASCII 32-126 in order) as a font of that number and name:
// capitals scaled to fill the cell, each glyph's ink starting at x = 0, y up from the baseline.
Font ReadHersheyFace(const std::string& path, int number, const std::string& name);

}  // namespace font_image
