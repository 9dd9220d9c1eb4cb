// The symbology an element is drawn with: its own colour, weight and style, the caller's
// override, the view's level symbology, and the view's class switches.
#pragma once

#include <cstdint>

namespace krt {

struct DisplayParams;
struct FileSettings;

// The level symbology switches of a file: which of the level table's fields replace the
// element's own.
namespace level_symbology {
inline constexpr int32_t kKeepStyle = 0x1;  // clear: the style comes from the level table
inline constexpr int32_t kWeight = 0x2;
inline constexpr int32_t kColour = 0x4;
}  // namespace level_symbology

struct ElementSymbology {
  uint16_t Word = 0;  // word 17 or the override: colour 8-15, weight 3-7, style 0-2
  int32_t Type = 0;
  int32_t Level = 0;
  int32_t Colour = 0;
  int32_t Weight = 0;  // 0-31, before mapping to pixels
  int32_t Style = 0;
};

// Resolves a DGN element's symbology: the override of the params (flag 0x8, whose colour becomes
// the params' colour index), then, with the view's level symbology on and not switched off for
// the call, the file's level table for level - 1; a text always draws solid. Writes the colour
// used into the params (and under flag 0x1 the colour index). element holds at least 18 words.
ElementSymbology ResolveElementSymbology(const uint16_t* element, DisplayParams* params,
                                         uint32_t view_flags, const FileSettings* settings);

// Whether the view's class switches hide an element of this properties word (class in bits
// 0-3): class 1 shows only with the pattern switch (0x10), class 5 only without it, class 2
// (construction) only with the construction switch (0x1000).
bool IsHiddenByClass(uint16_t properties, uint32_t view_flags);

}  // namespace krt
