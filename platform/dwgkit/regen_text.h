// The kit's stroke font and how a drawing's text bytes become the font's codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::dwgkit {
struct ShapeFile;
}

namespace platform::dwgkit::kittext {

struct Glyph {
  int advance = 0, last = 0;
  std::vector<std::vector<std::pair<int, int>>> strokes;
};
struct StrokeFont {
  int units = 0;
  std::unordered_map<int, Glyph> glyphs;
};

// The drawing's special characters: codes of the kit's own, past every byte, since the font's
// upper half holds the engine's stacked fractions rather than a code page's letters.
inline constexpr int kDegreeSign = 0x100 + 176, kPlusMinusSign = 0x100 + 177, kDiameterSign = 0x100 + 216;
// Letters past ASCII are kept as this plus their Unicode number, whatever named them (the code
// page's bytes, UTF-8, "\U+XXXX", "\M+nXXXX", "%%nnn").
inline constexpr int kUnicodeBase = 0x1000000;
// A big font's two-byte code (its lead byte high) is kept as this plus the code.
inline constexpr int kBigFontBase = 0x2000000;

// How a text's bytes read: in the drawing's code page ("" the Western page), or as UTF-8 (the
// drawings of AC1021 and later); with a big font, its lead bytes start its two-byte codes.
struct TextDecoding {
  std::string code_page;
  bool utf8 = false;
  const ShapeFile* big_font = nullptr;
};

// Little-endian reads held to the buffer's n bytes: 0 past its end.
uint32_t Get32(const uint8_t* b, size_t n, size_t at);
int Get16(const uint8_t* b, size_t n, size_t at);

// The font of the kit's initialisation data, read again when the data changes; no glyphs when
// it does not read.
const StrokeFont& KitFont();

// A text's characters as the font's codes: the drawing's bytes, with its %%, ^, \U+ and \M+
// codes.
std::vector<int> TextCodes(std::string_view t, const TextDecoding& how = {});
// The glyph of a code, the missing-glyph mark for one the font lacks; null without either.
const Glyph* GlyphOf(const StrokeFont& f, int code);
// The width of a line of codes in font units.
double CodesWidth(const StrokeFont& f, const std::vector<int>& codes);

}  // namespace platform::dwgkit::kittext
