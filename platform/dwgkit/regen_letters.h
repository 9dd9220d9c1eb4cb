// How a line of a text's codes draws in its style's fonts: a compiled font (with its big font's
// two-byte codes) or a TrueType face the style names, else the kit's stroke font; a letter none
// of them has comes from the fallback face, and only a letter that has none either is the
// missing-glyph mark. Lines are measured and drawn in text heights (the text's height is 1).
#pragma once

#include <vector>

#include "platform/dwgkit/regen_shapes.h"

namespace platform::gdi {
class OutlineFace;
}

namespace platform::dwgkit::kittext {

struct StyleFonts {
  const ShapeFile* shx = nullptr;      // a compiled font with a height above its baseline
  const ShapeFile* big = nullptr;      // its big font
  gdi::OutlineFace* face = nullptr;    // a TrueType face in place of the compiled font
  bool operator==(const StyleFonts&) const = default;
};

// One letter's advance.
double LetterAdvance(int code, const StyleFonts& fonts);
// The width of a line: the advances, but the stroke font's last letter only to its last ink.
double LettersWidth(const std::vector<int>& codes, const StyleFonts& fonts);
// The strokes (a TrueType letter's contours) of a line from the origin on, each letter's advance
// stretched by tracking.
void DrawLetters(const std::vector<int>& codes, const StyleFonts& fonts, const StrokeOut& out, double tracking = 1);

}  // namespace platform::dwgkit::kittext
