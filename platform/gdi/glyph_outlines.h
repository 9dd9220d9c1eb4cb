// Letters of scalable faces as outlines, for callers that draw text as vectors (the drawing
// kit): a face read from a font file, or the sans face fontconfig gives for letters no drawing
// font has. Outlines are measured in the face's cap heights, so a text's height scales them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::gdi {

struct LetterOutline {
  // Closed contours from the pen on the baseline, x along the advance, y up.
  std::vector<std::vector<std::pair<double, double>>> contours;
  double advance = 0;
};

class OutlineFace;

// The face of a font file; null when FreeType does not read it as a scalable face. Faces are
// kept for the life of the process, one a path.
OutlineFace* OutlineFaceOfFile(const std::string& path);
// The sans face fontconfig matches; null when it matches none.
OutlineFace* FallbackOutlineFace();
// A letter from the sans face, or where it has none, from the face fontconfig gives for it; null
// when no installed face has it.
const LetterOutline* FallbackOutline(uint32_t codepoint);
// The face fontconfig matches to a family name (its nearest where the family is not installed).
OutlineFace* OutlineFaceOfFamily(const std::string& family);
// The letter's outline, made on first use and kept with the face; null when the face has no
// glyph for it.
const LetterOutline* OutlineOf(OutlineFace* face, uint32_t codepoint);
// Bytes the kept outlines take, all faces together.
size_t OutlineMemory();

}  // namespace platform::gdi
