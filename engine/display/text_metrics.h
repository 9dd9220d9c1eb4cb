// Widths of texts in a font, as the text boxes and the justification of texts measure them.
#pragma once

namespace krt {

// The width in design units of that many characters in the font at the character width.
double ComputeTextWidth(int instance, int font, double character_width, const char* characters,
                        int count);

}  // namespace krt
